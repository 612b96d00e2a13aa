// Runs the real game in a private copy of the run folder under the X server of $DISPLAY,
// types real keys into its window with xdotool and records the message boxes it shows
// (a stand-in "xmessage" on PATH writes each box's text to a file and closes at once).
//
// The game always runs with its state channel on (VANTREL_STATE_FILE names state.txt in
// the run folder; the state channel section of src/base/base.h lists the lines it writes). Tests wait for the line
// they expect before their next key, and hold a key down until the game shows that it saw
// it, so a busy machine slows a test down but does not lose its keys.
#pragma once
#include <string>
#include <vector>

struct GameProcess {
  std::string dir;        // private run folder: the program, data/, characters/, replays/
  std::string boxes_file; // every message box text, one record per box
  int pid = -1;
  int exit_code = -1;     // set by wait_exit; -2 when it had to be killed
  std::string state_file; // the game's state channel
  size_t state_seen = 0;  // bytes of it that waits have gone past
  std::string stderr_file; // where its standard error goes when set (else nowhere)
  std::string pad_dir;    // set by use_fake_pad: the emulated gamepad's control folder
};

// The build's run folder holds the game, its data file and the replay tool: what the
// end-to-end tests that start the game need.
bool game_files_built(void);
// Copies the built run folder into a fresh scratch folder (the program is copied, the
// content is linked) and prepares the message box recorder. with_data = false leaves
// data/ empty.
GameProcess prepare_game(const std::string &tag, bool with_data = true);
// Starts the program with the given arguments (after the program name), its state channel
// emptied.
bool start_game(GameProcess &g, const std::vector<std::string> &args);

// ---- The state channel ----
// A pattern matches a line that equals it or continues it after a blank ("game ended"
// matches "game ended quit=no score=10 ..."); a pattern ending in '*' matches any line that
// starts with the rest.
bool state_matches(const std::string &line, const std::string &pattern);
// Every line the game has written since it started.
std::vector<std::string> state_lines(const GameProcess &g);
// How many lines the game has written that match pattern.
int count_states(const GameProcess &g, const std::string &pattern);
// The latest line matching pattern, whether waited for or not; "" when none.
std::string last_state(const GameProcess &g, const std::string &pattern);
// Waits up to `seconds` for a line matching pattern after the last one waited for, and goes
// past it. On a timeout (or when the game ends first) the test fails with the last lines
// seen; returns false then.
bool wait_for_state(GameProcess &g, const std::string &pattern, double seconds = 30);
// Holds key down until the game writes a line matching pattern (only lines written after
// the press count), then lets it go. Fails the test like wait_for_state.
bool hold_key_until(GameProcess &g, const std::string &key, const std::string &pattern,
                    double seconds = 30);
// As tap_key_until, but only says whether the line came, without failing the test: for walks
// that turn round when a step brings nothing.
bool tap_key_seen(GameProcess &g, const std::string &key, const std::string &pattern,
                  double seconds);
// Taps key once (for screens that read the keyboard buffer: the browser, text fields) and
// waits for a line matching pattern written after the tap. Fails the test like
// wait_for_state.
bool tap_key_until(GameProcess &g, const std::string &key, const std::string &pattern,
                   double seconds = 30);
// Moves the cursor of menu `menu` (its name on the channel: main, options, gfx, ...) to the
// item `label`, checking the cursor line after every key. Fails the test when it cannot.
bool move_menu_cursor(GameProcess &g, const std::string &menu, const std::string &label);
// Moves to the item, then holds Enter until the game writes a line matching `then`.
bool choose_menu_item(GameProcess &g, const std::string &menu, const std::string &label,
                      const std::string &then);
