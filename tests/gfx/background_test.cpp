// The brick wall strip: its random draws, its colours and how it treats foreign colours.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "game/game.h"

#include <gtest/gtest.h>
#include <string.h>

static void strip_rows(unsigned char out[64][640])
{
  for (int y = 0; y < 64; y++)
    memcpy(out[y], background_strip->line[y], 640);
}

class BackgroundStrip : public testing::Test {
protected:
  void SetUp() override { install_fake_play_screen(); }
  void TearDown() override { remove_fake_play_screen(); }
};

TEST_F(BackgroundStrip, DrawsOneRandomNumberPerPixelAndStaysOnTheRamp)
{
  seed_game_random(&game, 4711);
  clear_to_color(back_buffer, 0);
  clear_to_color(data_bitmap(ITEM_BRICK), 24);
  build_background_strip(&game);
  int after = game_random(&game);

  seed_game_random(&game, 4711);
  for (int i = 0; i < 81920; i++)
    game_random(&game);
  EXPECT_EQ(after, game_random(&game));

  int off_ramp = 0, lo = 255, hi = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 640; x++) {
      int c = background_strip->line[y][x];
      off_ramp += c < 16 || c > 31;
      lo = c < lo ? c : lo;
      hi = c > hi ? c : hi;
    }
  EXPECT_EQ(off_ramp, 0);
  // The cosine pulls the middle of the wall eight steps down the ramp, the sides less.
  EXPECT_LT(lo, hi);
  int middle = 0, side = 0;
  for (int y = 0; y < 64; y++) {
    middle += background_strip->line[y][320];
    side += background_strip->line[y][100];
  }
  EXPECT_LT(middle, side - 64);
}

TEST_F(BackgroundStrip, ColoursOffTheRampCountAsMortarTwenty)
{
  static unsigned char with_twenty[64][640], with_foreign[64][640];
  clear_to_color(data_bitmap(ITEM_BRICK), 20);
  clear_to_color(back_buffer, 20);
  seed_game_random(&game, 99);
  build_background_strip(&game);
  strip_rows(with_twenty);

  clear_to_color(data_bitmap(ITEM_BRICK), 200);
  clear_to_color(back_buffer, 3);
  seed_game_random(&game, 99);
  build_background_strip(&game);
  strip_rows(with_foreign);
  EXPECT_EQ(memcmp(with_twenty, with_foreign, sizeof with_twenty), 0);
}

TEST_F(BackgroundStrip, NoiseFollowsTheDrawOrderAndTheBlurWorksInPlace)
{
  // On a wall of colour 31, the columns 315..325 lie at angle 0 where the cosine is exactly
  // 1, so before the blur their pixels are 31 - 8 + (r mod 3) - 1, r being the draw for that
  // pixel in row-by-row order. Rows 0..31 stay unblurred in the work area; strip row 0 is
  // work row 32, blurred from its already blurred left and upper neighbours.
  static int draws[128][640];
  seed_game_random(&game, 31337);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 640; x++)
      draws[y][x] = game_random(&game);
  auto shaded = [](int y, int x) { return 22 + draws[y][x] % 3; };

  clear_to_color(back_buffer, 31);
  clear_to_color(data_bitmap(ITEM_BRICK), 31);
  seed_game_random(&game, 31337);
  build_background_strip(&game);

  for (int y = 0; y < 32; y++)
    for (int x = 315; x <= 325; x++)
      ASSERT_EQ(getpixel(back_buffer, x, y), shaded(y, x)) << x << "," << y;

  for (int y = 32; y <= 33; y++)
    for (int x = 317; x <= 323; x++) {
      auto blurred = [&](int yy, int xx) { return (int)background_strip->line[yy - 32][xx]; };
      int above = y == 32 ? shaded(31, x - 1) + shaded(31, x) + shaded(31, x + 1)
                          : blurred(y - 1, x - 1) + blurred(y - 1, x) + blurred(y - 1, x + 1);
      int sum = 2 * shaded(y, x) + above + blurred(y, x - 1) + shaded(y, x + 1) +
                shaded(y + 1, x - 1) + shaded(y + 1, x) + shaded(y + 1, x + 1);
      EXPECT_EQ(blurred(y, x), sum / 10) << x << "," << y;
    }
}
