// The light table built from the game's own palette: darkening keeps each colour's hue (no
// grey turning green, no sky turning red), never lands on a colour a character recolours
// or the cycling range, and level 255 changes nothing.
#include "gfx/gfx.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

static const std::string run_dir = VANTREL_RUN_DIR;

// Chroma of a colour (8-bit components): its direction is the hue, its length the colourfulness.
struct CHROMA {
  double cb, cr;
  double length() const { return std::hypot(cb, cr); }
};

static CHROMA chroma(double r, double g, double b)
{
  double y = 0.299 * r + 0.587 * g + 0.114 * b;
  return { 0.564 * (b - y), 0.713 * (r - y) };
}

static CHROMA chroma_of(const RGB &c, double k = 1.0)
{
  return chroma(c.r * 4.047 * k, c.g * 4.047 * k, c.b * 4.047 * k);
}

static double hue_distance_degrees(CHROMA a, CHROMA b)
{
  double d = std::fabs(std::atan2(a.cr, a.cb) - std::atan2(b.cr, b.cb)) * 180.0 / M_PI;
  return d > 180.0 ? 360.0 - d : d;
}

class LightTable : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    packfile_password(VANTREL_TEST_DATA_PASSWORD);
    DATAFILE *data = load_datafile_object((run_dir + "/data/data.dat").c_str(), "ITEM00");
    packfile_password(nullptr);
    ASSERT_NE(data, nullptr);
    memcpy(pal, data->dat, sizeof(PALETTE));
    unload_datafile_object(data);
    pal[0].r = pal[0].g = pal[0].b = 0;  // as the game does after loading
    build_light_table(&table, pal, nullptr);
  }
  static PALETTE pal;
  static COLOR_MAP table;
};
PALETTE LightTable::pal;
COLOR_MAP LightTable::table;

TEST_F(LightTable, FullLevelKeepsEveryColourAndNoLevelUsesTheCharactersOrCyclingColours)
{
  for (int c = 0; c < 256; c++)
    EXPECT_EQ(table.data[255][c], c);
  int strays = 0;
  for (int level = 0; level < 255; level++)
    for (int c = 0; c < 256; c++)
      strays += !light_table_may_use(table.data[level][c]);
  EXPECT_EQ(strays, 0);
  EXPECT_FALSE(light_table_may_use(192));
  EXPECT_FALSE(light_table_may_use(223));
  EXPECT_FALSE(light_table_may_use(230));
  EXPECT_FALSE(light_table_may_use(255));
  EXPECT_TRUE(light_table_may_use(191));
  EXPECT_TRUE(light_table_may_use(240));
}

// Every interface colour at the levels the game darkens with (dialogs 80, the title's edge
// 100 to 200, the key-redefinition bands 155 to 200): a coloured one stays within a small
// hue distance, a grey one stays grey, and nothing gets brighter.
TEST_F(LightTable, DarkeningKeepsHue)
{
  const double max_hue_degrees = 30.0, grey = 6.0;
  for (int level : { 80, 100, 150, 155, 175, 200 })
    for (int c = 1; c < 256; c++) {
      if (!light_table_may_use(c))
        continue;
      const RGB &in = pal[c], &out = pal[table.data[level][c]];
      CHROMA want = chroma_of(in, level / 255.0), got = chroma_of(out);
      SCOPED_TRACE("colour " + std::to_string(c) + " at level " + std::to_string(level));
      if (want.length() < grey) {
        EXPECT_LT(got.length(), 2 * grey);
      } else if (got.length() >= grey) {
        EXPECT_LE(hue_distance_degrees(want, got), max_hue_degrees);
      }
      EXPECT_LE(out.r + out.g + out.b, in.r + in.g + in.b);
    }
}
