#include "game_fixture.h"

TEST(Segments, CrossingTouchingParallelCollinear)
{
  struct Case {
    int x1, y1, x2, y2, x3, y3, x4, y4;
    int meets, ix, iy;
  } cases[] = {
    {0, 10, 100, 10, 50, 0, 50, 20, 1, 50, 10},   // crossing
    {0, 10, 100, 10, 50, 10, 50, 20, 1, 50, 10},  // path starts on the line
    {0, 10, 100, 10, 50, 0, 50, 10, 1, 50, 10},   // path ends on the line
    {0, 10, 100, 10, 50, 0, 50, 9, 0, 0, 0},      // stops one pixel short
    {0, 10, 100, 10, 101, 0, 101, 20, 0, 0, 0},   // past the end of the line
    {0, 10, 100, 10, 0, 11, 100, 11, 0, 0, 0},    // parallel
    {0, 10, 100, 10, 5, 0, 25, 20, 1, 15, 10},    // diagonal
  };
  for (const Case &c : cases) {
    int ix = -1, iy = -1;
    EXPECT_EQ(segments_intersect(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, c.x4, c.y4, &ix, &iy),
              c.meets) << c.x3 << "," << c.y3;
    if (c.meets) {
      EXPECT_EQ(ix, c.ix);
      EXPECT_EQ(iy, c.iy);
    }
  }
  // Collinear segments meet, but far off screen, where landing ignores them.
  int ix = 0, iy = 0;
  EXPECT_EQ(segments_intersect(0, 10, 100, 10, 20, 10, 30, 10, &ix, &iy), 1);
  EXPECT_TRUE(ix < -10000 || ix > 10000);
}

// Floor 1 of the opening layout: line 352, and a point in its middle.
static int floor1_middle(int *left_px, int *right_px)
{
  int line = NO_FLOOR_LINE;
  find_floor(&game.floor_field, 351, &line, left_px, right_px);
  EXPECT_EQ(line, 352);
  return (*left_px + *right_px) / 2;
}

TEST_F(GameTest, FallAtTheSpeedLimitLandsExactlyOnTheLine)
{
  int l, r;
  int mid = floor1_middle(&l, &r);
  p()->jump_state = PLAYER_FALLING;
  p()->spinning = 1;
  p()->x = mid + 0.75;
  p()->y = 345.0 + 12.2;
  p()->vy = 13.0;
  land_player(&game, mid, 345);
  EXPECT_EQ(p()->jump_state, PLAYER_STANDING);
  EXPECT_EQ(p()->y, 351.0);
  EXPECT_EQ(p()->x, (double)mid);
  EXPECT_EQ(p()->vy, 0.0);
  EXPECT_EQ(p()->spinning, 0);
  EXPECT_EQ(p()->on_edge, 0);

  // Only the right foot crossing: the player is put 11 pixels left of its crossing.
  p()->jump_state = PLAYER_DROPPING;
  p()->x = l - 5;
  p()->y = 356.0;
  land_player(&game, l - 5, 344);
  EXPECT_EQ(p()->jump_state, PLAYER_STANDING);
  EXPECT_EQ(p()->on_edge, 2);
  EXPECT_EQ(p()->x, (double)(l - 5));
  EXPECT_EQ(p()->y, 351.0);
}

TEST_F(GameTest, RisingFeetPassUpThroughFloors)
{
  int l, r;
  int mid = floor1_middle(&l, &r);
  p()->jump_state = PLAYER_RISING;
  p()->x = mid;
  p()->y = 340.0;
  land_player(&game, mid, 360);
  EXPECT_EQ(p()->jump_state, PLAYER_RISING);
  EXPECT_EQ(p()->y, 340.0);
}

TEST_F(GameTest, WalkingOffAnEdge)
{
  int l, r;
  floor1_middle(&l, &r);
  p()->jump_state = PLAYER_STANDING;
  p()->y = 351.0;
  // Right foot over the floor only: teetering.
  p()->x = l - 5;
  land_player(&game, l - 5, 351);
  EXPECT_EQ(p()->on_edge, 2);
  EXPECT_EQ(p()->jump_state, PLAYER_STANDING);
  // Both feet past the end: dropping, edge cleared.
  p()->x = l - 20;
  land_player(&game, l - 20, 351);
  EXPECT_EQ(p()->jump_state, PLAYER_DROPPING);
  EXPECT_EQ(p()->on_edge, 0);
  // No floor here or before: on_edge keeps its value.
  p()->on_edge = 1;
  p()->y = 400.0;
  land_player(&game, l - 20, 395);
  EXPECT_EQ(p()->on_edge, 1);
  EXPECT_EQ(p()->jump_state, PLAYER_DROPPING);
}

// The head check as the pass runs it: y lowered by 64 and raised again.
static void check_head(int prev_x, int prev_y)
{
  game.player.y -= 64;
  bump_head(&game, prev_x, prev_y - 64);
  game.player.y += 64;
}

TEST_F(GameTest, HeadBumpsUnderOrdinaryFloorsOnly)
{
  int l, r;
  int mid = floor1_middle(&l, &r);
  p()->jump_state = PLAYER_RISING;
  p()->vy = -9.0;
  p()->x = mid;
  p()->y = 400.0;  // head moves from 356 up to 336, through line 352
  check_head(mid, 420);
  EXPECT_EQ(p()->jump_state, PLAYER_FALLING);
  EXPECT_EQ(p()->vy, 0.0);
  EXPECT_EQ(p()->y, 351.0 + 64.0);

  // The ground floor is full width: the head passes it.
  p()->jump_state = PLAYER_RISING;
  p()->vy = -9.0;
  p()->y = 480.0;  // head from 436 to 416 through line 432
  check_head(mid, 500);
  EXPECT_EQ(p()->jump_state, PLAYER_RISING);
  EXPECT_EQ(p()->y, 480.0);
}
