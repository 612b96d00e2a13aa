// Runs the real game in a private copy of the run folder under the X server of $DISPLAY,
// types real keys into its window with xdotool and records the message boxes it shows
// (a stand-in "xmessage" on PATH writes each box's text to a file and closes at once).
#pragma once
#include <string>
#include <vector>

struct GameProcess {
  std::string dir;        // private run folder: the program, data/, characters/, replays/
  std::string boxes_file; // every message box text, one record per box
  int pid = -1;
  int exit_code = -1;     // set by wait_exit; -2 when it had to be killed
  std::string stderr_file; // where its standard error goes when set (else nowhere)
};

// Copies the built run folder into a fresh scratch folder (the program is copied, the
// content is linked) and prepares the message box recorder. with_data = false leaves
// data/ empty.
GameProcess prepare_game(const std::string &tag, bool with_data = true);
// Starts the program with the given arguments (after the program name).
bool start_game(GameProcess &g, const std::vector<std::string> &args);
// Waits until the log holds `text`, up to seconds; true when it does.
bool wait_for_log(const GameProcess &g, const std::string &text, double seconds);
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
