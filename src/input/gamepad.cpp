// The gamepad: its map from "gamepad.txt" (buttons, the left stick, any axis such as the
// d-pad's, each to any of the actions), the pad's action bits with a dead zone on every axis,
// and hot-plugging. Allegro's Linux driver opens the kernel's joystick device once at
// installation and never notices it going away; this module looks for the device node
// itself and installs or removes Allegro's joystick as the pad comes and goes.
#include "input/input.h"
#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>

int gamepad_map[GAMEPAD_MAP_SIZE];
int gamepad_axis_map[GAMEPAD_AXES][2];
int gamepad_dead_zone = GAMEPAD_DEFAULT_DEAD_ZONE;

static int pad_installed = 0;   // Allegro's joystick is installed on a present pad
static int pad_pulled = 0;      // a pad went away since take_gamepad_pulled last looked
static long long last_watch_ms = -GAMEPAD_WATCH_MS;
static int axis_stick[GAMEPAD_AXES], axis_index[GAMEPAD_AXES];
static int axis_count = 0;
// While Allegro's GUI is kept quiet: the real driver, the copy without a poll that Allegro
// calls meanwhile, and joy[0] as the real driver left it.
static JOYSTICK_DRIVER *loud_driver = nullptr;
static JOYSTICK_DRIVER quiet_driver;
static JOYSTICK_INFO pad_as_read;
static int gui_quiet = 0; // asked for: a pad plugged in meanwhile is hidden as it comes

// The action bits of a map value: any of the words, ignoring case, separated by blanks or
// commas ("jump select"); "nothing" and unknown words add none.
static int action_of_words(const char *value)
{
  static const struct {
    const char *word;
    int bits;
  } actions[] = {{"up", CTRL_UP},         {"down", CTRL_DOWN},     {"left", CTRL_LEFT},
                 {"right", CTRL_RIGHT},   {"jump", CTRL_JUMP},     {"select", CTRL_SELECT},
                 {"pause", CTRL_PAUSE},   {"back", CTRL_BACK},     {"folder", CTRL_FOLDER},
                 {"export", CTRL_EXPORT}, {"race", CTRL_RACE}};
  int bits = 0;
  std::string text = value;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t,", at);
    if (start == std::string::npos)
      break;
    size_t end = text.find_first_of(" \t,", start);
    if (end == std::string::npos)
      end = text.size();
    std::string word = text.substr(start, end - start);
    for (const auto &a : actions)
      if (strcasecmp(word.c_str(), a.word) == 0)
        bits |= a.bits;
    at = end;
  }
  return bits;
}

