// The replay browser with a gamepad alone, end to end: the emulated Xbox-style pad under
// Allegro's real joystick driver (tests/support/fake_pad.cpp) and not one key event. LB opens
// Allegro's file selector, which the pad drives through the game's map (B cancels and keeps
// the folder, A opens a folder and presses OK); RB exports the selected replay as a video;
// LB and RB together edit the name stored in the replay with the letter picker. Every step
// waits for the game's state line before the next input.
#include "support/game_process.h"
#include "support/test_support.h"

#include "base/base.h"
#include "replay/replay.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

// The shoulder buttons, as the kernel numbers them on Xbox-style pads.
enum { PAD_LB = 4, PAD_RB = 5 };
static const std::string A = pad_button(PAD_A), B = pad_button(PAD_B), LB = pad_button(PAD_LB),
                         RB = pad_button(PAD_RB);
static const std::string DOWN = pad_axis(PAD_DPAD_Y, 32767), LEFT = pad_axis(PAD_DPAD_X, -32767),
                         RIGHT = pad_axis(PAD_DPAD_X, 32767);

class GamepadBrowserEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "no X display";
    if (!game_files_built())
      GTEST_SKIP() << "the game, its data file or the replay tool is not built";
    ASSERT_TRUE(start_private_display(x));
    g = prepare_game("gamepad_browser");
    std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";
    write_file(g.dir + "/replays/a_climb17.kvl", read_file(data + "climb_17.kvl"));
    mkdir((g.dir + "/replays/old").c_str(), 0755);
    write_file(g.dir + "/replays/old/b_climb17.kvl", read_file(data + "climb_17.kvl"));
    // The export runs the replay tool beside the game, into "videos" beside the replays.
    std::string tool = std::string(VANTREL_RUN_DIR) + "/vantrel-replay";
    // The tool and the renderer it runs, beside the game as installed.
    ASSERT_EQ(system(("cp '" + tool + "' '" + tool + "-render' '" + g.dir + "/'").c_str()), 0);
    unsetenv("XDG_VIDEOS_DIR");
    setenv("XDG_CONFIG_HOME", (g.dir + "/.no-config").c_str(), 1);
    use_fake_pad(g, true);
    // The map this source ships: a run folder keeps the gamepad.txt of its first build,
    // which may be older than the shoulder buttons' entries.
    write_file(g.dir + "/gamepad.txt",
               read_file(std::string(VANTREL_SOURCE_DIR) + "/packaging/gamepad.txt"));
    bool started = start_game(g, {});
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(started);
    ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
    ASSERT_TRUE(choose_with_pad(g, "main", "Load Replay", "browser folder=*"));
    ASSERT_EQ(last_state(g, "browser folder=*"), "browser folder=replays sort=name entries=3");
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }
  // A shoulder button acts when let go: held until the browser says it is held, then let go.
  bool tap_shoulder(const std::string &button, const std::string &held, const std::string &then)
  {
    return hold_pad_until(g, button, "browser held=" + held) && wait_for_state(g, then);
  }
  // B out of the browser, to the main menu's Exit and out of the program.
  void leave()
  {
    ASSERT_TRUE(hold_pad_until(g, B, "screen leave=browser"));
    ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
    ASSERT_TRUE(hold_pad_until(g, B, "menu main item=Exit"));
    ASSERT_TRUE(hold_pad_until(g, B, "screen enter=credits"));
    EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
  }
  GameProcess g;
  PrivateDisplay x;
};

