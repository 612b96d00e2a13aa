// watch_replay without a window: what it does with files that do not load and with a game
// that cannot be set up, and that the start floor option always comes back.
#include "replay/replay.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx_fixture.h"
#include "screens/screens.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

class WatchReplay : public testing::Test {
protected:
  void SetUp() override
  {
    dir = make_scratch_dir("watch_replay");
    in = new ScopedChdir(dir);
    install_fake_play_screen();
    saved_list = character_list;
    saved_count = character_count;
    // No character can be loaded, so every game set-up fails after the rules' part.
    character_list = nullptr;
    character_count = 0;
    game_options.start_floor = 3;
  }
  void TearDown() override
  {
    character_list = saved_list;
    character_count = saved_count;
    if (current_replay)
      destroy_replay(current_replay);
    current_replay = nullptr;
    game_options.start_floor = 0;
    remove_fake_play_screen();
    delete in;
  }
  std::string dir;
  ScopedChdir *in = nullptr;
  CHARACTER_ENTRY *saved_list = nullptr;
  int saved_count = 0;
};

TEST_F(WatchReplay, FileThatDoesNotLoadShowsNothingAndDropsTheOldReplay)
{
  current_replay = create_replay(10);
  write_file("broken.kvl", "not a replay");
  watch_replay("broken.kvl");
  EXPECT_EQ(current_replay, nullptr);
  EXPECT_EQ(read_file("log.txt").find(" init new game"), std::string::npos);
  EXPECT_EQ(game_options.start_floor, 3);
}

TEST_F(WatchReplay, FailedSetUpStillRestoresTheStartFloor)
{
  current_replay = create_replay(10);
  current_replay->seed = 77;
  ASSERT_EQ(save_replay("good.kvl", current_replay, 2, -1), 0);
  watch_replay("good.kvl");
  std::string log = read_file("log.txt");
  EXPECT_NE(log.find(" preparing to show replay"), std::string::npos) << log;
  EXPECT_EQ(log.find(" play started"), std::string::npos) << log;
  EXPECT_EQ(game_options.start_floor, 3);
  // The replay stays where watching put it.
  ASSERT_NE(current_replay, nullptr);
  EXPECT_EQ(current_replay->seed, 77);
}
