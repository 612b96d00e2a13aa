// The window's scale and the nearest-neighbour copy that shows the 640x480 picture on it.
#include "gfx/gfx.h"

#include <gtest/gtest.h>

#include <vector>

// Checks the arithmetic that fits the 640x480 picture to a screen, then the copy that draws it.
// Tables of room sizes cover the whole-number scales and the fitted size, sharp_bilinear_axis is
// checked along one axis at a time, and scale_picture is compared pixel by pixel with a plain
// division of the coordinates. The copy is tested on an 8-bit source with and without a colour
// table.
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

// The smaller of the two whole quotients decides, and the limit of 4 for windows does not apply:
// 7680x4320 gives 12 across and 9 down, so 9. A desktop smaller than the picture still gets 1.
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

TEST(WindowScale, FitTakesTheLargestPictureWhereNoWholeScaleOfTwoFits)
{
  const struct {
    // A fitted picture keeps the 4:3 shape and drops fractions: a height of 800 allows 800 * 640 /
    // 480 = 1066.67, so the width is 1066.
    int setting, room_w, room_h, w, h;
  } cases[] = {
      {SCALE_AUTOMATIC, 1280, 800, 1066, 800}, // a handheld: 2x does not fit
      {SCALE_AUTOMATIC, 1920, 1080, 1280, 960}, // 2x fits: whole scales stay
      {SCALE_AUTOMATIC, 800, 600, 800, 600},
      {SCALE_AUTOMATIC, 640, 480, 640, 480},
      {SCALE_AUTOMATIC, 320, 200, 640, 480},    // never below 640x480
      {SCALE_FIT, 1920, 1080, 1440, 1080},
      {SCALE_FIT, 1024, 1024, 1024, 768},      // limited by the width
      {SCALE_FIT, 600, 400, 640, 480},
      {1, 1280, 800, 640, 480},                // a whole scale set is obeyed
      {2, 1280, 800, 1280, 960},
  };
  for (const auto &c : cases) {
    // Starts at 0, a size no row expects, so an output left unwritten fails.
    int w = 0, h = 0;
    choose_picture_size(c.setting, c.room_w, c.room_h, &w, &h);
    EXPECT_EQ(w, c.w) << c.setting << " in " << c.room_w << "x" << c.room_h;
    EXPECT_EQ(h, c.h) << c.setting << " in " << c.room_w << "x" << c.room_h;
  }
}

// Sharp bilinear: every game pixel is covered, in order, and where two meet at most one
// screen pixel mixes them; all the others show one game pixel alone.
TEST(WindowScale, SharpBilinearBlendsOnlyOneScreenPixelAtEachEdge)
{
  // Pairs of game pixels and screen pixels along one axis. The ratios lie below 2 (1066 / 640 is
  // about 1.67), above 2 (1440 / 640 is 2.25) and barely above 1.
  const int sizes[][2] = {{640, 1066}, {480, 800}, {640, 1440}, {480, 1080}, {640, 700}};
  for (const auto &size : sizes) {
    int n = size[0], m = size[1];
    std::vector<int> first((size_t)m), second((size_t)m), weight((size_t)m);
    sharp_bilinear_axis(n, m, first.data(), second.data(), weight.data());
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(second[(size_t)m - 1], n - 1);
    std::vector<int> mixed((size_t)n, 0), alone((size_t)n, 0);
    for (int i = 0; i < m; i++) {
      // A screen pixel may mix a game pixel only with itself or its right-hand neighbour.
      ASSERT_TRUE(second[i] == first[i] || second[i] == first[i] + 1) << i;
      ASSERT_GE(weight[i], 0);
      ASSERT_LE(weight[i], 256);
      if (i > 0) {
        ASSERT_GE(first[i], first[i - 1]) << i;
      }
      // Counted under the left pixel of the edge. A weight of 0 shows the first pixel alone, so it
      // does not count as mixed.
      if (second[i] != first[i] && weight[i] > 0)
        mixed[(size_t)first[i]]++;
      else
        alone[(size_t)(weight[i] > 0 ? second[i] : first[i])]++;
    }
    for (int p = 0; p < n; p++) {
      EXPECT_LE(mixed[(size_t)p], 1) << "edge after game pixel " << p << " of " << n << " -> " << m;
      // Only from a scale of 2 up does each game pixel have room for a screen pixel of its own
      // beside a mixed one. So 640 to 1440 demands one, while 640 to 1066 does not.
      EXPECT_GE(alone[(size_t)p], m >= 2 * n ? 1 : 0) << "game pixel " << p << " of " << n << " -> " << m;
    }
  }
}

