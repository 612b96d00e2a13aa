// The game with a gamepad alone, end to end: an emulated Xbox-style pad under Allegro's real
// Linux joystick driver (tests/support/fake_pad.cpp) and not one key event. A whole visit:
// a game played to its end, initials, the replay saved under a picked name, opened in the
// browser and watched, an option changed and the program left; then a pad plugged in after
// start-up, a pad pulled out in a game, and the window losing the focus in a game.
#include "support/game_process.h"
#include "support/test_support.h"

#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "ui/ui.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <chrono>
#include <glob.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
// Last: Xlib's macros (None, Bool, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

// The emulated pad's numbering (the kernel's, for Xbox-style pads).
enum { PAD_A = 0, PAD_B = 1, PAD_START = 7, STICK_X = 0, DPAD_X = 6, DPAD_Y = 7 };

static void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

static bool wait_for_count(const GameProcess &g, const std::string &what, size_t n, double seconds)
{
  for (int i = 0; i < seconds * 20; i++) {
    if (count_of(game_log_text(g), what) >= n)
      return true;
    sleep_ms(50);
  }
  return false;
}

static void press(const GameProcess &g, int button) { press_pad_button(g, button, 150); }
// Text fields read the pad every frame: quicker taps, still longer than a few frames.
static void tap(const GameProcess &g, int button) { press_pad_button(g, button, 100); }
static void dpad(const GameProcess &g, int axis, int value) { push_pad_axis(g, axis, value, 150); }
static void dpad_tap(const GameProcess &g, int axis, int value) { push_pad_axis(g, axis, value, 100); }

static bool game_files_built(void)
{
  std::string run = VANTREL_RUN_DIR;
  return exists((run + "/vantrel").c_str()) && exists((run + "/data/data.dat").c_str()) &&
         exists((run + "/vantrel-replay").c_str());
}

// Tables that any game with a floor beats, and a remembered player name.
static void write_easy_config(const std::string &dir)
{
  ScopedChdir in(dir);
  for (HISCORE_TABLE **t : {&score_table, &floor_table, &combo_table}) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 0, 0);
  }
  reset_options(&game_options);
  init_controls(&player_controls);
  memset(last_player_name, 0, sizeof last_player_name);
  strcpy(last_player_name, "Ann Lee");
  save_config();
}

class GamepadEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "no X display";
    if (!game_files_built())
      GTEST_SKIP() << "the game, its data file or the replay tool is not built";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }
  void start(bool plugged)
  {
    g = prepare_game("gamepad_e2e");
    write_easy_config(g.dir);
    use_fake_pad(g, plugged);
    ASSERT_TRUE(start_game(g, {}));
    ASSERT_TRUE(wait_for_log(g, "MAIN MENU LOOP", 30)) << game_log_text(g);
    sleep_ms(1000);
  }
  // Plays the game that starts as the n-th until it ends: A held, the stick from wall to
  // wall, climbs a few floors until the scroll wins; A held after the fall ends it.
  void play_game_to_its_end(size_t n)
  {
    ASSERT_TRUE(wait_for_count(g, " play started", n, 20)) << game_log_text(g);
    pad_script(g, "0 button 0 1\n");
    bool ended = false;
    for (int turn = 0; turn < 100 && !ended; turn++) {
      pad_script(g, "0 axis 0 " + std::string(turn % 2 ? "-32767" : "32767") + "\n");
      for (int t = 0; t < 12 && !ended; t++) {
        sleep_ms(100);
        ended = count_of(game_log_text(g), " play ended") >= n;
      }
    }
    pad_script(g, "0 axis 0 0\n0 button 0 0\n");
    ASSERT_TRUE(ended) << "the game did not end\n" << game_log_text(g);
  }
  GameProcess g;
  PrivateDisplay x;
};

