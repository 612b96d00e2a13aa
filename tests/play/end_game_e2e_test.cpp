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

static std::string stored_name(const std::string &path)
{
  REPLAY *r = load_replay(path.c_str());
  std::string name = r ? r->name : "(no replay)";
  destroy_replay(r);
  return name;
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
  // Starts the program and plays live games until one earns a highscore (a game that ends
  // on the ground floor earns nothing: "Play Again" then starts another).
  void play_until_a_highscore()
  {
    ASSERT_TRUE(start_game(g, {}));
    ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
    ASSERT_TRUE(choose_menu_item(g, "main", "Start Game", "game started mode=live*"));
    for (int n = 1; n <= 4; n++) {
      int menus = count_states(g, "menu after-game item=*");
      ASSERT_TRUE(play_game_to_its_end(g, PLAY_WITH_KEYS));
      for (int i = 0; i < 400; i++) {
        if (count_states(g, "screen enter=initials") > 0) {
          wait_for_state(g, "screen enter=initials");
          return;
        }
        if (count_states(g, "menu after-game item=*") > menus)
          break;
        sleep_ms(50);
      }
      ASSERT_TRUE(choose_menu_item(g, "after-game", "Play Again", "game started mode=live*"));
    }
    FAIL() << "no game earned a highscore\n" << game_log_text(g);
  }
  // From the after-game menu: "Save Replay", and its name field open with `name`.
  void open_save_dialog(const std::string &name)
  {
    ASSERT_TRUE(choose_menu_item(g, "after-game", "Save Replay", "screen enter=save"));
    ASSERT_TRUE(wait_for_state(g, "field state=open text=" + name));
  }
  // Enter in a text field (read from the keyboard buffer: a tap is enough).
  void enter_field()
  {
    send_key(g, "Return");
    ASSERT_TRUE(wait_for_state(g, "field state=enter*"));
  }
  // Answers the open message box with a key held until the game has the answer.
  void answer_box(const std::string &key, const std::string &choice)
  {
    ASSERT_TRUE(hold_key_until(g, key, "answer choice=*"));
    EXPECT_EQ(last_state(g, "answer choice=*"), "answer choice=" + choice);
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
  // Once the panel has slid in, the letters are typed.
  ASSERT_TRUE(wait_for_state(g, "initials count=0*"));
  key_action(g, "type --delay 150", "abc");
  ASSERT_TRUE(wait_for_state(g, "initials count=3 text=ABC"));
  ASSERT_TRUE(wait_for_state(g, "menu after-game item=Play Again"));
  EXPECT_NE(game_log_text(g).find("  saving config and scores\n replay_menu launched"), std::string::npos)
      << game_log_text(g);
  ASSERT_TRUE(exists((g.dir + "/" LAST_GAME_PATH).c_str()));

  // Watch Replay plays the game again and comes back to the menu.
  ASSERT_TRUE(choose_menu_item(g, "after-game", "Watch Replay", "replay watch*"));
  ASSERT_TRUE(wait_for_state(g, "game started mode=replay*"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "game ended quit=yes*"));
  ASSERT_TRUE(wait_for_state(g, "menu after-game item=*"));

  // Save Replay: the remembered name and the proposed file name, both kept.
  open_save_dialog("Ann Lee");
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "field state=open text=Ann_Lee_*"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Replay saved."));
  glob_t found;
  std::string pattern = g.dir + "/replays/Ann_Lee_*_*_*.kvl";
  ASSERT_EQ(glob(pattern.c_str(), 0, nullptr, &found), 0) << "no proposed file was saved";
  EXPECT_EQ(stored_name(found.gl_pathv[0]), "Ann Lee");
  globfree(&found);
  answer_box("Return", "no");
  ASSERT_TRUE(wait_for_state(g, "screen leave=save"));

  // A typed name and file name.
  open_save_dialog("Ann Lee");
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, "Bob"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "field state=open*"));
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, "mygame"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Replay saved."));
  std::string mygame = g.dir + "/replays/mygame.kvl";
  EXPECT_EQ(stored_name(mygame), "Bob");
  // The notice says where the copy went, the file's name in full at the end.
  std::string said = last_state(g, "dialog ask=no text=Replay saved.");
  EXPECT_EQ(said.substr(said.size() - strlen("/replays/mygame.kvl")), "/replays/mygame.kvl") << said;
  answer_box("Return", "no");
  ASSERT_TRUE(wait_for_state(g, "screen leave=save"));

  // The same file name again: NO keeps the file, YES replaces it.
  open_save_dialog("Bob");
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, "Cy"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "field state=open*"));
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, "mygame"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "dialog ask=yes text=The file exists. | Do you want to overwrite it?"));
  answer_box("Return", "no");  // the question opens on NO
  EXPECT_EQ(stored_name(mygame), "Bob");
  // The file name field again, with the typed name kept.
  ASSERT_TRUE(wait_for_state(g, "field state=open text=mygame"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "dialog ask=yes*"));
  ASSERT_TRUE(hold_key_until(g, "Left", "dialog choice=yes"));
  answer_box("Return", "yes");
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Replay saved."));
  EXPECT_EQ(stored_name(mygame), "Cy");
  answer_box("Return", "no");
  ASSERT_TRUE(wait_for_state(g, "screen leave=save"));

  // A file name that points outside lands in the replays folder.
  open_save_dialog("Cy");
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "field state=open*"));
  ASSERT_TRUE(clear_field(g));
  ASSERT_TRUE(type_into_field(g, "../outside"));
  enter_field();
  ASSERT_TRUE(wait_for_state(g, "dialog ask=no text=Replay saved."));
  EXPECT_TRUE(exists((g.dir + "/replays/outside.kvl").c_str()));
  EXPECT_FALSE(exists((g.dir + "/outside.kvl").c_str()));
  EXPECT_FALSE(exists((g.dir + "/../outside.kvl").c_str()));
  answer_box("Return", "no");
  ASSERT_TRUE(wait_for_state(g, "screen leave=save"));

  // Main Menu, then Exit: the configuration is written at shutdown.
  ASSERT_TRUE(choose_menu_item(g, "after-game", "Main Menu", "menu main item=*"));
  ASSERT_TRUE(leave_through_exit(g));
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