TEST(WindowScale, EveryGamePixelBecomesABlockAndOnlyTheAskedRowsAreDrawn)
{
  BITMAP *src = create_bitmap(640, 480);
  // The values run from 1 to 251, so 0 in the destination can only mean a pixel that was not
  // drawn.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      putpixel(src, x, y, (x * 7 + y * 13) % 251 + 1);
  for (int s = 1; s <= 4; s++) {
    SCOPED_TRACE(s);
    const int ox = 5, oy = 3;
    BITMAP *dest = create_bitmap(640 * s + 2 * ox, 480 * s + 2 * oy);
    clear_to_color(dest, 0);
    scale_picture(src, dest, s, ox, oy, 0, 0, 639, 479, nullptr);
    int wrong = 0;
    for (int y = 0; y < dest->h; y++)
      for (int x = 0; x < dest->w; x++) {
        int inside = x >= ox && y >= oy && x < ox + 640 * s && y < oy + 480 * s;
        // The inside test comes first, because in the border the division would give coordinates
        // that do not belong to the picture.
        int want = inside ? getpixel(src, (x - ox) / s, (y - oy) / s) : 0;
        wrong += getpixel(dest, x, y) != want;
      }
    EXPECT_EQ(wrong, 0);

    // Columns 10..20 of rows 100..101 only: the rest of the destination keeps what it had.
    clear_to_color(dest, 0);
    // Both ends of the range are included. At scale 2 the block covers columns ox + 20 to ox + 41
    // and rows oy + 200 to oy + 203, and the checks below probe its corners and the pixels just
    // outside.
    scale_picture(src, dest, s, ox, oy, 10, 100, 20, 101, nullptr);
    EXPECT_EQ(getpixel(dest, ox + 10 * s, oy + 100 * s - 1), 0);
    EXPECT_EQ(getpixel(dest, ox + 10 * s - 1, oy + 100 * s), 0);
    EXPECT_EQ(getpixel(dest, ox + 10 * s, oy + 100 * s), getpixel(src, 10, 100));
    EXPECT_EQ(getpixel(dest, ox + 21 * s - 1, oy + 102 * s - 1), getpixel(src, 20, 101));
    EXPECT_EQ(getpixel(dest, ox + 21 * s, oy + 102 * s - 1), 0);
    EXPECT_EQ(getpixel(dest, ox + 10 * s, oy + 102 * s), 0);
    destroy_bitmap(dest);
  }
  destroy_bitmap(src);
}

TEST(WindowScale, A32BitDisplayGetsEachIndexAsItsColour)
{
  BITMAP *src = create_bitmap_ex(8, 640, 480);
  // Uses all 256 values, index 0 among them, which must be translated like the others.
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      putpixel(src, x, y, (x * 7 + y * 13) % 256);
  uint32_t colours[256];
  // The top byte falls as the grey rises, so every entry is distinct and none is 0, the border's
  // value: index 0 becomes 0xFF000000 and index 255 becomes 0x00FFFFFF.
  for (int i = 0; i < 256; i++)
    colours[i] = 0x01000000u * (uint32_t)(255 - i) + 0x10101u * (uint32_t)i;
  for (int s = 1; s <= 3; s++) {
    SCOPED_TRACE(s);
    BITMAP *dest = create_bitmap_ex(32, 640 * s + 2, 480 * s + 1);
    clear_to_color(dest, 0);
    scale_picture(src, dest, s, 1, 1, 0, 0, 639, 479, colours);
    int wrong = 0;
    for (int y = 0; y < dest->h; y++)
      for (int x = 0; x < dest->w; x++) {
        // No lower limit on y is needed: the destination has one spare row above the picture and
        // none below.
        int inside = x >= 1 && y >= 1 && x < 1 + 640 * s;
        uint32_t want = inside ? colours[getpixel(src, (x - 1) / s, (y - 1) / s)] : 0;
        // Compares all 32 bits, so a wrong top byte counts as an error too.
        wrong += ((uint32_t *)dest->line[y])[x] != want;
      }
    EXPECT_EQ(wrong, 0);
    destroy_bitmap(dest);
  }
  destroy_bitmap(src);
}
