/*
 * Pins down the two random sources held in a GAME with fixed sequences, repeatability and range,
 * then calls the timer handlers directly and checks the counters they change. The random tests
 * share one static game, so each seeds it before drawing and does not depend on which ran earlier.
 */
#include "game/game.h"

#include <gtest/gtest.h>

// The game whose random sources these tests draw from.
static GAME rg;

TEST(CrtRandom, MatchesTheMicrosoftSequence)
{
  crt::srand(&rg, 1);
  const int expected[] = { 41, 18467, 6334, 26500, 19169 };
  for (int e : expected)
    EXPECT_EQ(crt::rand(&rg), e);
  // Reseeding starts the sequence over; large seeds wrap in 32 bits.
  crt::srand(&rg, 1);
  EXPECT_EQ(crt::rand(&rg), 41);
  // With the largest seed only the range is checked: 0 to 32767, the limits of Microsoft's rand.
  crt::srand(&rg, 0xFFFFFFFFu);
  int v = crt::rand(&rg);
  EXPECT_GE(v, 0);
  EXPECT_LE(v, 32767);
}

TEST(GameRandom, KnownValuesAndPurity)
{
  seed_game_random(&rg, 1);
  EXPECT_EQ(game_random(&rg), 28143);
  EXPECT_EQ(game_random(&rg), 2839);
  EXPECT_EQ(game_random(&rg), 60346);

  seed_game_random(&rg, 77);
  int a[50];
  for (int &v : a)
    v = game_random(&rg);
  seed_game_random(&rg, 77);
  for (int v : a)
    EXPECT_EQ(game_random(&rg), v);
}

TEST(GameRandom, ZeroStateStaysZeroAndRangeExcludes65535)
{
  seed_game_random(&rg, 0);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(game_random(&rg), 0);
  // Four seeds give 80000 draws; ASSERT leaves the test at the first value out of range.
  for (int seed : { 1, 2366, 102391, 12345 }) {
    seed_game_random(&rg, seed);
    for (int i = 0; i < 20000; i++) {
      int v = game_random(&rg);
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 65534);
    }
  }
}

TEST(TickTimers, SecondTimerRollsCountersOver)
{
  frames_this_second = 37;
  ticks_this_second = 50;
  on_second_timer();
  EXPECT_EQ(frames_last_second, 37);
  EXPECT_EQ(ticks_last_second, 50);
  EXPECT_EQ(frames_this_second, 0);
  EXPECT_EQ(ticks_this_second, 0);
  tick_counter = 0;
  on_tick_timer();
  on_tick_timer();
  EXPECT_EQ(tick_counter, 2);
}