// Jump and Right held as the player falls out, and held again as each screen after the game
// opens: the game-over card, the initials and the after-game menu stand until everything is
// let go ("held screen=..." says the input was ignored for longer than any repeat), and a
// fresh press then acts.
TEST_F(EndGameEndToEnd, InputHeldFromTheGameActsOnNothingAfterIt)
{
  g = prepare_game("end_game_held");
  write_easy_config(g.dir);
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(choose_menu_item(g, "main", "Start Game", "game started mode=live*"));
  bool initials = false;
  for (int n = 1; n <= 4 && !initials; n++) {
    ASSERT_TRUE(play_game_to_its_end(g, PLAY_HOLDING_THROUGH_FALL));
    ASSERT_TRUE(wait_for_state(g, "held screen=game-over"));
    EXPECT_EQ(count_states(g, "game ended*"), n - 1) << "the held jump ended the game";
    key_action(g, "keyup", "space");
    key_action(g, "keyup", "Right");
    // A fresh press ends it, and stays down with Right as the next screen opens.
    int games = count_states(g, "game started mode=live*");
    key_action(g, "keydown", "space");
    key_action(g, "keydown", "Right");
    ASSERT_TRUE(wait_for_state(g, "game ended quit=no*"));
    for (int i = 0; i < 400 && !initials; i++) {
      initials = count_states(g, "screen enter=initials") > 0;
      if (!initials && count_states(g, "menu after-game item=*") >= n)
        break;
      sleep_ms(50);
    }
    if (initials) {
      ASSERT_TRUE(wait_for_state(g, "held screen=initials"));
      EXPECT_EQ(count_states(g, "initials count=1*"), 0) << "a held key entered a letter";
      EXPECT_EQ(count_states(g, "initials cursor=*"), 1) << "a held direction moved the cursor";
      key_action(g, "keyup", "space");
      key_action(g, "keyup", "Right");
      ASSERT_TRUE(wait_for_state(g, "let-go screen=initials"));
      key_action(g, "type --delay 150", "bot");
      ASSERT_TRUE(wait_for_state(g, "initials count=3 text=BOT"));
      key_action(g, "keydown", "space");
      key_action(g, "keydown", "Right");
    }
    ASSERT_TRUE(wait_for_state(g, "menu after-game item=Play Again"));
    ASSERT_TRUE(wait_for_state(g, "held screen=after-game"));
    EXPECT_EQ(count_states(g, "game started mode=live*"), games) << "a held jump played again";
    key_action(g, "keyup", "space");
    key_action(g, "keyup", "Right");
    ASSERT_TRUE(wait_for_state(g, "let-go screen=after-game"));
    if (!initials) {
      ASSERT_TRUE(choose_menu_item(g, "after-game", "Play Again", "game started mode=live*"));
    }
  }
  ASSERT_TRUE(initials) << "no game earned a highscore";
  ASSERT_TRUE(choose_menu_item(g, "after-game", "Main Menu", "screen enter=title"));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
  ScopedChdir in(g.dir);
  load_config();
  bool row = false;
  for (const HISCORE_ENTRY &e : score_table->rows)
    row = row || strcmp(e.name, "BOT") == 0;
  EXPECT_TRUE(row) << "no row with the initials BOT";
}
