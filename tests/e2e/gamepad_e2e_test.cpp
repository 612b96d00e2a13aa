// The game with a gamepad alone, end to end: an emulated Xbox-style pad under Allegro's real
// Linux joystick driver (tests/support/fake_pad.cpp) and not one key event. A whole visit:
// a game played to its end, initials, the replay watched and saved under a picked name,
// opened in the browser and watched, a key redefinition left with a button, an option
// changed and the program left; then a pad plugged in after start-up, a pad pulled out in a
// game, and the window losing the focus in a game. Every step waits for the game's state
// line before the next input.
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
#include <vector>
// Last: Xlib's macros (None, Bool, ...) would clash with names in the headers above.
#include <X11/Xlib.h>

static const std::string A = pad_button(PAD_A), B = pad_button(PAD_B),
                         START = pad_button(PAD_START);
static const std::string RIGHT = pad_axis(PAD_DPAD_X, 32767), LEFT = pad_axis(PAD_DPAD_X, -32767),
                         DOWN = pad_axis(PAD_DPAD_Y, 32767);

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
    ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  }
  // After a game: true when it earned a highscore (the initials come), false when the
  // after-game menu comes straight away.
  bool earned_highscore()
  {
    for (int i = 0; i < 1500; i++) {
      std::vector<std::string> lines = state_lines(g);
      size_t k = lines.size();
      while (k > 0 && !state_matches(lines[k - 1], "game ended"))
        k--;
      for (; k < lines.size(); k++) {
        if (lines[k] == "screen enter=initials")
          return wait_for_state(g, "screen enter=initials");
        if (state_matches(lines[k], "menu after-game*"))
          return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "neither the initials nor the after-game menu after a game";
    return false;
  }
  GameProcess g;
  PrivateDisplay x;
};

TEST_F(GamepadEndToEnd, APadAlonePlaysSavesBrowsesWatchesChangesAnOptionAndLeaves)
{
  start(true);
  ASSERT_TRUE(wait_for_log(g, " gamepad has 11 buttons\n getting values from gamepad.txt", 1))
      << game_log_text(g);
  ASSERT_TRUE(hold_pad_until(g, A, "game started mode=live"));
  bool qualified = false;
  for (int n = 1; n <= 4 && !qualified; n++) {
    ASSERT_TRUE(play_game_to_its_end(g, PLAY_WITH_PAD));
    qualified = earned_highscore();
    if (!qualified) {
      ASSERT_TRUE(choose_with_pad(g, "after-game", "Play Again", "game started mode=live"));
    }
  }
  ASSERT_TRUE(qualified) << "no game earned a highscore";

  // Initials: A takes the letter under the cursor, the d-pad moves it.
  ASSERT_TRUE(wait_for_state(g, "initials count=0"));
  ASSERT_TRUE(hold_pad_until(g, A, "initials count=1 text=A"));
  ASSERT_TRUE(step_pad_until(g, RIGHT, "initials cursor=", "B"));
  ASSERT_TRUE(hold_pad_until(g, A, "initials count=2 text=AB"));
  ASSERT_TRUE(hold_pad_until(g, A, "initials count=3 text=ABB"));
  ASSERT_TRUE(wait_for_state(g, "screen leave=initials"));

  // Watch Replay, and back out of it with B.
  ASSERT_TRUE(wait_for_state(g, "menu after-game item=*"));
  ASSERT_TRUE(choose_with_pad(g, "after-game", "Watch Replay", "game started mode=replay"));
  ASSERT_TRUE(hold_pad_until(g, B, "game ended quit=yes"));

  // Save Replay with a picked name: Left twice reaches the rubout symbol, which takes the
  // seven letters of "Ann Lee" back; Right three times from there is "B". Down goes to the
  // file name, where the proposed name is kept: Left reaches the finish mark.
  ASSERT_TRUE(wait_for_state(g, "menu after-game item=*"));
  ASSERT_TRUE(choose_with_pad(g, "after-game", "Save Replay", "field state=open text=Ann Lee"));
  ASSERT_TRUE(step_pad_until(g, LEFT, "picker letter=", "rubout", 4));
  std::string name = "Ann Lee";
  while (!name.empty()) {
    name.pop_back();
    ASSERT_TRUE(hold_pad_until(g, A, "field state=edit text=" + name));
  }
  ASSERT_TRUE(step_pad_until(g, RIGHT, "picker letter=", "B", 6));
  ASSERT_TRUE(hold_pad_until(g, A, "field state=edit text=B"));
  ASSERT_TRUE(hold_pad_until(g, DOWN, "field state=tab text=B"));
  ASSERT_TRUE(wait_for_state(g, "field state=open text=B_*"));
  ASSERT_TRUE(step_pad_until(g, LEFT, "picker letter=", "finish", 4));
  ASSERT_TRUE(hold_pad_until(g, A, "field state=enter text=B_*"));
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Replay saved."));
  std::string saved;
  {
    glob_t found;
    std::string pattern = g.dir + "/replays/B_*_*_*.kvl";
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
      saved = found.gl_pathv[0];
      globfree(&found);
    }
  }
  ASSERT_FALSE(saved.empty()) << "no replay saved under the picked name B";
  {
    REPLAY *r = load_replay(saved.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "B");
    destroy_replay(r);
  }
  ASSERT_TRUE(hold_pad_until(g, A, "answer choice=no"));

  // Main Menu, then Load Replay: ".." first, then the saved file; A watches it, B leaves.
  ASSERT_TRUE(wait_for_state(g, "menu after-game item=*"));
  ASSERT_TRUE(choose_with_pad(g, "after-game", "Main Menu", "screen enter=title"));
  ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
  ASSERT_TRUE(choose_with_pad(g, "main", "Load Replay", "browser folder=*"));
  ASSERT_TRUE(step_pad_until(g, DOWN, "menu browser item=", saved.substr(saved.rfind('/') + 1)));
  ASSERT_TRUE(hold_pad_until(g, A, "game started mode=replay"));
  ASSERT_TRUE(hold_pad_until(g, B, "game ended quit=yes"));

  // Options > Controls: redefining LEFT is left with a pad button (the binding stays), and
  // ReJump is switched. B goes to each menu's last item, B again takes it; so out to Exit.
  ASSERT_TRUE(wait_for_state(g, "screen enter=title"));
  ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
  ASSERT_TRUE(choose_with_pad(g, "main", "Options", "menu options item=*"));
  ASSERT_TRUE(choose_with_pad(g, "options", "Controls", "menu controls item=*"));
  ASSERT_TRUE(choose_with_pad(g, "controls", "LEFT", "screen enter=keys item=LEFT"));
  // The question ends only once the input is let go: B held until the question has seen
  // it, then the answer.
  ASSERT_TRUE(hold_pad_until(g, B, "keys pressed=pad"));
  ASSERT_TRUE(wait_for_state(g, "screen leave=keys"));
  ASSERT_TRUE(choose_with_pad(g, "controls", "ReJump", "option rejump=no"));
  ASSERT_TRUE(hold_pad_until(g, B, "menu controls item=Back"));
  ASSERT_TRUE(hold_pad_until(g, B, "menu options item=Controls"));
  ASSERT_TRUE(hold_pad_until(g, B, "menu options item=Back"));
  ASSERT_TRUE(hold_pad_until(g, B, "menu main item=Options"));
  ASSERT_TRUE(hold_pad_until(g, B, "menu main item=Exit"));
  ASSERT_TRUE(hold_pad_until(g, B, "screen enter=credits"));
  EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);

  ScopedChdir in(g.dir);
  load_config();
  bool row = false;
  for (HISCORE_TABLE *t : {score_table, floor_table, combo_table})
    for (const HISCORE_ENTRY &e : t->rows)
      row = row || strcmp(e.name, "ABB") == 0;
  EXPECT_TRUE(row) << "no row with the initials ABB";
  EXPECT_EQ(game_options.rejump, 0) << "ReJump was not kept";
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
  ASSERT_TRUE(wait_for_log(g, " gamepad plugged in, it has 11 buttons", 10)) << game_log_text(g);
  ASSERT_TRUE(choose_with_pad(g, "main", "Instructions", "screen enter=instructions"));
  ASSERT_TRUE(hold_pad_until(g, B, "screen leave=instructions"));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Instructions"));
  ASSERT_TRUE(hold_pad_until(g, B, "menu main item=Exit"));
  ASSERT_TRUE(hold_pad_until(g, B, "screen enter=credits"));
  EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
}

