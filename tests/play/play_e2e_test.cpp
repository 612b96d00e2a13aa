// The play screen end to end: the real game in a real window under X, driven with real key
// presses. A replay named on the command line plays at start-up, F1 saves the screen and
// Esc leaves; a live game from the main menu runs, jumps, pauses, resumes and is quit
// through the exit dialog.
#include "support/game_process.h"
#include "support/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <chrono>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static void xdotool_key(const GameProcess &g, const std::string &action, const std::string &key)
{
  if (!send_key_action(g, action, key))
    ADD_FAILURE() << "xdotool " << action << " " << key;
}

// Holds a key down for a while, as a player does: the game reads the key array once per
// 20 ms pass, so a press must last longer than a pass to be seen.
static void hold_key(const GameProcess &g, const std::string &key, int ms)
{
  xdotool_key(g, "keydown", key);
  sleep_ms(ms);
  xdotool_key(g, "keyup", key);
}

static bool wait_for_file(const std::string &path, double seconds)
{
  for (int i = 0; i < seconds * 20; i++) {
    if (exists(path.c_str()))
      return true;
    sleep_ms(50);
  }
  return false;
}

// Takes a screenshot with F1 and loads it; null when none appeared.
static BITMAP *screenshot(const GameProcess &g, int number)
{
  char name[32];
  snprintf(name, sizeof name, "/vantrel%03d.pcx", number);
  std::string path = g.dir + name;
  hold_key(g, "F1", 120);
  if (!wait_for_file(path, 5))
    return nullptr;
  sleep_ms(200);
  PALETTE pal;
  return load_bitmap(path.c_str(), pal);
}

// Share of the wall area (between the side walls, away from the heads-up display) drawn
// in the brick shades 16-31: the play screen's background is made of nothing else.
static double brick_share(BITMAP *b)
{
  int in = 0, all = 0;
  for (int y = 0; y < 400; y += 2)
    for (int x = 100; x < 540; x += 2) {
      int c = getpixel(b, x, y);
      in += c >= 16 && c <= 31;
      all++;
    }
  return (double)in / all;
}

class PlayEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "no X display";
    if (!game_files_built())
      GTEST_SKIP() << "the game, its data file or the replay tool is not built";
    // Without a server of its own the test shares $DISPLAY and hopes for the focus.
    start_private_display(x);
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }
  GameProcess g;
  PrivateDisplay x;
};

