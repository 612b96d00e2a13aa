// The real program started on a damaged "vantrel.cfg": out-of-range options under a
// recomputed check value, and a file of garbage. It reaches the menu, shows the option
// menus that draw from those values, leaves normally, and the file it writes back holds
// values in range, as the game's own reader shows.
#include "support/game_process.h"
#include "support/test_support.h"

#include "base/base.h"
#include "game/game.h"
#include "scores/scores.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class DamagedConfig : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override { stop_private_display(x); }
  PrivateDisplay x;
};

// A start-up's tables, bindings and options before the file is read.
static void startup_defaults()
{
  for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 1000, 0);
  }
  init_controls(&player_controls);
  reset_options(&game_options);
  memset(last_player_name, 0, sizeof last_player_name);
}

// Starts the game, opens Options > Game Options (the start-floor pictures) and then
// GFX OPTIONS (the eye-candy name), and leaves through Exit. True when it got through.
static bool visit_option_menus_and_exit(GameProcess &g)
{
  return start_game(g, {}) && wait_for_state(g, "menu main item=Start Game", 60) &&
         choose_menu_item(g, "main", "Options", "menu options item=Game Options") &&
         hold_key_until(g, "Return", "menu game-options item=*") &&
         choose_menu_item(g, "game-options", "Back", "menu options item=*") &&
         choose_menu_item(g, "options", "GFX OPTIONS", "menu gfx item=*") &&
         choose_menu_item(g, "gfx", "Back", "menu options item=*") &&
         choose_menu_item(g, "options", "Back", "menu main item=*") && leave_through_exit(g) &&
         wait_exit(g, 30) == 0;
}

TEST_F(DamagedConfig, OutOfRangeOptionsUnderARecomputedChecksumAreClamped)
{
  GameProcess g = prepare_game("badcfg");
  {
    // The game's own writer recomputes the check value over whatever it is given.
    ScopedChdir in(g.dir);
    startup_defaults();
    game_options.music_volume = 4000;
    game_options.sound_volume = -7;
    game_options.eye_candy = 10;
    game_options.start_floor = -20;
    game_options.start_floor_limit = 50;
    HISCORE_ENTRY e = {};
    strcpy(e.name, "ZED");
    e.score = 5000;
    e.floor = 400;
    e.combo = 30;
    hiscore_insert(score_table, e, HISCORE_BY_SCORE);
    hiscore_sort(score_table, HISCORE_BY_SCORE);
    save_config();
  }
  ASSERT_TRUE(visit_option_menus_and_exit(g)) << game_log_text(g);
  EXPECT_TRUE(message_boxes(g).empty());

  ScopedChdir in(g.dir);
  startup_defaults();
  load_config();
  // What was read is what the game wrote back: already in range, under a valid checksum.
  EXPECT_EQ(game_options.music_volume, 250);
  EXPECT_EQ(game_options.sound_volume, 0);
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_NONE);
  EXPECT_EQ(game_options.start_floor, 0);
  EXPECT_EQ(game_options.start_floor_limit, 9);
  EXPECT_STREQ(score_table->rows[0].name, "ZED");
}

TEST_F(DamagedConfig, GarbageStartsWithEveryDefault)
{
  GameProcess g = prepare_game("garbagecfg");
  std::string garbage(700, 0);
  unsigned seed = 99;
  for (char &c : garbage) {
    seed = seed * 1103515245u + 12345u;
    c = (char)(seed >> 16);
  }
  write_file(g.dir + "/vantrel.cfg", garbage);
  ASSERT_TRUE(visit_option_menus_and_exit(g)) << game_log_text(g);
  EXPECT_NE(game_log_text(g).find("Loading config file\n *** failed\nResetting to default config\n"),
            std::string::npos);

  ScopedChdir in(g.dir);
  startup_defaults();
  game_options.music_volume = 1;
  load_config();
  EXPECT_EQ(game_options.music_volume, 150);
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_LOTS);
  EXPECT_STREQ(score_table->rows[0].name, "QMX");
}