// From the main menu: Esc to "Exit", Esc again to take it, and waits for the credits.
bool leave_through_exit(GameProcess &g);
// Types text into the open text field (real key presses) and waits until the field's text
// ends with it; clear_field erases the field's text and waits until it is empty.
bool type_into_field(GameProcess &g, const std::string &text);
bool clear_field(GameProcess &g);
// Waits until the log holds `text`, up to seconds; true when it does.
bool wait_for_log(const GameProcess &g, const std::string &text, double seconds);
// How many times the log holds `text` now.
int count_in_log(const GameProcess &g, const std::string &text);
// Waits until the log holds `text` at least n times, up to seconds; true when it does.
bool wait_for_log_count(const GameProcess &g, const std::string &text, int n, double seconds);
// Sends one key (xdotool key name) to the game's window.
void send_key(const GameProcess &g, const std::string &key);
// Holds one key down for held_ms, then lets it go and waits as long again: menus read
// the key array once per tick, so a bare tap can fall between two reads.
void press_key(const GameProcess &g, const std::string &key, int held_ms = 100);
// How long menu keys are held: 12 frames, so that a busy machine that skips a few frames
// still sees the press, and well short of the menus' repeat after 40 frames.
enum { MENU_HOLD_MS = 250 };
// Runs one xdotool key command ("key", "keydown", "keyup") on the game's window.
bool send_key_action(const GameProcess &g, const std::string &action, const std::string &key);
// Waits for the process to end, killing it after `seconds`. Returns its exit code.
int wait_exit(GameProcess &g, double seconds);
std::string game_log_text(const GameProcess &g);
std::vector<std::string> message_boxes(const GameProcess &g);
bool display_available();

// The emulated gamepad (tests/support/fake_pad.cpp, preloaded into the game): an Xbox-style
// pad under Allegro's real joystick driver, with the run folder's "gamepad.txt". Call
// use_fake_pad before start_game.
void use_fake_pad(GameProcess &g, bool plugged);
void plug_pad(const GameProcess &g, bool plugged);
// Appends script lines ("WAIT_MS button|axis NUMBER VALUE") to the pad's events.
void pad_script(const GameProcess &g, const std::string &lines);
// The emulated pad's numbering (the kernel's, for Xbox-style pads).
enum { PAD_A = 0, PAD_B = 1, PAD_START = 7, PAD_STICK_X = 0, PAD_STICK_Y = 1, PAD_DPAD_X = 6,
       PAD_DPAD_Y = 7 };
// Milliseconds between the pad's last change and the next press made by the helpers below:
// a few frames, so that the game sees the input let go before it comes again.
enum { PAD_GAP_MS = 60 };
// A pad input for the helpers below: a button pressed, an axis pushed to value.
std::string pad_button(int number);
std::string pad_axis(int number, int value);
// Holds the input until the game writes a line matching pattern (only lines written after
// the press count), then lets it go. Fails the test like wait_for_state.
bool hold_pad_until(GameProcess &g, const std::string &input, const std::string &pattern,
                    double seconds = 30);
// Steps with the input until the latest line starting with cursor (such as "menu main
// item=" or "picker letter=") ends in wanted, checking it after every step. Fails the test
// when it cannot within max_steps.
bool step_pad_until(GameProcess &g, const std::string &input, const std::string &cursor,
                    const std::string &wanted, int max_steps = 20);
// Moves the menu's cursor to label with the d-pad, then holds A until a line matching then.
bool choose_with_pad(GameProcess &g, const std::string &menu, const std::string &label,
                     const std::string &then);

// Plays the live game that has started until it ends, with the keyboard (Right, Left,
// Space) or the emulated pad (the stick, A): jump held, running from wall to wall (the
// direction turned every 1.2 s) until the view scrolls on its own ("game scroll level=0")
// or the player has fallen out first ("game fell"), then nothing held until the fall, then
// jump held until "game ended quit=no". The player who stops climbing once the view scrolls
// falls within some 20 s, however long a lucky climb could have lasted. Fails the test like
// wait_for_state. PLAY_HOLDING_THROUGH_FALL climbs as PLAY_WITH_KEYS, then holds Right until
// the fall and Space from then on, and returns at "game fell" with both still down.
enum PlayInput { PLAY_WITH_KEYS, PLAY_WITH_PAD, PLAY_HOLDING_THROUGH_FALL };
bool play_game_to_its_end(GameProcess &g, PlayInput input);

// Key presses go to whichever window has the focus, and one game window cannot be told
// apart from another test's on the same server. So a test that types into the game starts
// an X server of its own: $DISPLAY points at it until stop_private_display.
struct PrivateDisplay {
  int pid = -1;
  std::string saved;
};
// screen is Xvfb's screen geometry, e.g. "1920x1080x24".
bool start_private_display(PrivateDisplay &d, const char *screen = "800x600x24");
void stop_private_display(PrivateDisplay &d);
