// The lettering of the generated content, measured in the data file the game loads: every
// glyph of the three fonts keeps the parts and pixels that the DejaVu source has at the
// same size (a lowercase i keeps its dot), and every text a player must read, in the fonts
// and inside the pictures, is at least 8 pixels high at 1x.
#include <allegro.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "font_sources.h"

static const std::string run_dir = VANTREL_RUN_DIR;
static const int MIN_TEXT_HEIGHT = 8;

struct MASK {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && px[(size_t)y * w + x]; }
};

// Sizes of the 8-connected groups of set pixels: their heights, one per group.
static std::vector<int> group_heights(const MASK &m)
{
  std::vector<int> heights;
  std::vector<uint8_t> seen(m.px.size(), 0);
  std::vector<int> stack;
  for (int i = 0; i < m.w * m.h; i++) {
    if (!m.px[i] || seen[i])
      continue;
    int top = m.h, bottom = -1;
    seen[i] = 1;
    stack.push_back(i);
    while (!stack.empty()) {
      int at = stack.back();
      stack.pop_back();
      int x = at % m.w, y = at / m.w;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
          if (m.at(x + dx, y + dy) && !seen[(size_t)(y + dy) * m.w + x + dx]) {
            seen[(size_t)(y + dy) * m.w + x + dx] = 1;
            stack.push_back((y + dy) * m.w + x + dx);
          }
    }
    heights.push_back(bottom - top + 1);
  }
  return heights;
}

// The pixels of a bitmap region that hold one colour (or, with colour -1, the letters of a
// colour font: neither empty nor the ink of outline and shadow).
static MASK mask_of(BITMAP *b, int x0, int y0, int w, int h, int colour)
{
  MASK m;
  m.w = w;
  m.h = h;
  m.px.assign((size_t)w * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int c = getpixel(b, x0 + x, y0 + y);
      m.px[(size_t)y * w + x] = colour >= 0 ? c == colour : (c > 1);
    }
  return m;
}

class Lettering : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    packfile_password(VANTREL_TEST_DATA_PASSWORD);
    data = load_datafile((run_dir + "/data/data.dat").c_str());
    packfile_password(nullptr);
  }
  static void TearDownTestSuite()
  {
    if (data)
      unload_datafile(data);
    data = nullptr;
  }
  // One character of a data-file font as drawn by Allegro.
  static MASK glyph(FONT *f, int c)
  {
    char s[2] = { (char)c, 0 };
    int w = text_length(f, s) + 4, h = text_height(f) + 4;
    BITMAP *b = create_bitmap_ex(8, w, h);
    clear_to_color(b, 0);
    bool colour = is_color_font(f);
    textout_ex(b, f, s, 0, 0, colour ? -1 : 15, -1);
    MASK m = mask_of(b, 0, 0, w, h, colour ? -1 : 15);
    destroy_bitmap(b);
    return m;
  }
  static DATAFILE *data;
};
DATAFILE *Lettering::data = nullptr;

// The source rendering: the outline without hinting, grey, cut at `threshold` coverage.
// At the font's own size and three quarters coverage it shows the pixels a glyph must
// show too; four times as large and at half coverage, how many parts the letter has.
static MASK source_glyph(FT_Face face, int c, int threshold)
{
  MASK m;
  if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
    return m;
  const FT_Bitmap &b = face->glyph->bitmap;
  m.w = (int)b.width;
  m.h = (int)b.rows;
  m.px.assign((size_t)m.w * m.h, 0);
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++)
      m.px[(size_t)y * m.w + x] = b.buffer[y * b.pitch + x] >= threshold;
  return m;
}

// Source pixels with no glyph pixel within one pixel of them, at the placement of the
// source over the glyph that leaves fewest such pixels (hinting may move a stem by one).
static int missing_pixels(const MASK &source, const MASK &ours)
{
  int best = source.w * source.h + 1;
  for (int oy = -source.h; oy <= ours.h; oy++)
    for (int ox = -source.w; ox <= ours.w; ox++) {
      int missing = 0;
      for (int y = 0; y < source.h && missing < best; y++)
        for (int x = 0; x < source.w; x++) {
          if (!source.at(x, y))
            continue;
          bool near = false;
          for (int dy = -1; dy <= 1 && !near; dy++)
            for (int dx = -1; dx <= 1 && !near; dx++)
              near = ours.at(ox + x + dx, oy + y + dy);
          missing += !near;
        }
      best = std::min(best, missing);
    }
  return best;
}