TEST_F(GamepadEndToEnd, APadAlonePlaysSavesBrowsesWatchesChangesAnOptionAndLeaves)
{
  start(true);
  ASSERT_TRUE(wait_for_log(g, " gamepad has 11 buttons\n getting values from gamepad.txt", 1))
      << game_log_text(g);
  press(g, PAD_A); // Start Game
  bool qualified = false;
  for (size_t n = 1; n <= 4 && !qualified; n++) {
    play_game_to_its_end(n);
    if (HasFatalFailure())
      return;
    for (int i = 0; i < 200; i++) {
      std::string log = game_log_text(g);
      if ((qualified = log.find(" player qualified for highscore") != std::string::npos))
        break;
      if (count_of(log, " replay_menu launched") >= n)
        break;
      sleep_ms(50);
    }
    if (!qualified) {
      sleep_ms(800);
      press(g, PAD_A); // Play Again
    }
  }
  ASSERT_TRUE(qualified) << "no game earned a highscore\n" << game_log_text(g);

  // Initials: the panel slides in; A takes the letter under the cursor, the d-pad moves it.
  ASSERT_TRUE(wait_for_log(g, "  entering initials", 10)) << game_log_text(g);
  sleep_ms(200);
  press(g, PAD_A);
  dpad(g, DPAD_X, 32767);
  press(g, PAD_A);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, " replay_menu launched", 10)) << game_log_text(g);
  sleep_ms(800);

  // Watch Replay, and back out of it with B.
  dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, "  view replay selected", 5)) << game_log_text(g);
  ASSERT_TRUE(wait_for_count(g, " play started", count_of(game_log_text(g), " play ended") + 1, 20))
      << game_log_text(g);
  sleep_ms(500);
  press(g, PAD_B);
  ASSERT_TRUE(wait_for_log(g, "  quit from replay", 5)) << game_log_text(g);
  sleep_ms(1500);

  // Save Replay with a picked name: Left twice reaches the rubout symbol, which takes the
  // seven letters of "Ann Lee" back; Right three times from there is "B". Down goes to the
  // file name, where the proposed name is kept: Left reaches the finish mark.
  dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, "  save replay selected", 5)) << game_log_text(g);
  sleep_ms(500);
  dpad_tap(g, DPAD_X, -32767);
  dpad_tap(g, DPAD_X, -32767);
  for (int i = 0; i < 7; i++)
    tap(g, PAD_A);
  for (int i = 0; i < 3; i++)
    dpad_tap(g, DPAD_X, 32767);
  tap(g, PAD_A);
  dpad_tap(g, DPAD_Y, 32767);
  sleep_ms(300);
  dpad_tap(g, DPAD_X, -32767);
  tap(g, PAD_A);
  std::string saved;
  for (int i = 0; i < 100 && saved.empty(); i++) {
    glob_t found;
    std::string pattern = g.dir + "/replays/B_*_*_*.kvl";
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
      saved = found.gl_pathv[0];
      globfree(&found);
    }
    sleep_ms(50);
  }
  ASSERT_FALSE(saved.empty()) << "no replay saved under the picked name B\n" << game_log_text(g);
  {
    REPLAY *r = load_replay(saved.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "B");
    destroy_replay(r);
  }
  sleep_ms(300);
  press(g, PAD_A); // "Replay saved."

  // Main Menu, then Load Replay: ".." first, then B_... by name; A watches it, B leaves.
  dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  sleep_ms(1500);
  dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, " replay browser opened", 5)) << game_log_text(g);
  sleep_ms(500);
  dpad(g, DPAD_Y, 32767);
  size_t started = count_of(game_log_text(g), " play started");
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_count(g, " play started", started + 1, 20)) << game_log_text(g);
  sleep_ms(500);
  press(g, PAD_B);
  ASSERT_TRUE(wait_for_count(g, "  quit from replay", 2, 5)) << game_log_text(g);
  sleep_ms(1500);

  // Options > Controls: redefining LEFT is left with a pad button (the binding stays), and
  // ReJump is switched. B twice leaves each menu; B twice more takes Exit.
  dpad(g, DPAD_Y, 32767);
  dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  for (int i = 0; i < 3; i++)
    dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  sleep_ms(300);
  press(g, PAD_A); // LEFT: "press key for LEFT"
  sleep_ms(300);
  press(g, PAD_B); // leaves it
  for (int i = 0; i < 4; i++)
    dpad(g, DPAD_Y, 32767);
  press(g, PAD_A); // ReJump, on by default: NO
  for (int i = 0; i < 6; i++)
    press(g, PAD_B);
  EXPECT_EQ(wait_exit(g, 20), 0) << game_log_text(g);

  ScopedChdir in(g.dir);
  load_config();
  bool row = false;
  for (HISCORE_TABLE *t : {score_table, floor_table, combo_table})
    for (const HISCORE_ENTRY &e : t->rows)
      row = row || strcmp(e.name, "ABB") == 0;
  EXPECT_TRUE(row) << "no row with the initials ABB";
  EXPECT_EQ(game_options.rejump, 0) << "ReJump was not kept\n" << game_log_text(g);
  EXPECT_EQ(player_controls.key_left, KEY_LEFT) << "the pad button must keep the old key";
  std::string verify = "'" + std::string(VANTREL_RUN_DIR) + "/vantrel-replay' verify '" + saved +
                       "' >/dev/null 2>&1";
  EXPECT_EQ(system(verify.c_str()), 0) << "the saved replay does not verify";
}