// B cancels the selector, even with the path moved to a sub-folder, and the browser stays
// (B is not taken as its Esc as well). Then A opens "old/" in the list and, with Right moved
// to OK, presses it: the browser lists that folder.
TEST_F(GamepadBrowserEndToEnd, TheFolderSelectorIsCancelledWithBAndChosenWithA)
{
  const std::string replays = g.dir + "/replays/";
  ASSERT_TRUE(tap_shoulder(LB, "folder", "screen enter=selector"));
  ASSERT_TRUE(wait_for_state(g, "selector focus=path"));
  ASSERT_TRUE(wait_for_state(g, "selector entries=3 path=" + replays));
  ASSERT_TRUE(hold_pad_until(g, DOWN, "selector focus=list"));
  ASSERT_TRUE(step_pad_until(g, DOWN, "selector entries=3 path=", replays + "old/", 3));
  ASSERT_TRUE(hold_pad_until(g, B, "screen leave=selector"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"), "browser folder=replays sort=name entries=3");
  ASSERT_TRUE(step_pad_until(g, DOWN, "menu browser item=", "old", 3));
  EXPECT_EQ(count_states(g, "screen leave=browser"), 0);

  ASSERT_TRUE(tap_shoulder(LB, "folder", "screen enter=selector"));
  ASSERT_TRUE(hold_pad_until(g, DOWN, "selector focus=list"));
  ASSERT_TRUE(step_pad_until(g, DOWN, "selector entries=3 path=", replays + "old/", 3));
  ASSERT_TRUE(hold_pad_until(g, A, "selector entries=2 path=" + replays + "old/"));
  ASSERT_TRUE(hold_pad_until(g, RIGHT, "selector focus=OK"));
  ASSERT_TRUE(hold_pad_until(g, A, "screen leave=selector"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"),
            "browser folder=" + g.dir + "/replays/old sort=name entries=2");
  leave();
}

// RB exports the selected replay into videos/ beside replays/. LB with RB opens the stored
// name's field without opening the selector or a second export when they are let go; the
// picker takes "Dorvik" back letter by letter, enters "B" and finishes. The file keeps its
// date and still verifies.
TEST_F(GamepadBrowserEndToEnd, TheExportAndTheStoredNameEditFromThePad)
{
  const std::string file = g.dir + "/replays/a_climb17.kvl";
  REPLAY *before = load_replay(file.c_str());
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(step_pad_until(g, DOWN, "menu browser item=", "a_climb17.kvl", 3));
  ASSERT_TRUE(tap_shoulder(RB, "export", "export state=running file=*"));
  ASSERT_TRUE(wait_for_state(g, "export state=done file=" + g.dir + "/videos/a_climb17.mp4", 120));
  struct stat st;
  ASSERT_EQ(stat((g.dir + "/videos/a_climb17.mp4").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 1000);

  // Both shoulders: LB first, RB while LB is held; let go once the field is open.
  pad_script(g, std::to_string(PAD_GAP_MS) + " " + LB + "\n");
  ASSERT_TRUE(wait_for_state(g, "browser held=folder"));
  pad_script(g, "0 " + RB + "\n");
  ASSERT_TRUE(wait_for_state(g, "browser held=both"));
  ASSERT_TRUE(wait_for_state(g, "field state=open text=" + std::string(before->name)));
  pad_script(g, "0 button 4 0\n0 button 5 0\n");
  ASSERT_TRUE(step_pad_until(g, LEFT, "picker letter=", "rubout", 4));
  std::string name = before->name;
  while (!name.empty()) {
    name.pop_back();
    ASSERT_TRUE(hold_pad_until(g, A, "field state=edit text=" + name));
  }
  ASSERT_TRUE(step_pad_until(g, RIGHT, "picker letter=", "B", 6));
  ASSERT_TRUE(hold_pad_until(g, A, "field state=edit text=B"));
  ASSERT_TRUE(step_pad_until(g, LEFT, "picker letter=", "finish", 4));
  ASSERT_TRUE(hold_pad_until(g, A, "field state=enter text=B"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  EXPECT_TRUE(wait_for_log(g, "  stored name of replays/a_climb17.kvl changed", 5))
    << game_log_text(g);
  ASSERT_TRUE(step_pad_until(g, DOWN, "menu browser item=", "a_climb17.kvl", 3));
  EXPECT_EQ(count_states(g, "screen enter=selector"), 0);
  EXPECT_EQ(count_states(g, "export state=running"), 1);

  REPLAY *after = load_replay(file.c_str());
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(after->name, "B");
  EXPECT_STREQ(after->date, before->date);
  EXPECT_EQ(after->score, before->score);
  destroy_replay(after);
  destroy_replay(before);
  std::string verify = "'" + std::string(VANTREL_RUN_DIR) + "/vantrel-replay' verify '" + file +
                       "' >/dev/null 2>&1";
  EXPECT_EQ(system(verify.c_str()), 0) << "the edited replay does not verify";
  leave();
}