TEST_F(Lettering, GlyphsKeepThePartsAndPixelsOfTheirSourceFont)
{
  ASSERT_NE(data, nullptr);
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  for (const FONT_SOURCE &src : font_sources) {
    FT_Face face, large;
    std::string path = std::string(VANTREL_DEJAVU_DIR) + "/" + src.file;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0) << path;
    ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &large), 0) << path;
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)src.pixel_size);
    FT_Set_Pixel_Sizes(large, 0, (FT_UInt)(4 * src.pixel_size));
    FONT *f = (FONT *)data[src.item].dat;
    for (int c = 33; c <= 126; c++) {
      if (std::string(src.drawn).find((char)c) != std::string::npos)
        continue;
      MASK want = source_glyph(face, c, 192), have = glyph(f, c);
      size_t want_parts = group_heights(source_glyph(large, c, 128)).size();
      size_t have_parts = group_heights(have).size();
      EXPECT_GE(have_parts, want_parts) << "font " << src.item << " '" << (char)c << "' lost a part (a dot?)";
      EXPECT_EQ(missing_pixels(want, have), 0) << "font " << src.item << " '" << (char)c << "'";
    }
    FT_Done_Face(large);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
}

TEST_F(Lettering, FontsAreReadableSize)
{
  ASSERT_NE(data, nullptr);
  for (const FONT_SOURCE &src : font_sources) {
    FONT *f = (FONT *)data[src.item].dat;
    for (int c : { 'H', 'E', '8' }) {
      std::vector<int> parts = group_heights(glyph(f, c));
      ASSERT_EQ(parts.size(), 1u) << "font " << src.item << " '" << (char)c << "'";
      EXPECT_GE(parts[0], MIN_TEXT_HEIGHT) << "font " << src.item << " '" << (char)c << "'";
    }
  }
}

// The small print inside the pictures: each region holds text in one colour, whose
// tallest letters (capitals and ascenders; a group of that colour's pixels) must be 8
// pixels high or more.
TEST_F(Lettering, TextInsidePicturesIsReadableSize)
{
  ASSERT_NE(data, nullptr);
  struct REGION {
    int item, x, y, w, h, colour;
    const char *what;
  } regions[] = {
    { 9, 0, 0, 38, 16, 78, "COMBO on the combo bar" },
    { 52, 0, 0, 268, 18, 15, "highscore column heads" },
    { 50, 0, 178, 320, 18, 142, "initials hint" },
    { 46, 0, 64, 380, 32, 15, "game-over hint" },
    { 2, 0, 0, 84, 64, 78, "browser: keys" },
    { 2, 0, 0, 84, 64, 15, "browser: what the keys do" },
    { 57, 0, 120, 84, 26, 78, "browser: REPLAYS" },
    { 80, 0, 0, 84, 13, 15, "sort keys" },
    { 80, 0, 13, 84, 27, 62, "sort cells" },
    { 81, 1, 1, 30, 10, 1, "sort highlight" },
    { 84, 1, 1, 30, 10, 1, "sort highlight" },
    { 95, 0, 0, 90, 14, 46, "replay panel title" },
    { 3, 3, 22, 29, 10, 15, "NO" },
    { 4, 3, 22, 29, 10, 15, "YES" },
    { 54, 20, 100, 600, 330, 15, "instructions" },
    { 54, 0, 440, 640, 30, 227, "instructions: way back" },
  };
  for (const REGION &r : regions) {
    BITMAP *b = (BITMAP *)data[r.item].dat;
    ASSERT_LE(r.x + r.w, b->w) << r.what;
    ASSERT_LE(r.y + r.h, b->h) << r.what;
    std::vector<int> letters = group_heights(mask_of(b, r.x, r.y, r.w, r.h, r.colour));
    ASSERT_GT(letters.size(), 1u) << r.what << " (item " << r.item << "): no text in colour " << r.colour;
    EXPECT_GE(*std::max_element(letters.begin(), letters.end()), MIN_TEXT_HEIGHT) << r.what << " (item " << r.item << ")";
  }
}
