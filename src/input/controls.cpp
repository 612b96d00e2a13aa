// Controls: keyboard and joystick 0 polled into action bits, the two bindings records, the
// joystick map from "gamepad.txt", the stored bindings block and the key names.
#include "input/input.h"
#include "base/base.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

CONTROLS player_controls;
CONTROLS menu_controls;
int gamepad_map[GAMEPAD_MAP_SIZE];

void init_controls(CONTROLS *c)
{
  c->use_joystick = 0;
  c->key_left = KEY_LEFT;
  c->key_right = KEY_RIGHT;
  c->key_up = KEY_UP;
  c->key_down = KEY_DOWN;
  c->key_jump = KEY_SPACE;
  c->key_select = KEY_ENTER;
  c->key_pause = KEY_P;
  c->state = 0;
}

// A damaged configuration file can hold any number as a binding; such a binding is simply
// never held rather than read from outside the key array.
static int binding_held(int scancode)
{
  if (scancode < 0 || scancode >= KEY_MAX)
    return 0;
  return key[scancode] != 0;
}

int poll_controls(CONTROLS *c, int joystick_only)
{
  int state = 0;
  if (c->use_joystick) {
    poll_joystick();
    const JOYSTICK_INFO *j = &joy[0];
    if (j->stick[0].axis[1].d1)
      state |= gamepad_map[0];
    if (j->stick[0].axis[1].d2)
      state |= gamepad_map[1];
    if (j->stick[0].axis[0].d1)
      state |= gamepad_map[2];
    if (j->stick[0].axis[0].d2)
      state |= gamepad_map[3];
    for (int i = 0; i < j->num_buttons && i <= 31; i++) {
      if (j->button[i].b)
        state |= gamepad_map[4 + i];
    }
  }
  if (!joystick_only) {
    if (binding_held(c->key_up))
      state |= CTRL_UP;
    if (binding_held(c->key_down))
      state |= CTRL_DOWN;
    if (binding_held(c->key_left))
      state |= CTRL_LEFT;
    if (binding_held(c->key_right))
      state |= CTRL_RIGHT;
    if (binding_held(c->key_jump))
      state |= CTRL_JUMP;
    if (binding_held(c->key_select))
      state |= CTRL_SELECT;
    if (binding_held(c->key_pause))
      state |= CTRL_PAUSE;
  }
  c->state = (unsigned char)(state & 255);
  return 0;
}

int control_left(const CONTROLS *c) { return (c->state & CTRL_LEFT) ? -1 : 0; }
int control_right(const CONTROLS *c) { return (c->state & CTRL_RIGHT) ? -1 : 0; }
int control_up(const CONTROLS *c) { return (c->state & CTRL_UP) ? -1 : 0; }
int control_down(const CONTROLS *c) { return (c->state & CTRL_DOWN) ? -1 : 0; }
int control_jump(const CONTROLS *c) { return (c->state & CTRL_JUMP) ? -1 : 0; }
int control_select(const CONTROLS *c) { return (c->state & CTRL_SELECT) ? -1 : 0; }
int control_pause(const CONTROLS *c) { return (c->state & CTRL_PAUSE) ? -1 : 0; }
int control_any(const CONTROLS *c) { return (c->state & 191) ? -1 : 0; }

void read_controls(CONTROLS *c, PACKFILE *f)
{
  c->use_joystick = pack_igetl(f);
  c->key_left = pack_igetl(f);
  c->key_right = pack_igetl(f);
  c->key_up = pack_igetl(f);
  c->key_down = pack_igetl(f);
  c->key_jump = pack_igetl(f);
  c->key_select = pack_igetl(f);
  c->key_pause = pack_igetl(f);
  int state = pack_getc(f);
  c->state = (unsigned char)(state == EOF ? 0 : state);
  pack_getc(f);
  pack_getc(f);
  pack_getc(f);
}

void write_controls(const CONTROLS *c, PACKFILE *f)
{
  pack_iputl(c->use_joystick, f);
  pack_iputl(c->key_left, f);
  pack_iputl(c->key_right, f);
  pack_iputl(c->key_up, f);
  pack_iputl(c->key_down, f);
  pack_iputl(c->key_jump, f);
  pack_iputl(c->key_select, f);
  pack_iputl(c->key_pause, f);
  pack_putc(c->state, f);
  pack_putc(0, f);
  pack_putc(0, f);
  pack_putc(0, f);
}

// The action bits of a map value: one of the five words, ignoring case; anything else none.
static int action_of_word(const char *value)
{
  static const struct {
    const char *word;
    int bits;
  } actions[] = {{"up", CTRL_UP}, {"down", CTRL_DOWN}, {"left", CTRL_LEFT},
                 {"right", CTRL_RIGHT}, {"jump", CTRL_JUMP}};
  for (const auto &a : actions) {
    if (strcasecmp(value, a.word) == 0)
      return a.bits;
  }
  return 0;
}

int gamepad_action(const char *entry)
{
  const char *value = get_config_string(NULL, entry, "nothing");
  return value ? action_of_word(value) : 0;
}