TEST_F(GamepadEndToEnd, APadPluggedInAfterStartUpIsFoundByTheMenus)
{
  start(false);
  ASSERT_TRUE(wait_for_log(g, " no gamepad now", 1)) << game_log_text(g);
  plug_pad(g, true);
  ASSERT_TRUE(wait_for_log(g, " gamepad plugged in, it has 11 buttons", 5)) << game_log_text(g);
  // Instructions is the third item; B leaves it; B twice more takes Exit.
  dpad(g, DPAD_Y, 32767);
  dpad(g, DPAD_Y, 32767);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, " instructions selected", 5)) << game_log_text(g);
  sleep_ms(1500);
  press(g, PAD_B);
  sleep_ms(1500);
  press(g, PAD_B);
  press(g, PAD_B);
  EXPECT_EQ(wait_exit(g, 20), 0) << game_log_text(g);
}

TEST_F(GamepadEndToEnd, APadPulledOutInAGamePausesItAndStartAndBackStillWork)
{
  start(true);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, " play started", 20)) << game_log_text(g);
  sleep_ms(500);
  // Start pauses, A resumes.
  press(g, PAD_START);
  ASSERT_TRUE(wait_for_log(g, "  game paused\n", 5)) << game_log_text(g);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, "  game unpaused", 5)) << game_log_text(g);
  // Running right when the pad goes: the game pauses rather than run on blind.
  pad_script(g, "0 axis 0 32767\n");
  sleep_ms(300);
  plug_pad(g, false);
  ASSERT_TRUE(wait_for_log(g, " gamepad pulled out\n  gamepad pulled out in a game\n  game paused", 5))
      << game_log_text(g);
  pad_script(g, "0 axis 0 0\n");
  plug_pad(g, true);
  ASSERT_TRUE(wait_for_log(g, " gamepad plugged in", 5)) << game_log_text(g);
  sleep_ms(300);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_count(g, "  game unpaused", 2, 5)) << game_log_text(g);
  // B asks whether to leave, as Esc does; B again leaves.
  sleep_ms(300);
  press(g, PAD_B);
  ASSERT_TRUE(wait_for_log(g, "  game paused with esc", 5)) << game_log_text(g);
  sleep_ms(300);
  press(g, PAD_B);
  ASSERT_TRUE(wait_for_log(g, "  game quit from esc pause", 5)) << game_log_text(g);
}

TEST_F(GamepadEndToEnd, AGameWhoseWindowLosesTheFocusPauses)
{
  start(true);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, " play started", 20)) << game_log_text(g);
  sleep_ms(500);
  // The game's window has the keyboard focus; then another program's window takes it.
  EXPECT_EQ(system("xdotool search --name 'Vantrel v' windowfocus >/dev/null 2>&1"), 0);
  sleep_ms(300);
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 100, 0, 0, 0);
  XMapRaised(dpy, other);
  XSync(dpy, False);
  sleep_ms(200);
  XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
  XSync(dpy, False);
  bool paused = wait_for_log(g, "  window lost the focus in a game\n  game paused", 5);
  XDestroyWindow(dpy, other);
  XCloseDisplay(dpy);
  ASSERT_TRUE(paused) << game_log_text(g);
  press(g, PAD_A);
  ASSERT_TRUE(wait_for_log(g, "  game unpaused", 5)) << game_log_text(g);
}