TEST_F(PlayEndToEnd, ReplayOnTheCommandLinePlaysTakesAScreenshotAndLeavesWithEsc)
{
  g = prepare_game("play_replay");
  // Run right, jump, run left and jump again; then the tool waits for the fall.
  write_file(g.dir + "/input.txt", "# ticks bits\n20 0\n40 2\n10 18\n30 2\n40 1\n10 17\n60 0\n");
  std::string make = "'" + std::string(VANTREL_RUN_DIR) + "/vantrel-replay' make --seed 4242 --rejump 0 --input '" +
                     g.dir + "/input.txt' --name E2E '" + g.dir + "/replays/e2e.kvl' >/dev/null 2>&1";
  ASSERT_EQ(system(make.c_str()), 0);

  for (const char *check : {"", "-check"}) {
    SCOPED_TRACE(check);
    std::vector<std::string> args = {g.dir + "/replays/e2e.kvl"};
    if (*check)
      args.push_back(check);
    remove((g.dir + "/log.txt").c_str());
    g.exit_code = -1;
    ASSERT_TRUE(start_game(g, args));
    ASSERT_TRUE(wait_for_state(g, "game started mode=replay seed=4242"));
    sleep_ms(800);  // a few floors into the replay for the picture

    BITMAP *shot = screenshot(g, 0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->w, 640);
    EXPECT_EQ(shot->h, 480);
    EXPECT_GT(brick_share(shot), 0.5);
    destroy_bitmap(shot);
    remove((g.dir + "/vantrel000.pcx").c_str());

    if (!*check) {
      // Space pauses the replay; F1 still saves the screen while it stands; Space goes on
      // once it is let go.
      ASSERT_TRUE(hold_key_until(g, "space", "game paused by=pause"));
      BITMAP *paused = screenshot(g, 1);
      EXPECT_NE(paused, nullptr);
      if (paused)
        destroy_bitmap(paused);
      remove((g.dir + "/vantrel001.pcx").c_str());
      hold_key(g, "space", 120);
      ASSERT_TRUE(wait_for_state(g, "game resumed"));
    }

    ASSERT_TRUE(hold_key_until(g, "Escape", "game ended quit=yes*"));
    ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game"));
    std::string log = game_log_text(g);
    const char *phases[] = {" init new game", " preparing to show replay", " creating map layout",
                            " loading custom character: ", " cc done", " setting up play data",
                            " play started", "  quit from replay", " play ended",
                            " freeing custom data", "MAIN MENU LOOP"};
    size_t at = 0;
    for (const char *phase : phases) {
      size_t found = log.find(phase, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << phase;
      if (found != std::string::npos)
        at = found;
    }
    EXPECT_EQ(log.find(" setting up for replay recording"), std::string::npos);
    wait_exit(g, 0.1);
  }
}

TEST_F(PlayEndToEnd, LiveGameRunsJumpsPausesAndQuitsThroughTheExitDialog)
{
  g = prepare_game("play_live");
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(choose_menu_item(g, "main", "Start Game", "game started mode=live*"));
  EXPECT_NE(game_log_text(g).find(" setting up for replay recording"), std::string::npos);
  sleep_ms(300);

  BITMAP *standing = screenshot(g, 0);
  ASSERT_NE(standing, nullptr);
  EXPECT_GT(brick_share(standing), 0.5);

  // Run right: the player leaves its starting place at x = 200.
  hold_key(g, "Right", 600);
  BITMAP *ran = screenshot(g, 1);
  ASSERT_NE(ran, nullptr);
  int changed_right = 0;
  for (int y = 330; y < 430; y++)
    for (int x = 240; x < 560; x++)
      changed_right += getpixel(ran, x, y) != getpixel(standing, x, y);
  EXPECT_GT(changed_right, 200) << "the player did not run to the right";

  // Jump on the run. The shot is taken while jump is still held, a few passes after the
  // take-off: even a player that hits its head on the floor above is off the ground then.
  // A player on the ground never reaches above y = 380, so anything drawn differently
  // above that line is the player in the air.
  // On a busy machine the first shot can come a pass or two after the take-off only, so a
  // few shots are taken in the air and the one that shows the most counts.
  xdotool_key(g, "keydown", "Left");
  sleep_ms(300);
  xdotool_key(g, "keydown", "space");
  sleep_ms(60);
  int changed_above = 0;
  for (int shot = 2; shot < 5 && changed_above <= 30; shot++) {
    BITMAP *jumped = screenshot(g, shot);
    ASSERT_NE(jumped, nullptr);
    int changed = 0;
    for (int y = 100; y < 378; y++)
      for (int x = 60; x < 580; x++)
        changed += getpixel(jumped, x, y) != getpixel(ran, x, y);
    changed_above = std::max(changed_above, changed);
    destroy_bitmap(jumped);
  }
  xdotool_key(g, "keyup", "space");
  xdotool_key(g, "keyup", "Left");
  EXPECT_GT(changed_above, 30) << "the player did not leave the ground";
  destroy_bitmap(standing);
  destroy_bitmap(ran);

  // At once: a player who climbed starts the scroll, and one scrolled out answers neither
  // P nor Esc's question.
  ASSERT_TRUE(hold_key_until(g, "p", "game paused by=pause"));
  ASSERT_TRUE(hold_key_until(g, "Right", "game resumed"));

  ASSERT_TRUE(hold_key_until(g, "Escape", "game paused by=esc"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "game ended quit=yes*"));
  EXPECT_TRUE(wait_for_log(g, " freeing custom data", 10)) << game_log_text(g);
  std::string log = game_log_text(g);
  size_t ended = log.find(" play ended");
  EXPECT_NE(ended, std::string::npos);
  EXPECT_NE(log.find(" freeing custom data", ended), std::string::npos);
  // Quitting skips the end-of-game steps: no last game, no highscore entry, no menu.
  EXPECT_EQ(log.find("player qualified for highscore"), std::string::npos);
  EXPECT_EQ(log.find("replay_menu launched"), std::string::npos);
  EXPECT_FALSE(exists((g.dir + "/replays/last_game.kvl").c_str()));
}