TEST_F(GamepadEndToEnd, APadPulledOutInAGamePausesItAndStartAndBackStillWork)
{
  start(true);
  ASSERT_TRUE(hold_pad_until(g, A, "game started mode=live"));
  // Start pauses, A resumes.
  ASSERT_TRUE(hold_pad_until(g, START, "game paused by=pause"));
  ASSERT_TRUE(hold_pad_until(g, A, "game resumed"));
  // Running right when the pad goes: the game pauses rather than run on blind.
  pad_script(g, "0 axis 0 32767\n");
  plug_pad(g, false);
  ASSERT_TRUE(wait_for_state(g, "game paused by=unplugged", 10));
  pad_script(g, "0 axis 0 0\n");
  plug_pad(g, true);
  ASSERT_TRUE(wait_for_log(g, " gamepad plugged in", 10)) << game_log_text(g);
  ASSERT_TRUE(hold_pad_until(g, A, "game resumed"));
  // B asks whether to leave, as Esc does; B again leaves.
  ASSERT_TRUE(hold_pad_until(g, B, "game paused by=esc"));
  ASSERT_TRUE(hold_pad_until(g, B, "game ended quit=yes"));
}

// B asks whether to leave; A resumes. The game played on to its end must still be the game
// its replay shows: the press of B is no part of the log.
TEST_F(GamepadEndToEnd, BAndAResumeInAGameLeaveAReplayThatVerifies)
{
  start(true);
  ASSERT_TRUE(hold_pad_until(g, A, "game started mode=live"));
  for (int n = 0; n < 2; n++) {
    ASSERT_TRUE(hold_pad_until(g, B, "game paused by=esc"));
    ASSERT_TRUE(hold_pad_until(g, A, "game resumed"));
  }
  ASSERT_TRUE(play_game_to_its_end(g, PLAY_WITH_PAD));
  earned_highscore();
  std::string last = g.dir + "/replays/last_game.kvl";
  REPLAY *r = load_replay(last.c_str());
  ASSERT_NE(r, nullptr) << "no last game saved";
  // The replay claims the game as it ended; verifying it below plays its log against that
  // claim, which a log cut at the press of B fails (on a loaded machine the scripted climb
  // may end on the first floor, so the floor itself proves nothing).
  std::string ended = last_state(g, "game ended*");
  std::string claim = " score=" + std::to_string(r->score) + " floor=" + std::to_string(r->floor);
  EXPECT_NE(ended.find(claim + " "), std::string::npos) << ended << " against" << claim;
  destroy_replay(r);
  std::string verify = "'" + std::string(VANTREL_RUN_DIR) + "/vantrel-replay' verify '" + last +
                       "' 2>&1";
  EXPECT_EQ(system(verify.c_str()), 0) << "the last game's replay does not verify";
}

TEST_F(GamepadEndToEnd, AGameWhoseWindowLosesTheFocusPauses)
{
  start(true);
  ASSERT_TRUE(hold_pad_until(g, A, "game started mode=live"));
  // The game's window has the keyboard focus; then another program's window takes it.
  EXPECT_EQ(system("xdotool search --name 'Vantrel v' windowfocus --sync >/dev/null 2>&1"), 0);
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(dpy, other, StructureNotifyMask);
  XMapRaised(dpy, other);
  for (XEvent e;;) {
    XNextEvent(dpy, &e);
    if (e.type == MapNotify)
      break;
  }
  XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
  XSync(dpy, False);
  bool paused = wait_for_state(g, "game paused by=focus", 10);
  XDestroyWindow(dpy, other);
  XCloseDisplay(dpy);
  ASSERT_TRUE(paused) << game_log_text(g);
  ASSERT_TRUE(hold_pad_until(g, A, "game resumed"));
}