// The value of one entry outside any section of a configuration text, read the way Allegro's
// reader reads it: "name = value" lines, blanks around both trimmed, '#' comments, and a
// "[section]" line starting a section. The first line with the name counts; "nothing" when
// none has it.
static std::string map_value(const std::string &text, const char *entry)
{
  size_t at = 0;
  bool in_section = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#')
      continue;
    size_t last = line.find_last_not_of(" \t\r");
    line = line.substr(first, last - first + 1);
    if (line[0] == '[') {
      in_section = line != "[]";
      continue;
    }
    size_t equals = line.find('=');
    if (in_section || equals == std::string::npos)
      continue;
    std::string name = line.substr(0, equals);
    name = name.substr(0, name.find_last_not_of(" \t") + 1);
    if (strcasecmp(name.c_str(), entry) != 0)
      continue;
    size_t value = line.find_first_not_of(" \t", equals + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return "nothing";
}

// Fills gamepad_map from the bytes of "gamepad.txt". The text is read here and never handed to
// Allegro's configuration reader, which loops for good on broken UTF-8 and has been seen to
// corrupt its heap on plain text; the bytes must still be UTF-8 text.
int load_gamepad_map(const char *text, long size)
{
  if (size < 0 || size > GAMEPAD_FILE_MAX_BYTES || !text_is_utf8(text, (size_t)size))
    return 0;
  std::string map(text, (size_t)size);
  gamepad_map[0] = action_of_word(map_value(map, "up").c_str());
  gamepad_map[2] = action_of_word(map_value(map, "left").c_str());
  gamepad_map[3] = action_of_word(map_value(map, "right").c_str());
  gamepad_map[1] = action_of_word(map_value(map, "down").c_str());
  for (int b = 1; b <= 32; b++) {
    char entry[8];
    snprintf(entry, sizeof entry, "b%d", b);
    gamepad_map[4 + b - 1] = action_of_word(map_value(map, entry).c_str());
  }
  return -1;
}

static void default_gamepad_map(void)
{
  gamepad_map[0] = CTRL_UP;
  gamepad_map[2] = CTRL_LEFT;
  gamepad_map[3] = CTRL_RIGHT;
  gamepad_map[1] = CTRL_DOWN;
  for (int i = 4; i < GAMEPAD_MAP_SIZE; i++)
    gamepad_map[i] = CTRL_JUMP;
}

// Reads the map file once, as a regular file only (a pipe would stall the start-up); a
// larger file than a map may be comes back as one byte too long, and is refused as such.
static long read_gamepad_file(char *text)
{
  size_t size = 0;
  unsigned char *bytes = read_regular_file("gamepad.txt", GAMEPAD_FILE_MAX_BYTES, &size);
  if (!bytes)
    return errno == EFBIG ? GAMEPAD_FILE_MAX_BYTES + 1 : -1;
  memcpy(text, bytes, size);
  free(bytes);
  return (long)size;
}

void setup_joystick(void)
{
  game_log("Installing joystick/gamepad");
  progress_step();
  if (install_joystick(JOY_TYPE_AUTODETECT) != 0)
    return;
  player_controls.use_joystick = -1;
  game_log(" gamepad has %d buttons", joy[0].num_buttons);
  if (!exists("gamepad.txt")) {
    game_log(" gamepad.txt is missing, setting defaults");
    default_gamepad_map();
    return;
  }
  game_log(" getting values from gamepad.txt");
  static char text[GAMEPAD_FILE_MAX_BYTES + 1];
  if (!load_gamepad_map(text, read_gamepad_file(text))) {
    game_log(" *** gamepad.txt is unreadable, too long or not UTF-8 text, setting defaults");
    default_gamepad_map();
  }
}

void key_name(int scancode, char *out)
{
  static const char *const named[] = {
    "ESC", "TILDE", "-", "=", "Backspace", "Tab", "{", "}", "Enter", ":", "'", "\\", "\\",
    ",", ".", "/", "Space", "Insert", "Delete", "Home", "End", "Pg Up", "Pg Down", "Left",
    "Right", "Up", "Down", "/ (Pad)", "*", "- (Pad)", "+ (Pad)", "Del (Pad)", "Enter (Pad)",
    "Print Scroll", "Pause"};  // 59 to 93
  static const char *const modifiers[] = {
    "L Shift", "R Shift", "L Ctrl", "R Ctrl", "Alt", "Alt Gr", "Left Win", "Right Win",
    "Menu", "Scroll Lock", "Num Lock", "Caps Lock"};  // KEY_LSHIFT to KEY_CAPSLOCK
  const int size = 16;
  if (scancode >= 1 && scancode <= 26)
    snprintf(out, size, "%c", 'A' + scancode - 1);
  else if (scancode >= 27 && scancode <= 36)
    snprintf(out, size, "%c", '0' + scancode - 27);
  else if (scancode >= 37 && scancode <= 46)
    snprintf(out, size, "%c (Pad)", '0' + scancode - 37);
  else if (scancode >= 47 && scancode <= 58)
    snprintf(out, size, "F%d", scancode - 46);
  else if (scancode >= 59 && scancode <= 93)
    snprintf(out, size, "%s", named[scancode - 59]);
  else if (scancode == 95)
    snprintf(out, size, "Yen");
  else if (scancode == 96)
    snprintf(out, size, "Kana");
  // The modifiers follow the library's numbering (Left Shift is 115 in the Allegro we
  // build with), so a key that was pressed is named as the key array reports it.
  else if (scancode >= KEY_LSHIFT && scancode <= KEY_CAPSLOCK)
    snprintf(out, size, "%s", modifiers[scancode - KEY_LSHIFT]);
  else
    snprintf(out, size, "undefined");
}
