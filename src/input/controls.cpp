// Controls: keyboard and joystick 0 polled into action bits, the two bindings records, the
// stored bindings block and the key names. The pad itself is gamepad.cpp's.
#include "input/input.h"
#include "base/base.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

CONTROLS player_controls;
CONTROLS menu_controls;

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
  if (c->use_joystick)
    state |= gamepad_state();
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
int control_back(const CONTROLS *c) { return (c->state & CTRL_BACK) ? -1 : 0; }

// The stored block numbers the modifier and lock keys 103 (Left Shift) to 114 (Caps Lock), as
// the key names do; the Allegro we build with numbers them 115 to 126 and gives 103 to 114 to
// keys it cannot place (their names are "undefined"). The bindings are translated here, at
// the file's edge, both ways: such a key is stored as 127 to 138, beyond every named key.
// Files written before the translation hold 115 to 126 for the modifiers, and still read
// as the modifiers.
enum {
  STORED_MODIFIERS = 103,
  STORED_ELSEWHERE = 127,
  MODIFIER_COUNT = KEY_CAPSLOCK - KEY_LSHIFT + 1
};

int stored_key_code(int scancode)
{
  if (scancode >= KEY_LSHIFT && scancode <= KEY_CAPSLOCK)
    return scancode - KEY_LSHIFT + STORED_MODIFIERS;
  if (scancode >= STORED_MODIFIERS && scancode < STORED_MODIFIERS + MODIFIER_COUNT)
    return scancode - STORED_MODIFIERS + STORED_ELSEWHERE;
  return scancode;
}

int key_code_of_stored(int stored)
{
  if (stored >= STORED_MODIFIERS && stored < STORED_MODIFIERS + MODIFIER_COUNT)
    return stored - STORED_MODIFIERS + KEY_LSHIFT;
  if (stored >= STORED_ELSEWHERE && stored < STORED_ELSEWHERE + MODIFIER_COUNT)
    return stored - STORED_ELSEWHERE + STORED_MODIFIERS;
  return stored;
}

void read_controls(CONTROLS *c, PACKFILE *f)
{
  c->use_joystick = pack_igetl(f);
  c->key_left = key_code_of_stored(pack_igetl(f));
  c->key_right = key_code_of_stored(pack_igetl(f));
  c->key_up = key_code_of_stored(pack_igetl(f));
  c->key_down = key_code_of_stored(pack_igetl(f));
  c->key_jump = key_code_of_stored(pack_igetl(f));
  c->key_select = key_code_of_stored(pack_igetl(f));
  c->key_pause = key_code_of_stored(pack_igetl(f));
  int state = pack_getc(f);
  c->state = (unsigned char)(state == EOF ? 0 : state);
  pack_getc(f);
  pack_getc(f);
  pack_getc(f);
}

void write_controls(const CONTROLS *c, PACKFILE *f)
{
  pack_iputl(c->use_joystick, f);
  pack_iputl(stored_key_code(c->key_left), f);
  pack_iputl(stored_key_code(c->key_right), f);
  pack_iputl(stored_key_code(c->key_up), f);
  pack_iputl(stored_key_code(c->key_down), f);
  pack_iputl(stored_key_code(c->key_jump), f);
  pack_iputl(stored_key_code(c->key_select), f);
  pack_iputl(stored_key_code(c->key_pause), f);
  pack_putc(c->state, f);
  pack_putc(0, f);
  pack_putc(0, f);
  pack_putc(0, f);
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
