// The replay viewer's keys, one pass at a time, with the key array set by hand: leaving,
// fast-forward and the skip to the next hundred floors with its limits.
#include "game/game.h"

#include "replay/replay.h"
#include "screens/screens.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

// The viewer's keys act on the play loop's game.
static GAME &game = live_game;

// The play loop's game, the current replay and Allegro's key array are globals that outlive a
// test, so SetUp puts them in a known state and TearDown clears the keys, the replay and the two
// counters again.
class ViewerKeys : public testing::Test {
protected:
  void SetUp() override
  {
    dir = make_scratch_dir("viewer_keys");
    in = new ScopedChdir(dir);
    init_game(&game);
    reset_player(&game.player);
    current_replay = create_replay(10);
    game.replay = current_replay;
    // The length sets the cap on a skip: 250 - 10 = 240 is the farthest target the cases expect.
    current_replay->floor = 250;
    init_controls(&viewer);
    // The cast drops the volatile qualifier of Allegro's key array, which memset does not accept.
    memset((void *)key, 0, KEY_MAX);
    game.play_state.keep_playing = -1;
    game.play_state.quit_requested = 0;
    game.replay_fast = 0;
    game.replay_skip = 0;
  }
  void TearDown() override
  {
    memset((void *)key, 0, KEY_MAX);
    destroy_replay(current_replay);
    current_replay = nullptr;
    game.replay_fast = 0;
    game.replay_skip = 0;
    delete in;
  }
  std::string dir;
  ScopedChdir *in = nullptr;
  CONTROLS viewer;
};

TEST_F(ViewerKeys, UpSkipsToTheNextHundredButNeverCloserThanTenFloorsToTheEnd)
{
  // A counter of 0 means off and a target of -1 means none. From floor 100 the target is 200, not
  // 100 again; from floor 230 the next hundred would be 300, so 240 is expected instead. Right
  // clears the skip counter but leaves its target at 100.
  const struct {
    const char *what;
    int floor, death, right, up, fast_before, skip_before, target_before;
    int fast, skip, target;
  } cases[] = {
      {"up from floor 30", 30, 0, 0, 1, 0, 0, -1, 0, 1, 100},
      {"up from floor 100", 100, 0, 0, 1, 0, 0, -1, 0, 1, 200},
      {"up near the end stops ten short", 230, 0, 0, 1, 0, 0, -1, 0, 1, 240},
      {"up within ten floors of the end", 240, 0, 0, 1, 0, 3, 240, 0, 0, -1},
      {"up after the fall", 30, 1, 0, 1, 0, 0, -1, 0, 0, -1},
      {"up held keeps counting", 120, 0, 0, 1, 0, 4, 200, 0, 5, 200},
      {"skip goes on below the target", 99, 0, 0, 0, 0, 2, 100, 0, 2, 100},
      {"skip ends at the target", 100, 0, 0, 0, 0, 2, 100, 0, 0, -1},
      {"skip ends with the fall", 50, 1, 0, 0, 0, 2, 100, 0, 0, -1},
      {"right fast-forwards and ends a skip", 50, 0, 1, 0, 0, 2, 100, 1, 0, 100},
      {"right held keeps counting", 50, 0, 1, 0, 3, 0, -1, 4, 0, -1},
      {"right released stops", 50, 0, 0, 0, 3, 0, -1, 0, 0, -1},
      {"right and up together skip", 50, 0, 1, 1, 3, 0, -1, 0, 1, 100},
  };
  // The rows share one game, so each sets every key, counter and floor it depends on before the
  // single pass.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    game.player.floor = c.floor;
    game.player.death_counter = c.death;
    key[KEY_RIGHT] = c.right;
    key[KEY_UP] = c.up;
    game.replay_fast = c.fast_before;
    game.replay_skip = c.skip_before;
    int target = c.target_before;
    replay_viewer_keys(&viewer, &target);
    EXPECT_EQ(game.replay_fast, c.fast);
    EXPECT_EQ(game.replay_skip, c.skip);
    EXPECT_EQ(target, c.target);
    EXPECT_TRUE(game.play_state.keep_playing);
  }
}

TEST_F(ViewerKeys, EscLeavesAndJumpLeavesOnlyAfterTheFall)
{
  // The newline in the Esc text matters: without it the longer "after death" message would match
  // too.
  const struct { const char *what; int scancode, death, leaves; const char *log; } cases[] = {
      {"esc", KEY_ESC, 0, 1, "  quit from replay\n"},
      {"esc after the fall", KEY_ESC, 40, 1, "  quit from replay\n"},
      {"jump after the fall", KEY_SPACE, 40, 1, "  quit from replay after death\n"},
      {"nothing held", 0, 0, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise text logged by an earlier row could satisfy this one.
    remove("log.txt");
    game.play_state.keep_playing = -1;
    game.play_state.quit_requested = 0;
    game.player.death_counter = c.death;
    // Jump is bound to Space, which pauses a live replay: only the fallen case presses it.
    if (c.scancode)
      key[c.scancode] = 1;
    int target = -1;
    replay_viewer_keys(&viewer, &target);
    // The array keeps its values between rows, so an Esc left down would make the "nothing held"
    // row leave.
    key[KEY_ESC] = key[KEY_SPACE] = 0;
    EXPECT_EQ(game.play_state.keep_playing == 0, c.leaves == 1);
    EXPECT_EQ(game.play_state.quit_requested != 0, c.leaves == 1);
    if (c.log) {
      EXPECT_NE(read_file("log.txt").find(c.log), std::string::npos) << read_file("log.txt");
    }
  }
}
