// The player's controls: the bindings, polling the keyboard and the gamepad into action
// bits, the stored form of the bindings, and the gamepad map.
#pragma once
#include <allegro.h>

// ---- Controls (controls.cpp) ----
// Action bits of CONTROLS.state.
enum {
  CTRL_LEFT = 1, CTRL_RIGHT = 2, CTRL_UP = 4, CTRL_DOWN = 8,
  CTRL_JUMP = 16, CTRL_SELECT = 32, CTRL_PAUSE = 64,
  // Only a pad raises it: what Esc does where Esc is read. Replays never record it.
  CTRL_BACK = 128,
  // The replay browser's own pad actions, beyond the state byte: only gamepad_state()
  // gives them. Folder picks another folder (F1), export exports the selected replay (V);
  // both together edit the stored name. Race races the selected replay (R); the default
  // map gives it to Y together with jump, so Y still jumps in a game.
  CTRL_FOLDER = 256, CTRL_EXPORT = 512, CTRL_RACE = 1024
};
// Bytes of the stored bindings block in the configuration file.
enum { CONTROLS_BLOCK_BYTES = 36 };
// Entries of gamepad_map: stick up, down, left, right, then buttons 1 to 32.
enum { GAMEPAD_MAP_SIZE = 36 };

struct CONTROLS {
  int use_joystick;  // non-zero: poll joystick 0 through gamepad_map too
  int key_left;      // Allegro scancodes of the bindings
  int key_right;
  int key_up;
  int key_down;
  int key_jump;
  int key_select;
  int key_pause;
  unsigned char state;  // action bits of the last poll
};

extern CONTROLS player_controls;
extern CONTROLS menu_controls;
extern int gamepad_map[GAMEPAD_MAP_SIZE];

// Default bindings (arrows, Space, Enter, P), no joystick, state 0.
void init_controls(CONTROLS *c);
// Recomputes c->state from joystick 0 (when c uses it) and, unless joystick_only, from the
// key array. A binding outside the key array is ignored. Returns 0.
int poll_controls(CONTROLS *c, int joystick_only);
// Action tests on the last poll: -1 when active, else 0.
int control_left(const CONTROLS *c);
int control_right(const CONTROLS *c);
int control_up(const CONTROLS *c);
int control_down(const CONTROLS *c);
int control_jump(const CONTROLS *c);
int control_select(const CONTROLS *c);
int control_pause(const CONTROLS *c);
// Any action but pause.
int control_any(const CONTROLS *c);
int control_back(const CONTROLS *c);
// The 36-byte stored block: eight little-endian int32 fields, state, three zero bytes.
// The stored block numbers the modifier and lock keys as the key names do (Left Shift 103);
// read_controls and write_controls translate between that and Allegro's scancodes.
int stored_key_code(int scancode);
int key_code_of_stored(int stored);
void read_controls(CONTROLS *c, PACKFILE *f);
void write_controls(const CONTROLS *c, PACKFILE *f);
// Display name of a scancode into out (at least 16 bytes).
void key_name(int scancode, char *out);

// ---- Gamepad (gamepad.cpp) ----
// Axes a map can name ("a1-" to "a16+"), and the share of an axis's travel, in percent,
// that counts as centred.
enum { GAMEPAD_AXES = 16, GAMEPAD_DEFAULT_DEAD_ZONE = 40 };
// Milliseconds between two looks for a pad plugged in or pulled out.
enum { GAMEPAD_WATCH_MS = 500 };
// Largest "gamepad.txt" read; a map needs a few hundred bytes.
enum { GAMEPAD_FILE_MAX_BYTES = 65536 };
// Action bits of each axis (counted over all sticks) pushed to its negative and positive end.
extern int gamepad_axis_map[GAMEPAD_AXES][2];
extern int gamepad_dead_zone;
// Action mask of one "gamepad.txt" entry (current Allegro configuration, no section).
int gamepad_action(const char *entry);
// Fills the map from the bytes of a map file ("name = value" lines outside any section, as
// an Allegro configuration text; a value names one or more actions). Entries it lacks do
// nothing. -1 when used; 0, with the map untouched, when the bytes are no UTF-8 text or
// longer than GAMEPAD_FILE_MAX_BYTES.
int load_gamepad_map(const char *text, long size);
// The map for an Xbox-style pad, used without "gamepad.txt".
void default_gamepad_map(void);
// -1, 0 or 1: where an axis position (-128 to 128) points, outside the dead zone (percent).
int axis_direction(int pos, int dead_zone);
// Start-up step after the configuration is read: installs the joystick and reads the map
// from "gamepad.txt", or the defaults when it is missing or damaged.
void setup_joystick(void);
// The pad's action bits now (0 without a pad), CTRL_FOLDER and CTRL_EXPORT included.
int gamepad_state(void);
// Allegro's GUI (the file selector) reads joystick 0 itself each time it polls: the left
// stick as arrow keys, buttons 1 and 2 both as Space. Between quiet_gamepad_for_gui(-1) and
// quiet_gamepad_for_gui(0) its polls read nothing and joy[0] shows it a pad at rest; only
// gamepad_state() reads the pad then, so the game's map decides what the pad does.
void quiet_gamepad_for_gui(int quiet);
// -1 while a pad is installed.
int gamepad_present(void);
// Esc held, or the pad's back action.
int back_held(void);
// -1 while any key or any input of the pad is down, else 0. The screens after a game wait
// for this to clear before they take any input, so nothing held from the game acts there.
int input_held(void);
// Called wherever the game waits for input, as often as it likes: every GAMEPAD_WATCH_MS it
// looks for the pad's device, installs a pad plugged in and removes one pulled out.
void watch_gamepad(void);
// -1 once after a pad was pulled out (the play loop pauses the game), else 0.
int take_gamepad_pulled(void);
