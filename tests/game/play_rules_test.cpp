#include "game_fixture.h"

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
  EXPECT_EQ(floor_field.scroll, 0);
  EXPECT_EQ(clock_ticks, 0);
  EXPECT_EQ(play_state.speed_level, -1);
  EXPECT_EQ(p()->death_counter, 0);
  EXPECT_EQ(p()->jump_state, PLAYER_STANDING);
}

TEST_F(GameTest, HurryUpsComeEveryThirtySecondsOfAutomaticScroll)
{
  floor_field.scroll = 101;
  std::vector<int> hurries;
  int level = play_state.speed_level;
  for (int pass = 1; pass <= 9000; pass++) {
    // Keep the player alive in mid-air, wherever the scroll takes the floors.
    p()->y = 300.0;
    p()->vy = 0.0;
    p()->jump_state = PLAYER_DROPPING;
    play_pass_rules();
    if (play_state.speed_level != level) {
      level = play_state.speed_level;
      if (pass > 1)
        hurries.push_back(pass);
      EXPECT_EQ(hurry_banner_y, pass > 1 ? 479 : 480);
    }
  }
  EXPECT_EQ(hurries, (std::vector<int>{1501, 3001, 4501, 6001, 7501}));
  EXPECT_EQ(play_state.speed_level, 5);
  EXPECT_LT(run_ticks, 0) << "the clock runs backwards after the last hurry-up";
  EXPECT_EQ(scroll_amount, 5);
}

TEST_F(GameTest, SplatFollowsTheFallAfterFivePassesPerFloor)
{
  const int cases[][2] = {{0, 0}, {10, 49}, {50, 249}, {80, 249}};
  for (const auto &c : cases) {
    start_game(1234, -1);
    p()->floor = c[0];
    play_state.next_milestone = 1000000;
    p()->jump_state = PLAYER_DROPPING;
    p()->y = 600.0;
    play_pass_rules();
    ASSERT_EQ(p()->death_counter, 9);
    int delay = 0;
    while (p()->shake == 0 && delay < 400) {
      play_pass_rules();
      delay++;
    }
    EXPECT_EQ(delay, c[1]) << "floor " << c[0];
    EXPECT_EQ(p()->shake, 23);
  }
}

// One pass with the player in mid-air (no landing, so the floor stays as set).
static void pass_in_the_air(int floor)
{
  current_player->floor = floor;
  current_player->jump_state = PLAYER_DROPPING;
  current_player->y = 300.0;
  current_player->vy = 0.0;
  play_pass_rules();
}

TEST_F(GameTest, MilestonesOnePerPass)
{
  pass_in_the_air(120);
  EXPECT_EQ(play_state.next_milestone, 100);
  pass_in_the_air(120);
  EXPECT_EQ(play_state.next_milestone, 150);
  for (int i = 0; i < 5; i++)
    pass_in_the_air(120);
  EXPECT_EQ(play_state.next_milestone, 150);

  play_state.next_milestone = 1000;
  pass_in_the_air(1000);
  EXPECT_EQ(play_state.next_milestone, 1500);
  pass_in_the_air(1499);
  EXPECT_EQ(play_state.next_milestone, 1500);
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
    EXPECT_EQ(play_state.keep_playing != 0, wait < 32) << wait;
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
    play_pass_rules();
    ASSERT_EQ(p()->spin_angle, itofix(8 * pass % 256)) << pass;
  }
  EXPECT_EQ(p()->spinning, 1);
  EXPECT_NE(p()->death_counter, 0);
}
