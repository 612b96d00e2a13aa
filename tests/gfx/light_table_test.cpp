// The light table built from the game's own palette: darkening keeps each colour's hue (no
// grey turning green, no sky turning red), never lands on a colour a character recolours
// or the cycling range, and level 255 changes nothing.
#include "gfx/gfx.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// Every entry searched in index order, as the table was first built: the pruned search must
// give the same table, ties (a palette with repeated colours) going to the lowest index.
static void whole_palette_search(COLOR_MAP *table, const RGB *pal)
{
  auto shade = [](float r, float g, float b, float out[3]) {
    out[0] = 0.299f * r + 0.587f * g + 0.114f * b;
    out[1] = 0.564f * (b - out[0]);
    out[2] = 0.713f * (r - out[0]);
  };
  float shades[256][3];
  for (int i = 0; i < 256; i++)
    shade(pal[i].r, pal[i].g, pal[i].b, shades[i]);
  for (int level = 0; level < 256; level++)
    for (int c = 0; c < 256; c++) {
      if (level == 255) {
        table->data[level][c] = (unsigned char)c;
        continue;
      }
      float k = level / 255.0f, want[3];
      shade(pal[c].r * k, pal[c].g * k, pal[c].b * k, want);
      float len = sqrtf(want[1] * want[1] + want[2] * want[2]);
      float ub = len > 0.01f ? want[1] / len : 0.0f, ur = len > 0.01f ? want[2] / len : 0.0f;
      int best = 0;
      float best_d = 1e30f;
      for (int i = 0; i < 256; i++) {
        if (!light_table_may_use(i))
          continue;
        float dy = shades[i][0] - want[0], db = shades[i][1] - want[1], dr = shades[i][2] - want[2];
        float along = db * ub + dr * ur, across = len > 0.01f ? db * ur - dr * ub : 0.0f;
        float chroma2 = len > 0.01f ? 2.0f * along * along + 24.0f * across * across : 4.0f * (db * db + dr * dr);
        float d = dy * dy + chroma2;
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      table->data[level][c] = (unsigned char)best;
    }
}

TEST_F(LightTable, TheSearchFindsWhatASearchOfTheWholePaletteFinds)
{
  PALETTE repeated, few_greys;
  srand(7);
  for (int i = 0; i < 256; i++) {
    // Sixteen colours over and over: every darkened shade has many equally near entries.
    int k = (i * 7) % 16;
    repeated[i] = { (unsigned char)(k * 4), (unsigned char)(63 - k * 4), (unsigned char)(k * 2), 0 };
    unsigned char g = (unsigned char)(rand() % 4 * 21);
    few_greys[i] = { g, g, g, 0 };
  }
  PALETTE random_colours;
  for (int i = 0; i < 256; i++)
    random_colours[i] = { (unsigned char)(rand() % 64), (unsigned char)(rand() % 64),
                          (unsigned char)(rand() % 64), 0 };
  const RGB *palettes[] = { pal, repeated, few_greys, random_colours };
  static COLOR_MAP fast, whole;
  for (const RGB *p : palettes) {
    build_light_table(&fast, p, nullptr);
    whole_palette_search(&whole, p);
    for (int level = 0; level < 256; level++)
      for (int c = 0; c < 256; c++)
        ASSERT_EQ(fast.data[level][c], whole.data[level][c])
            << "palette " << (p == pal ? "of the game" : "made up") << ", level " << level
            << ", colour " << c;
  }
}
