#include "game_fixture.h"

TEST_F(GameTest, TakeOffSpeedFollowsRunningSpeed)
{
  struct Case {
    double vx, vy;
    int spinning;
  } cases[] = {{0.0, -12.2, 0}, {6.1, -12.2, 0}, {-7.0, -14.0, 0}, {8.0, -16.0, 0},
               {11.0, -22.0, 0}, {-12.5, -25.0, 1}};
  for (const Case &c : cases) {
    reset_player(p());
    p()->vx = c.vx;
    p()->spin_angle = 99;
    EXPECT_TRUE(start_jump(p())) << c.vx;
    EXPECT_EQ(p()->vy, c.vy) << c.vx;
    EXPECT_EQ(p()->spinning, c.spinning) << c.vx;
    EXPECT_EQ(p()->spin_angle, 0);
    EXPECT_EQ(p()->jump_state, PLAYER_RISING);
  }
  for (int state : {PLAYER_RISING, PLAYER_FALLING, PLAYER_DROPPING}) {
    p()->jump_state = state;
    p()->vy = 3.0;
    EXPECT_FALSE(start_jump(p()));
    EXPECT_EQ(p()->vy, 3.0);
    EXPECT_EQ(p()->jump_state, state);
  }
}

TEST_F(GameTest, MovementLimitsWallsAndGravity)
{
  reset_player(p());
  p()->x = 550.0;
  p()->y = 300.0;
  p()->vx = 20.0;
  move_player(p());
  EXPECT_EQ(p()->x, 555.0);
  EXPECT_EQ(p()->vx, -0.9 * 12.2);
  EXPECT_DOUBLE_EQ(p()->vx, -10.98);

  p()->x = 90.0;
  p()->vx = -12.2;
  move_player(p());
  EXPECT_EQ(p()->x, 85.0);
  EXPECT_DOUBLE_EQ(p()->vx, 10.98);

  // Downward speed is capped before the step, upward at 100; y stops at 1000.
  p()->x = 300.0;
  p()->vx = 0.0;
  p()->jump_state = PLAYER_DROPPING;
  p()->vy = 40.0;
  p()->y = 995.0;
  move_player(p());
  EXPECT_EQ(p()->y, 1000.0);
  EXPECT_EQ(p()->vy, 12.2 + 0.8);
  p()->vy = -250.0;
  p()->y = 500.0;
  move_player(p());
  EXPECT_EQ(p()->y, 400.0);

  // A rising player turns to falling once gravity makes vy positive; standing has none.
  p()->jump_state = PLAYER_RISING;
  p()->vy = -1.0;
  move_player(p());
  EXPECT_EQ(p()->jump_state, PLAYER_RISING);
  move_player(p());
  EXPECT_EQ(p()->jump_state, PLAYER_FALLING);
  p()->jump_state = PLAYER_STANDING;
  p()->vy = 0.0;
  move_player(p());
  EXPECT_EQ(p()->vy, 0.0);
}

TEST_F(GameTest, JumpClimbsAboutNinetyNinePixelsAndPeaksAfterSixteenTicks)
{
  reset_player(p());
  p()->y = 400.0;
  ASSERT_TRUE(start_jump(p()));
  double top = p()->y;
  int peak = 0;
  for (int t = 1; t <= 30; t++) {
    move_player(p());
    if (p()->y < top) {
      top = p()->y;
      peak = t;
    }
  }
  EXPECT_EQ(peak, 16);
  EXPECT_NEAR(400.0 - top, 99.2, 0.01);
}

TEST_F(GameTest, SteeringBrakesOnReversalAndLeftWins)
{
  // The game starts with vx 0.001: left brakes it (x0.7) before accelerating.
  hold(CTRL_LEFT | CTRL_RIGHT);
  ASSERT_TRUE(update_player(&game, held));
  EXPECT_EQ(p()->vx, 0.001 * 0.7 - 0.3);

  p()->vx = -2.0;
  hold(CTRL_RIGHT);
  update_player(&game, held);
  EXPECT_EQ(p()->vx, -2.0 * 0.7 + 0.3);

  hold(0);
  update_player(&game, held);
  EXPECT_EQ(p()->vx, (-2.0 * 0.7 + 0.3) * 0.9);
}

// Jump held from the first pass and through landings, pass by pass.
static int jumps_while_holding(int passes)
{
  int jumps = 0;
  int was_standing = -1;
  held = CTRL_JUMP;
  for (int i = 0; i < passes; i++) {
    play_pass(&game, held);
    int standing = game.player.jump_state == PLAYER_STANDING;
    if (was_standing && !standing)
      jumps++;
    was_standing = standing;
  }
  return jumps;
}

TEST_F(GameTest, ReJumpDecidesWhetherAHeldJumpRepeats)
{
  // ReJump off: a jump held since the start is ignored until released once.
  start_game(99, 0);
  EXPECT_EQ(jumps_while_holding(100), 0);
  hold(0);
  passes(1);
  EXPECT_EQ(jumps_while_holding(100), 1);

  // ReJump on: held jump takes off at once and again on the pass after every landing.
  start_game(99, -1);
  EXPECT_GE(jumps_while_holding(100), 3);
}

TEST_F(GameTest, TickEffectsCountDeathAndEdge)
{
  p()->death_counter = 1;
  p()->on_edge = 2;
  p()->edge_timer = 0;
  for (int i = 0; i < 40; i++)
    tick_effects(&game);
  EXPECT_EQ(p()->death_counter, 305);  // +8 while below 300
  EXPECT_EQ(p()->edge_timer, 40);
}