int gamepad_action(const char *entry)
{
  const char *value = get_config_string(NULL, entry, "nothing");
  return value ? action_of_words(value) : 0;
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

int load_gamepad_map(const char *text, long size)
{
  if (size < 0 || size > GAMEPAD_FILE_MAX_BYTES || !text_is_utf8(text, (size_t)size))
    return 0;
  std::string map(text, (size_t)size);
  gamepad_map[0] = action_of_words(map_value(map, "up").c_str());
  gamepad_map[2] = action_of_words(map_value(map, "left").c_str());
  gamepad_map[3] = action_of_words(map_value(map, "right").c_str());
  gamepad_map[1] = action_of_words(map_value(map, "down").c_str());
  for (int b = 1; b <= 32; b++) {
    char entry[8];
    snprintf(entry, sizeof entry, "b%d", b);
    gamepad_map[4 + b - 1] = action_of_words(map_value(map, entry).c_str());
  }
  for (int a = 1; a <= GAMEPAD_AXES; a++) {
    char entry[8];
    snprintf(entry, sizeof entry, "a%d-", a);
    gamepad_axis_map[a - 1][0] = action_of_words(map_value(map, entry).c_str());
    snprintf(entry, sizeof entry, "a%d+", a);
    gamepad_axis_map[a - 1][1] = action_of_words(map_value(map, entry).c_str());
  }
  std::string zone = map_value(map, "deadzone");
  char *end = nullptr;
  long percent = strtol(zone.c_str(), &end, 10);
  if (end == zone.c_str())
    percent = GAMEPAD_DEFAULT_DEAD_ZONE;
  gamepad_dead_zone = percent < 0 ? 0 : percent > 95 ? 95 : (int)percent;
  return -1;
}

// An Xbox-style pad as the kernel's joystick interface numbers it: A, B, X, Y, LB, RB, Back,
// Start, Guide, the stick buttons; axes left stick X, Y, left trigger, right stick X, Y,
// right trigger, d-pad X, Y. A and X and Y jump (and choose; Y races in the browser), B and Back go back, Start
// pauses, LB and RB are the browser's folder and export; the left stick and the d-pad move.
void default_gamepad_map(void)
{
  memset(gamepad_map, 0, sizeof gamepad_map);
  memset(gamepad_axis_map, 0, sizeof gamepad_axis_map);
  gamepad_map[0] = CTRL_UP;
  gamepad_map[1] = CTRL_DOWN;
  gamepad_map[2] = CTRL_LEFT;
  gamepad_map[3] = CTRL_RIGHT;
  const int buttons[][2] = {{1, CTRL_JUMP}, {2, CTRL_BACK}, {3, CTRL_JUMP}, {4, CTRL_JUMP | CTRL_RACE},
                            {5, CTRL_FOLDER}, {6, CTRL_EXPORT}, {7, CTRL_BACK}, {8, CTRL_PAUSE}};
  for (const auto &b : buttons)
    gamepad_map[4 + b[0] - 1] = b[1];
  gamepad_axis_map[6][0] = CTRL_LEFT;
  gamepad_axis_map[6][1] = CTRL_RIGHT;
  gamepad_axis_map[7][0] = CTRL_UP;
  gamepad_axis_map[7][1] = CTRL_DOWN;
  gamepad_dead_zone = GAMEPAD_DEFAULT_DEAD_ZONE;
}

int axis_direction(int pos, int dead_zone)
{
  int limit = 128 * dead_zone / 100;
  if (pos < -limit)
    return -1;
  if (pos > limit)
    return 1;
  return 0;
}

// Allegro groups the kernel's axes into sticks in their order; the map counts them flat.
static void number_axes(void)
{
  axis_count = 0;
  const JOYSTICK_INFO *j = &joy[0];
  for (int s = 0; s < j->num_sticks; s++)
    for (int a = 0; a < j->stick[s].num_axis && axis_count < GAMEPAD_AXES; a++) {
      axis_stick[axis_count] = s;
      axis_index[axis_count] = a;
      axis_count++;
    }
}

// joy[0] at rest: no button down, every axis centred.
static void show_pad_at_rest(void)
{
  JOYSTICK_INFO *j = &joy[0];
  for (int b = 0; b < j->num_buttons && b < MAX_JOYSTICK_BUTTONS; b++)
    j->button[b].b = 0;
  for (int s = 0; s < j->num_sticks && s < MAX_JOYSTICK_STICKS; s++)
    for (int a = 0; a < j->stick[s].num_axis && a < MAX_JOYSTICK_AXIS; a++) {
      j->stick[s].axis[a].pos = 0;
      j->stick[s].axis[a].d1 = 0;
      j->stick[s].axis[a].d2 = 0;
    }
}

// Puts the driver without a poll in place (on) or the real one back (off).
static void hide_pad_from_gui(int on)
{
  if (on && !loud_driver && pad_installed && joystick_driver) {
    loud_driver = joystick_driver;
    quiet_driver = *joystick_driver;
    quiet_driver.poll = nullptr; // poll_joystick() then does nothing
    joystick_driver = &quiet_driver;
    pad_as_read = joy[0];
    show_pad_at_rest();
  } else if (!on && loud_driver) {
    joystick_driver = loud_driver;
    loud_driver = nullptr;
    joy[0] = pad_as_read;
  }
}

void quiet_gamepad_for_gui(int quiet)
{
  gui_quiet = quiet;
  hide_pad_from_gui(quiet);
}

int gamepad_state(void)
{
  if (!pad_installed || num_joysticks < 1)
    return 0;
  if (loud_driver) {
    joy[0] = pad_as_read;
    if (loud_driver->poll)
      loud_driver->poll();
  } else {
    poll_joystick();
  }
  const JOYSTICK_INFO *j = &joy[0];
  int state = 0;
  if (j->num_sticks > 0 && j->stick[0].num_axis >= 2) {
    int y = axis_direction(j->stick[0].axis[1].pos, gamepad_dead_zone);
    int x = axis_direction(j->stick[0].axis[0].pos, gamepad_dead_zone);
    if (y < 0)
      state |= gamepad_map[0];
    if (y > 0)
      state |= gamepad_map[1];
    if (x < 0)
      state |= gamepad_map[2];
    if (x > 0)
      state |= gamepad_map[3];
  }
  for (int i = 0; i < j->num_buttons && i <= 31; i++)
    if (j->button[i].b)
      state |= gamepad_map[4 + i];
  for (int k = 0; k < axis_count; k++) {
    int d = axis_direction(j->stick[axis_stick[k]].axis[axis_index[k]].pos, gamepad_dead_zone);
    if (d)
      state |= gamepad_axis_map[k][d > 0];
  }
  if (loud_driver) {
    pad_as_read = joy[0];
    show_pad_at_rest();
  }
  return state;
}

int back_held(void)
{
  return key[KEY_ESC] || (gamepad_state() & CTRL_BACK) ? -1 : 0;
}

int input_held(void)
{
  for (int k = 1; k < KEY_MAX; k++)
    if (key[k])
      return -1;
  return gamepad_state() ? -1 : 0;
}

int gamepad_present(void)
{
  return pad_installed;
}

// The kernel's joystick device is there: the node opens (the same paths Allegro tries).
static int pad_device_present(void)
{
  const char *paths[] = {"/dev/input/js0", "/dev/js0"};
  for (const char *path : paths) {
    int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) {
      close(fd);
      return -1;
    }
  }
  return 0;
}

