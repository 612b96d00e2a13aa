/*
 * Checks how landings build a combo, when it is paid out as points, and how reward particles and
 * the combo text behave. The combo tests place the player by hand and call update_combo once per
 * pass, so a change of floor between two calls counts as one jump. State lives in the global game,
 * so each call continues from the one before.
 */
#include "game_fixture.h"

TEST(Combo, Ratings)
{
  // The pairs sit on both sides of each step: 6 still rates 0 and 7 rates 1, 199 rates 8 and 200
  // rates 9.
  const int cases[][2] = {{4, 0},   {6, 0},   {7, 1},   {14, 1},  {15, 2},  {24, 2},
                          {25, 3},  {34, 3},  {35, 4},  {49, 4},  {50, 5},  {69, 5},
                          {70, 6},  {99, 6},  {100, 7}, {139, 7}, {140, 8}, {199, 8},
                          {200, 9}, {5000, 9}};
  for (const auto &c : cases)
    EXPECT_EQ(combo_rating(c[0]), c[1]) << c[0];
}

// Stands the player on floor n of the opening layout (lines 432, 352, ... 32) and runs the
// combo step of one pass.
static void stand_on(int n)
{
  game.player.jump_state = PLAYER_STANDING;
  game.player.y = 431.0 - 80.0 * n;
  update_combo(&game);
}

static void wait_standing(int n, int ticks)
{
  for (int i = 0; i < ticks; i++)
    stand_on(n);
}

TEST_F(GameTest, TwoDoubleJumpsScoreSixteen)
{
  stand_on(0);
  stand_on(2);
  EXPECT_EQ(p()->combo_timer, 100);
  wait_standing(2, 50);
  stand_on(4);
  EXPECT_EQ(p()->combo_floors, 4);
  EXPECT_EQ(p()->combo_jumps, 2);
  // The second landing set the timer back to 100, so 99 passes leave 1 and the next one pays 4 * 4
  // = 16.
  wait_standing(4, 99);
  EXPECT_EQ(p()->combo_points, 0) << "the combo still runs";
  stand_on(4);
  EXPECT_EQ(p()->combo_points, 16);
  EXPECT_EQ(p()->best_combo, 4);
  EXPECT_EQ(p()->last_combo, 4);
  EXPECT_EQ(game.combo_text_timer, 80);
  EXPECT_EQ(game.combo_text_rating, 0);
  EXPECT_EQ(p()->floor, 4);
}

TEST_F(GameTest, OneBigJumpScoresNothing)
{
  stand_on(0);
  // Five floors would square to 25, but a combo needs more than one jump to pay.
  stand_on(5);
  wait_standing(5, 150);
  EXPECT_EQ(p()->combo_points, 0);
  EXPECT_EQ(p()->combo_timer, 0);
  EXPECT_EQ(p()->floor, 5);
}

TEST_F(GameTest, OneFloorUpOrAnyFloorDownEndsTheComboOnTheNextPass)
{
  for (int last : {5, 1}) {
    start_game(1234, -1);
    stand_on(0);
    stand_on(2);
    stand_on(4);
    stand_on(last);
    // The landing cuts the timer to 1 instead of paying at once; the following pass pays.
    EXPECT_EQ(p()->combo_timer, 1);
    EXPECT_EQ(p()->combo_points, 0);
    stand_on(last);
    EXPECT_EQ(p()->combo_points, 16) << last;
    EXPECT_EQ(p()->floor, last) << "the floor follows the last landing, also downward";
  }
  // Landing on the same floor lets the combo run on.
  start_game(1234, -1);
  stand_on(0);
  stand_on(2);
  stand_on(2);
  EXPECT_EQ(p()->combo_timer, 99);
}

TEST_F(GameTest, ComboPointsAddSquaresAndBestIsTheLargest)
{
  // Combo runs set by hand: a 10-floor combo, then a 30-floor one, then a 5-floor one.
  for (int floors : {10, 30, 5}) {
    p()->combo_floors = floors;
    p()->combo_jumps = 2;
    // With 1 left on the timer and the player in the air, this single call ends the combo.
    p()->combo_timer = 1;
    p()->jump_state = PLAYER_RISING;
    update_combo(&game);
  }
  EXPECT_EQ(p()->combo_points, 100 + 900 + 25);
  EXPECT_EQ(p()->best_combo, 30);
  EXPECT_EQ(p()->last_combo, 5);
}

static int live_particles()
{
  int n = 0;
  for (const PARTICLE &q : game.particles)
    n += q.life != 0;
  return n;
}

TEST_F(GameTest, RewardParticlesOnlyWithLotsOfEyeCandy)
{
  const int cases[][3] = {{EYE_CANDY_LOTS, 25, 16}, {EYE_CANDY_LOTS, 200, 112},
                          {EYE_CANDY_LOTS, 24, 0},  {EYE_CANDY_SOME, 200, 0},
                          {EYE_CANDY_NONE, 200, 0}};
  for (const auto &c : cases) {
    // Without this, particles from the previous case would be counted again.
    clear_particles(game.particles);
    game_options.eye_candy = c[0];
    combo_reward(&game, c[1]);
    EXPECT_EQ(live_particles(), c[2]) << c[0] << " " << c[1];
  }
  // Fountain particles rise 5 to 9.99 pixels per tick.
  for (const PARTICLE &q : game.particles) {
    if (q.life) {
      EXPECT_LE(q.vy, -5 * 65536);
      EXPECT_GT(q.vy, -10 * 65536);
    }
  }
}

TEST(Particles, FullArrayAndMotion)
{
  PARTICLE *list = game.particles;
  clear_particles(list);
  seed_game_random(&game, 5);
  for (int i = 0; i < MAX_PARTICLES; i++)
    EXPECT_EQ(add_particle(&game, 10, 20), i);
  PARTICLE before = list[0];
  EXPECT_EQ(add_particle(&game, 99, 99), 0) << "the 513th is not created";
  // The first successful add also returns 0, so only the unchanged slot shows that nothing was
  // overwritten.
  EXPECT_EQ(list[0].x, before.x);

  PARTICLE q = {255, 10 * 65536, 20 * 65536, 65536, 0, 3};
  update_particle(&game, &q);
  EXPECT_EQ(q.x, 11 * 65536);
  // The position moves by the old vy of 0 before gravity adds 19661, about 0.3 pixel in 16.16
  // fixed point.
  EXPECT_EQ(q.y, 20 * 65536);
  EXPECT_EQ(q.vy, 19661);
  EXPECT_EQ(q.life, 254);
}

TEST(Combo, TextAnimation)
{
  game.combo_text_timer = 80;
  game.combo_text_scale = 0;
  int scale_at_60 = 0;
  while (game.combo_text_timer) {
    animate_combo_text(&game);
    if (game.combo_text_timer == 60)
      scale_at_60 = game.combo_text_scale;
  }
  // Twenty growing steps reach 65540, just over 1.0 in 16.16; nine shrinking steps later leave
  // 6554.
  EXPECT_EQ(scale_at_60, 20 * 3277);
  EXPECT_EQ(game.combo_text_scale, 20 * 3277 - 9 * 6554);
}
