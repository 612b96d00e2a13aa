// The end of a live game end to end, in a real window with real keys: the game is played
// until the player falls out, initials are typed, and the after-game menu watches the game
// again and saves it under typed names, overwriting only when told to.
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

static void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

static void key_action(const GameProcess &g, const std::string &action, const std::string &key)
{
  if (!send_key_action(g, action, key))
    ADD_FAILURE() << "xdotool " << action << " " << key;
}

// Menus and message boxes read the key array once per 20 ms tick: a press must outlast one.
static void press(const GameProcess &g, const std::string &key)
{
  key_action(g, "keydown", key);
  sleep_ms(120);
  key_action(g, "keyup", key);
  sleep_ms(250);
}

// Text fields read typed characters from the keyboard buffer.
static void type_text(const GameProcess &g, const std::string &text)
{
  key_action(g, "type --delay 80", "'" + text + "'");
  sleep_ms(200);
}

static void erase_field(const GameProcess &g)
{
  key_action(g, "key --repeat 40 --delay 15", "BackSpace");
  sleep_ms(200);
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

static bool wait_for_file(const std::string &path, double seconds)
{
  for (int i = 0; i < seconds * 20; i++) {
    if (exists(path.c_str()))
      return true;
    sleep_ms(50);
  }
  return false;
}

static std::string stored_name(const std::string &path)
{
  REPLAY *r = load_replay(path.c_str());
  std::string name = r ? r->name : "(no replay)";
  destroy_replay(r);
  return name;
}

static bool game_files_built(void)
{
  std::string run = VANTREL_RUN_DIR;
  return exists((run + "/vantrel").c_str()) && exists((run + "/data/data.dat").c_str()) &&
         exists((run + "/vantrel-replay").c_str());
}

// A configuration whose tables any game with a floor beats, and a remembered player name.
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

class EndGameEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "no X display";
    if (!game_files_built())
      GTEST_SKIP() << "the game, its data file or the replay tool is not built";
    start_private_display(x);
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }
  // Plays the game that starts as the n-th until it ends: running from wall to wall with
  // jump held climbs a few floors until the scroll wins; jump held after the fall ends it.
  void play_game_to_its_end(size_t n)
  {
    ASSERT_TRUE(wait_for_count(g, " play started", n, 20)) << game_log_text(g);
    key_action(g, "keydown", "space");
    const char *sides[2] = {"Right", "Left"};
    bool ended = false;
    for (int turn = 0; turn < 100 && !ended; turn++) {
      key_action(g, "keydown", sides[turn % 2]);
      for (int t = 0; t < 12 && !ended; t++) {
        sleep_ms(100);
        ended = count_of(game_log_text(g), " play ended") >= n;
      }
      key_action(g, "keyup", sides[turn % 2]);
    }
    key_action(g, "keyup", "space");
    ASSERT_TRUE(ended) << "the game did not end";
  }
  // Starts the program and plays live games until one earns a highscore (a game that ends
  // on the ground floor earns nothing: "Play Again" then starts another).
  void play_until_a_highscore()
  {
    ASSERT_TRUE(start_game(g, {}));
    ASSERT_TRUE(wait_for_log(g, "MAIN MENU LOOP", 30)) << game_log_text(g);
    sleep_ms(1500);
    press(g, "Return");
    for (size_t n = 1; n <= 4; n++) {
      play_game_to_its_end(n);
      for (int i = 0; i < 200; i++) {
        std::string log = game_log_text(g);
        if (log.find(" player qualified for highscore") != std::string::npos)
          return;
        if (count_of(log, " replay_menu launched") >= n)
          break;
        sleep_ms(50);
      }
      sleep_ms(800);
      press(g, "Return");  // "Play Again"
    }
    FAIL() << "no game earned a highscore\n" << game_log_text(g);
  }
  GameProcess g;
  PrivateDisplay x;
};