// Allegro's joystick is installed and removed with its own driver in place.
static int install_pad(void)
{
  hide_pad_from_gui(0);
  remove_joystick();
  if (install_joystick(JOY_TYPE_AUTODETECT) != 0 || num_joysticks < 1) {
    remove_joystick();
    pad_installed = 0;
    return 0;
  }
  pad_installed = -1;
  number_axes();
  hide_pad_from_gui(gui_quiet);
  return -1;
}

static void read_gamepad_map(void)
{
  if (!exists("gamepad.txt")) {
    game_log(" gamepad.txt is missing, setting defaults");
    default_gamepad_map();
    return;
  }
  game_log(" getting values from gamepad.txt");
  // A regular file only (a pipe would stall the start-up); a larger file than a map may be
  // is refused as too long.
  size_t size = 0;
  unsigned char *bytes = read_regular_file("gamepad.txt", GAMEPAD_FILE_MAX_BYTES, &size);
  long length = bytes ? (long)size : errno == EFBIG ? GAMEPAD_FILE_MAX_BYTES + 1 : -1;
  int loaded = load_gamepad_map(bytes ? (const char *)bytes : "", length);
  free(bytes);
  if (!loaded) {
    game_log(" *** gamepad.txt is unreadable, too long or not UTF-8 text, setting defaults");
    default_gamepad_map();
  }
}

void setup_joystick(void)
{
  game_log("Installing joystick/gamepad");
  progress_step();
  // The map is read even without a pad, for one plugged in later.
  if (!install_pad()) {
    game_log(" no gamepad now; one plugged in later is found in the menus");
    read_gamepad_map();
    return;
  }
  player_controls.use_joystick = -1;
  game_log(" gamepad has %d buttons", joy[0].num_buttons);
  read_gamepad_map();
}

static long long monotonic_ms(void)
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void watch_gamepad(void)
{
  long long now = monotonic_ms();
  if (now - last_watch_ms < GAMEPAD_WATCH_MS)
    return;
  last_watch_ms = now;
  int present = pad_device_present();
  if (present && !pad_installed) {
    if (install_pad()) {
      player_controls.use_joystick = -1;
      game_log(" gamepad plugged in, it has %d buttons", joy[0].num_buttons);
    }
  } else if (!present && pad_installed) {
    hide_pad_from_gui(0);
    remove_joystick();
    pad_installed = 0;
    axis_count = 0;
    pad_pulled = -1;
    game_log(" gamepad pulled out");
  }
}

int take_gamepad_pulled(void)
{
  int pulled = pad_pulled;
  pad_pulled = 0;
  return pulled;
}
