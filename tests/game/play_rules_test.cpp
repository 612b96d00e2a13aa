#include "game_fixture.h"
#include "scores/scores.h"
#include "shell/shell.h"
#include "support/test_support.h"

#include <sys/stat.h>

TEST(PlayRules, PushUpAmounts)
{
  const struct {
    double y;
    int a;
  } cases[] = {{160.0, 0}, {159.9, 1}, {140.0, 1}, {139.0, 2}, {110.0, 3}, {90.0, 4},
               {70.0, 5},  {50.0, 6},  {30.0, 8},  {10.0, 10}, {0.0, 10}, {-0.5, 13},
               {-300.0, 13}};
  for (const auto &c : cases)
    EXPECT_EQ(push_up_amount(c.y), c.a) << c.y;
}

TEST_F(GameTest, StandingStillNeverScrollsOrStartsTheClock)
{
  passes(3000);
  EXPECT_EQ(game.floor_field.scroll, 0);
  EXPECT_EQ(game.clock_ticks, 0);
  EXPECT_EQ(game.play_state.speed_level, -1);
  EXPECT_EQ(p()->death_counter, 0);
  EXPECT_EQ(p()->jump_state, PLAYER_STANDING);
}

TEST_F(GameTest, HurryUpsComeEveryThirtySecondsOfAutomaticScroll)
{
  game.floor_field.scroll = 101;
  std::vector<int> hurries;
  int level = game.play_state.speed_level;
  for (int pass = 1; pass <= 9000; pass++) {
    // Keep the player alive in mid-air, wherever the scroll takes the floors.
    p()->y = 300.0;
    p()->vy = 0.0;
    p()->jump_state = PLAYER_DROPPING;
    play_pass(&game, held);
    if (game.play_state.speed_level != level) {
      level = game.play_state.speed_level;
      if (pass > 1)
        hurries.push_back(pass);
      EXPECT_EQ(game.hurry_banner_y, pass > 1 ? 479 : 480);
    }
  }
  EXPECT_EQ(hurries, (std::vector<int>{1501, 3001, 4501, 6001, 7501}));
  EXPECT_EQ(game.play_state.speed_level, 5);
  EXPECT_LT(game.run_ticks, 0) << "the clock runs backwards after the last hurry-up";
  EXPECT_EQ(game.scroll_amount, 5);
}

TEST_F(GameTest, SplatFollowsTheFallAfterFivePassesPerFloor)
{
  const int cases[][2] = {{0, 0}, {10, 49}, {50, 249}, {80, 249}};
  for (const auto &c : cases) {
    start_game(1234, -1);
    p()->floor = c[0];
    game.play_state.next_milestone = 1000000;
    p()->jump_state = PLAYER_DROPPING;
    p()->y = 600.0;
    play_pass(&game, held);
    ASSERT_EQ(p()->death_counter, 9);
    int delay = 0;
    while (p()->shake == 0 && delay < 400) {
      play_pass(&game, held);
      delay++;
    }
    EXPECT_EQ(delay, c[1]) << "floor " << c[0];
    EXPECT_EQ(p()->shake, 23);
  }
}

// One pass with the player in mid-air (no landing, so the floor stays as set).
static void pass_in_the_air(int floor)
{
  game.player.floor = floor;
  game.player.jump_state = PLAYER_DROPPING;
  game.player.y = 300.0;
  game.player.vy = 0.0;
  play_pass(&game, held);
}

TEST_F(GameTest, MilestonesOnePerPass)
{
  pass_in_the_air(120);
  EXPECT_EQ(game.play_state.next_milestone, 100);
  pass_in_the_air(120);
  EXPECT_EQ(game.play_state.next_milestone, 150);
  for (int i = 0; i < 5; i++)
    pass_in_the_air(120);
  EXPECT_EQ(game.play_state.next_milestone, 150);

  game.play_state.next_milestone = 1000;
  pass_in_the_air(1000);
  EXPECT_EQ(game.play_state.next_milestone, 1500);
  pass_in_the_air(1499);
  EXPECT_EQ(game.play_state.next_milestone, 1500);
}

TEST_F(GameTest, JumpEndsTheGameFromTheThirtySecondPassAfterFallingOut)
{
  for (int wait : {31, 32}) {
    start_game(1234, -1);
    p()->jump_state = PLAYER_DROPPING;
    p()->y = 600.0;
    passes(1);
    passes(wait - 1);
    hold(CTRL_JUMP);
    passes(1);
    EXPECT_EQ(game.play_state.keep_playing != 0, wait < 32) << wait;
    release_all_keys();
  }
}