TEST_F(EndGameEndToEnd, InitialsAfterGameMenuWatchAndSave)
{
  g = prepare_game("end_game_e2e");
  write_easy_config(g.dir);
  play_until_a_highscore();
  if (HasFatalFailure())
    return;
  // The panel slides in for 75 frames; then the letters are typed.
  sleep_ms(2000);
  for (const char *k : {"a", "b", "c"}) {
    key_action(g, "key", k);
    sleep_ms(150);
  }
  ASSERT_TRUE(wait_for_log(g, "  saving config and scores\n replay_menu launched", 10))
      << game_log_text(g);
  ASSERT_TRUE(exists((g.dir + "/" LAST_GAME_PATH).c_str()));
  sleep_ms(800);

  // Watch Replay plays the game again and comes back to the menu.
  press(g, "Down");
  press(g, "Return");
  ASSERT_TRUE(wait_for_log(g, "  view replay selected", 5)) << game_log_text(g);
  ASSERT_TRUE(wait_for_log(g, " preparing to show replay", 20)) << game_log_text(g);
  ASSERT_TRUE(wait_for_count(g, " play started", count_of(game_log_text(g), " play ended") + 1, 20))
      << game_log_text(g);
  sleep_ms(500);
  press(g, "Escape");
  ASSERT_TRUE(wait_for_log(g, "  quit from replay", 5)) << game_log_text(g);
  sleep_ms(1500);

  // Save Replay: the remembered name and the proposed file name, both kept.
  press(g, "Down");
  press(g, "Return");
  ASSERT_TRUE(wait_for_log(g, "  save replay selected", 5)) << game_log_text(g);
  sleep_ms(300);
  press(g, "Return");
  press(g, "Return");
  sleep_ms(500);
  glob_t found;
  std::string pattern = g.dir + "/replays/Ann_Lee_*_*_*.kvl";
  ASSERT_EQ(glob(pattern.c_str(), 0, nullptr, &found), 0) << "no proposed file was saved";
  EXPECT_EQ(stored_name(found.gl_pathv[0]), "Ann Lee");
  globfree(&found);
  press(g, "Return");  // "Replay saved."

  // A typed name and file name.
  press(g, "Return");
  ASSERT_TRUE(wait_for_count(g, "  save replay selected", 2, 5)) << game_log_text(g);
  sleep_ms(300);
  erase_field(g);
  type_text(g, "Bob");
  press(g, "Return");
  erase_field(g);
  type_text(g, "mygame");
  press(g, "Return");
  std::string mygame = g.dir + "/replays/mygame.kvl";
  ASSERT_TRUE(wait_for_file(mygame, 5));
  EXPECT_EQ(stored_name(mygame), "Bob");
  press(g, "Return");

  // The same file name again: NO keeps the file, YES replaces it.
  press(g, "Return");
  ASSERT_TRUE(wait_for_count(g, "  save replay selected", 3, 5)) << game_log_text(g);
  sleep_ms(300);
  erase_field(g);
  type_text(g, "Cy");
  press(g, "Return");
  erase_field(g);
  type_text(g, "mygame");
  press(g, "Return");
  sleep_ms(300);
  press(g, "Return");  // the question opens on NO
  sleep_ms(500);
  EXPECT_EQ(stored_name(mygame), "Bob");
  press(g, "Return");  // the file name field again, with the typed name kept
  sleep_ms(300);
  press(g, "Left");
  press(g, "Return");  // YES
  sleep_ms(500);
  EXPECT_EQ(stored_name(mygame), "Cy");
  press(g, "Return");

  // A file name that points outside lands in the replays folder.
  press(g, "Return");
  ASSERT_TRUE(wait_for_count(g, "  save replay selected", 4, 5)) << game_log_text(g);
  sleep_ms(300);
  press(g, "Return");
  erase_field(g);
  type_text(g, "../outside");
  press(g, "Return");
  EXPECT_TRUE(wait_for_file(g.dir + "/replays/outside.kvl", 5));
  EXPECT_FALSE(exists((g.dir + "/outside.kvl").c_str()));
  EXPECT_FALSE(exists((g.dir + "/../outside.kvl").c_str()));
  press(g, "Return");

  // Main Menu, then Exit: the configuration is written at shutdown.
  press(g, "Down");
  press(g, "Return");
  sleep_ms(1000);
  press(g, "Escape");
  press(g, "Escape");
  EXPECT_EQ(wait_exit(g, 20), 0) << game_log_text(g);

  // What the next start reads: the new row and the last saver's name.
  {
    ScopedChdir in(g.dir);
    load_config();
  }
  bool row = false;
  for (HISCORE_TABLE *t : {score_table, floor_table, combo_table})
    for (const HISCORE_ENTRY &e : t->rows)
      row = row || strcmp(e.name, "ABC") == 0;
  EXPECT_TRUE(row) << "no row with the initials ABC";
  EXPECT_STREQ(last_player_name, "Cy");

  std::string verify = "'" + std::string(VANTREL_RUN_DIR) + "/vantrel-replay' verify '" + g.dir +
                       "/" LAST_GAME_PATH "' >/dev/null 2>&1";
  EXPECT_EQ(system(verify.c_str()), 0) << "the live game and its replay disagree";
}
