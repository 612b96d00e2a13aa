// The window's scale and the nearest-neighbour copy that shows the 640x480 picture on it.
#include "gfx/gfx.h"

#include <gtest/gtest.h>

TEST(WindowScale, AutomaticPicksTheLargestWindowThatFitsAndASettingIsObeyed)
{
  const struct {
    int setting, w, h, expected;
  } cases[] = {
      {SCALE_AUTOMATIC, 1920, 1080, 2},  // 1280x960 fits, 1920x1440 does not
      {SCALE_AUTOMATIC, 3840, 2160, 4},
      {SCALE_AUTOMATIC, 2560, 1440, 3},
      {SCALE_AUTOMATIC, 1280, 959, 1},   // one row short of 2x
      {SCALE_AUTOMATIC, 1279, 1024, 1},
      {SCALE_AUTOMATIC, 800, 600, 1},
      {SCALE_AUTOMATIC, 640, 480, 1},
      {SCALE_AUTOMATIC, 320, 200, 1},    // never below 1
      {SCALE_AUTOMATIC, 7680, 4320, 4},  // never above 4
      {1, 1920, 1080, 1},
      {3, 1920, 1080, 3},                // the player's choice even where it does not fit
      {4, 800, 600, 4},
  };
  for (const auto &c : cases)
    EXPECT_EQ(choose_scale(c.setting, c.w, c.h), c.expected)
        << "setting " << c.setting << " on " << c.w << "x" << c.h;
}

TEST(WindowScale, FullScreenUsesTheLargestWholeNumberOfTheDesktop)
{
  const struct {
    int w, h, expected;
  } cases[] = {
      {1920, 1080, 2}, {1920, 1200, 2}, {2560, 1440, 3}, {3840, 2160, 4},
      {7680, 4320, 9}, {1024, 768, 1},  {640, 480, 1},   {600, 400, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(full_screen_scale(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(WindowScale, EveryGamePixelBecomesABlockAndOnlyTheAskedRowsAreDrawn)
{
  BITMAP *src = create_bitmap(640, 480);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      putpixel(src, x, y, (x * 7 + y * 13) % 251 + 1);
  for (int s = 1; s <= 4; s++) {
    SCOPED_TRACE(s);
    const int ox = 5, oy = 3;
    BITMAP *dest = create_bitmap(640 * s + 2 * ox, 480 * s + 2 * oy);
    clear_to_color(dest, 0);
    scale_picture(src, dest, s, ox, oy, 0, 479);
    int wrong = 0;
    for (int y = 0; y < dest->h; y++)
      for (int x = 0; x < dest->w; x++) {
        int inside = x >= ox && y >= oy && x < ox + 640 * s && y < oy + 480 * s;
        int want = inside ? getpixel(src, (x - ox) / s, (y - oy) / s) : 0;
        wrong += getpixel(dest, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);

    // Rows 100..101 only: the rest of the destination keeps what it had.
    clear_to_color(dest, 0);
    scale_picture(src, dest, s, ox, oy, 100, 101);
    EXPECT_EQ(getpixel(dest, ox, oy + 100 * s - 1), 0);
    EXPECT_EQ(getpixel(dest, ox, oy + 100 * s), getpixel(src, 0, 100));
    EXPECT_EQ(getpixel(dest, ox + 640 * s - 1, oy + 102 * s - 1), getpixel(src, 639, 101));
    EXPECT_EQ(getpixel(dest, ox, oy + 102 * s), 0);
    destroy_bitmap(dest);
  }
  destroy_bitmap(src);
}