TEST_F(GameTest, FallingOutLosesTheRunningCombo)
{
  p()->combo_timer = 50;
  p()->combo_jumps = 3;
  p()->combo_floors = 9;
  p()->jump_state = PLAYER_DROPPING;
  p()->y = 600.0;
  passes(200);
  EXPECT_EQ(p()->combo_points, 0);
  EXPECT_NE(p()->death_counter, 0);
  EXPECT_EQ(p()->y, 1000.0);
}

TEST_F(GameTest, SpinAngleWrapsAtOneTurnWhileTheFallenPlayerWaits)
{
  p()->spinning = 1;
  p()->jump_state = PLAYER_DROPPING;
  p()->y = 600.0;
  // 4096 passes of 8 units would pass the largest int; a player may wait far longer.
  for (int pass = 1; pass <= 10000; pass++) {
    play_pass(&game, held);
    ASSERT_EQ(p()->spin_angle, itofix(8 * pass % 256)) << pass;
  }
  EXPECT_EQ(p()->spinning, 1);
  EXPECT_NE(p()->death_counter, 0);
}

// Counters that a long enough game would run past the int range: each is kept where it
// cannot overflow, and what the game shows or decides from it stays the same. (The
// sanitizer build would stop at any overflow.)
TEST_F(GameTest, CountersOfAnEndlessGameNeverOverflow)
{
  // The pass count wraps at an even number: the slowest scroll's parity holds.
  game.play_state.pass_count = 0x7FFFFFFF;
  play_pass(&game, held);
  EXPECT_EQ(game.play_state.pass_count, 0);

  // At the top speed the clock runs backwards for good; it is moved back by whole turns.
  game.play_state.speed_level = 5;
  game.play_state.hurry_count = 5;
  game.floor_field.scroll = 200;
  p()->y = 300.0;
  for (int start : {-2147483600, -1500000000 - 20}) {
    SCOPED_TRACE(start);
    game.clock_ticks = start;
    game.run_ticks = start;
    play_pass(&game, held);
    long long expected = (long long)start + 1 - 45;  // one tick on, then 45 back
    EXPECT_EQ(((long long)game.clock_ticks - expected) % 1500, 0) << game.clock_ticks;
    EXPECT_EQ(game.clock_ticks % 1500, (int)(expected % 1500)) << "the clock's hand stays put";
    EXPECT_LT(game.clock_ticks, 0);
    EXPECT_GT(game.clock_ticks, -1500000000);
    EXPECT_GT(game.run_ticks, -1500000000);
  }

  // Combo points and the score wrap as the stored 32-bit score does.
  p()->combo_points = 0x7FFFFFF0;
  p()->floor = 100;
  EXPECT_EQ(current_score(&game), (int)(0x7FFFFFF0u + 1000u));
}

// An input held for longer than the pass limit goes on in a new entry with the same bits,
// which plays back exactly as one long run would, instead of overflowing the run.
TEST_F(GameTest, ARunNeverGrowsPastThePassLimit)
{
  hold(CTRL_RIGHT);
  passes(3);
  REPLAY_ENTRY *e = log->entries;
  int at = game.replay_pos;
  ASSERT_EQ(e[at].bits, CTRL_RIGHT);
  e[at].run = REPLAY_PASS_LIMIT - 1;
  passes(1);
  EXPECT_EQ(game.replay_pos, at);
  EXPECT_EQ(e[at].run, REPLAY_PASS_LIMIT);
  passes(2);
  e = log->entries;
  EXPECT_EQ(game.replay_pos, at + 1);
  EXPECT_EQ(e[at].run, REPLAY_PASS_LIMIT);
  EXPECT_EQ(e[at + 1].bits, CTRL_RIGHT);
  EXPECT_EQ(e[at + 1].run, 1);
}

// When the X server goes away the game saves what would otherwise be lost: the replay of a
// game whose player has fallen out (as the last game) and the configuration. A game still
// being played is not a finished game and is not saved.
TEST_F(GameTest, WhatIsSavedWhenTheDisplayIsLost)
{
  std::string dir = make_scratch_dir("displaylost");
  ScopedChdir cd(dir);
  mkdir("replays", 0755);
  create_log();
  for (HISCORE_TABLE **t : {&score_table, &floor_table, &combo_table})
    if (!*t)
      *t = create_hiscore_table();
  int saved_init = init_complete;
  init_complete = 1;
  passes(10);
  save_what_can_be_saved();
  EXPECT_TRUE(read_file(LAST_GAME_PATH).empty()) << "the game was still on";
  EXPECT_FALSE(read_file("vantrel.cfg").empty());

  p()->y = 600.0;  // falls out on the next pass
  passes(5);
  ASSERT_NE(p()->death_counter, 0);
  save_what_can_be_saved();
  init_complete = saved_init;
  REPLAY *r = load_replay(LAST_GAME_PATH);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, game.replay_pos + 2);
  EXPECT_EQ(r->entries[r->count - 1].bits, REPLAY_END);
  destroy_replay(r);
}
