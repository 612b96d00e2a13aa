// Fonts: printable ASCII rasterised from a free TrueType font without anti-aliasing (so
// every pixel is a palette index and the text stays crisp at 640x480), a few special
// glyphs drawn as pixel art, and the colour styling of the two colour fonts.
#include "draw.h"
#include "font_sources.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// 8-connected groups of set pixels in a w x h mask: a dot over its stem counts as its own.
static int ink_groups(std::vector<uint8_t> m, int w, int h)
{
  int groups = 0;
  std::vector<int> stack;
  for (int i = 0; i < w * h; i++) {
    if (!m[i])
      continue;
    groups++;
    m[i] = 0;
    stack.push_back(i);
    while (!stack.empty()) {
      int at = stack.back();
      stack.pop_back();
      int x = at % w, y = at / w;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < w && ny < h && m[(size_t)ny * w + nx]) {
            m[(size_t)ny * w + nx] = 0;
            stack.push_back(ny * w + nx);
          }
        }
    }
  }
  return groups;
}

// The glyph's bitmap as a mask: a monochrome bitmap bit by bit, a grey one at `threshold`.
static std::vector<uint8_t> glyph_mask(const FT_Bitmap &b, int threshold)
{
  std::vector<uint8_t> m((size_t)b.width * b.rows, 0);
  for (int y = 0; y < (int)b.rows; y++) {
    const unsigned char *row = b.buffer + y * b.pitch;
    for (int x = 0; x < (int)b.width; x++)
      m[(size_t)y * b.width + x] = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0
                                                                      : row[x] >= threshold;
  }
  return m;
}

GFONT rasterise_font(const std::string &ttf, int pixel_size, int tracking)
{
  GFONT out;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, ttf.c_str(), 0, &face)) {
    fprintf(stderr, "contentgen: cannot open font %s\n", ttf.c_str());
    exit(1);
  }
  FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixel_size);
  // The same outlines four times as large show how many parts each letter has (the dot of
  // an i, the two of a colon) without the small size's doubts about thin gaps.
  FT_Face large;
  if (FT_New_Face(lib, ttf.c_str(), 0, &large)) {
    fprintf(stderr, "contentgen: cannot open font %s\n", ttf.c_str());
    exit(1);
  }
  FT_Set_Pixel_Sizes(large, 0, (FT_UInt)(4 * pixel_size));
  int asc = (int)((face->size->metrics.ascender + 63) >> 6);
  int desc = (int)((-face->size->metrics.descender + 63) >> 6);
  out.height = asc + desc;
  for (int c = 32; c <= 126; c++) {
    if (FT_Load_Char(large, (FT_ULong)c, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
      continue;
    int parts = ink_groups(glyph_mask(large->glyph->bitmap, 128), large->glyph->bitmap.width, large->glyph->bitmap.rows);
    // Hinted monochrome keeps stems one crisp pixel wide, but at small sizes it closes the
    // gap under a dot ("i" becomes "l"): such a glyph takes the grey rendering hinted only
    // vertically, which keeps the rows apart, cut at half coverage.
    if (FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
      continue;
    FT_GlyphSlot g = face->glyph;
    std::vector<uint8_t> mask = glyph_mask(g->bitmap, 128);
    if (ink_groups(mask, g->bitmap.width, g->bitmap.rows) < parts &&
        !FT_Load_Char(face, (FT_ULong)c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
      g = face->glyph;
      mask = glyph_mask(g->bitmap, 128);
      // Parts that still touch (the rings and the stroke of a small %) part at a higher cut.
      if (ink_groups(mask, g->bitmap.width, g->bitmap.rows) < parts)
        mask = glyph_mask(g->bitmap, 176);
    }
    int adv = (int)((g->advance.x + 32) >> 6) + tracking;
    int left = std::max(0, (int)g->bitmap_left);
    int w = std::max(adv, left + (int)g->bitmap.width);
    GLYPH gl;
    gl.w = std::max(w, 1);
    gl.h = out.height;
    gl.px.assign((size_t)gl.w * gl.h, 0);
    for (int y = 0; y < (int)g->bitmap.rows; y++)
      for (int x = 0; x < (int)g->bitmap.width; x++) {
        if (!mask[(size_t)y * g->bitmap.width + x])
          continue;
        int px = left + x, py = asc - g->bitmap_top + y;
        if (px >= 0 && px < gl.w && py >= 0 && py < gl.h)
          gl.px[(size_t)py * gl.w + px] = 1;
      }
    out.glyphs[c] = gl;
  }
  FT_Done_Face(large);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

void set_glyph_rows(GFONT &f, int code, const std::vector<std::string> &rows, int top)
{
  GLYPH g;
  g.w = 0;
  for (auto &r : rows)
    g.w = std::max(g.w, (int)r.size());
  g.h = f.height;
  g.px.assign((size_t)g.w * g.h, 0);
  for (int y = 0; y < (int)rows.size(); y++)
    for (int x = 0; x < (int)rows[y].size(); x++)
      if (rows[y][x] == '#' && top + y >= 0 && top + y < g.h)
        g.px[(size_t)(top + y) * g.w + x] = 1;
  f.glyphs[code] = g;
}

static bool mask_at(const GLYPH &g, int x, int y)
{
  return x >= 0 && y >= 0 && x < g.w && y < g.h && g.px[(size_t)y * g.w + x];
}

GFONT style_font(const GFONT &mono, FILL_FN fill, int outline_colour, int shadow_colour, int pad)
{
  GFONT out;
  out.colour = true;
  int shadow = shadow_colour >= 0 ? 1 : 0;
  out.height = mono.height + 2 * pad + shadow;
  for (auto &kv : mono.glyphs) {
    const GLYPH &m = kv.second;
    // The styled glyph is cropped to its ink: the outline and shadow take the place of the
    // side bearings, so letters keep their usual spacing.
    int x0 = m.w, x1 = -1;
    for (int y = 0; y < m.h; y++)
      for (int x = 0; x < m.w; x++)
        if (m.px[(size_t)y * m.w + x]) {
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
        }
    GLYPH g;
    g.h = out.height;
    if (x1 < 0) {
      g.w = m.w;
      g.px.assign((size_t)g.w * g.h, 0);
      out.glyphs[kv.first] = g;
      continue;
    }
    g.w = x1 - x0 + 1 + 2 * pad + shadow;
    g.px.assign((size_t)g.w * g.h, 0);
    auto near = [&](int x, int y, int r) {
      for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++)
          if (mask_at(m, x + dx, y + dy))
            return true;
      return false;
    };
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++) {
        int mx = x - pad + x0, my = y - pad;
        uint8_t c = 0;
        if (mask_at(m, mx, my))
          c = (uint8_t)fill(mx, my, m.w, mono.height);
        else if (pad > 0 && near(mx, my, pad))
          c = (uint8_t)outline_colour;
        else if (shadow && near(mx - 1, my - 1, pad))
          c = (uint8_t)shadow_colour;
        g.px[(size_t)y * g.w + x] = c;
      }
    out.glyphs[kv.first] = g;
  }
  return out;
}

int text_width(const GFONT &f, const std::string &s)
{
  int w = 0;
  for (unsigned char c : s) {
    auto it = f.glyphs.find(c);
    if (it != f.glyphs.end())
      w += it->second.w;
  }
  return w;
}

void draw_text(BITMAP *b, const GFONT &f, const std::string &s, int x, int y, int colour)
{
  for (unsigned char c : s) {
    auto it = f.glyphs.find(c);
    if (it == f.glyphs.end())
      continue;
    const GLYPH &g = it->second;
    for (int gy = 0; gy < g.h; gy++)
      for (int gx = 0; gx < g.w; gx++) {
        int v = g.px[(size_t)gy * g.w + gx];
        if (v)
          putpixel(b, x + gx, y + gy, colour < 0 ? v : colour);
      }
    x += g.w;
  }
}

void draw_text_centre(BITMAP *b, const GFONT &f, const std::string &s, int cx, int y, int colour)
{
  draw_text(b, f, s, cx - text_width(f, s) / 2, y, colour);
}

void draw_fancy_text(BITMAP *b, const GFONT &mono, const std::string &s, int x, int y, FILL_FN fill,
                     int outline_colour, int outline_width, int shadow_colour, int shadow_dx, int shadow_dy)
{
  int w = text_width(mono, s), h = mono.height;
  // Build the whole line's mask first so outlines of neighbouring letters merge.
  std::vector<uint8_t> mask((size_t)w * h, 0);
  int cx = 0;
  for (unsigned char c : s) {
    auto it = mono.glyphs.find(c);
    if (it == mono.glyphs.end())
      continue;
    const GLYPH &g = it->second;
    for (int gy = 0; gy < g.h; gy++)
      for (int gx = 0; gx < g.w; gx++)
        if (g.px[(size_t)gy * g.w + gx])
          mask[(size_t)gy * w + cx + gx] = 1;
    cx += g.w;
  }
  auto at = [&](int mx, int my) { return mx >= 0 && my >= 0 && mx < w && my < h && mask[(size_t)my * w + mx]; };
  int r = outline_width;
  auto near = [&](int mx, int my) {
    for (int dy = -r; dy <= r; dy++)
      for (int dx = -r; dx <= r; dx++)
        if (dx * dx + dy * dy <= r * r + r && at(mx + dx, my + dy))
          return true;
    return false;
  };
  if (shadow_colour >= 0)
    for (int my = -r; my < h + r; my++)
      for (int mx = -r; mx < w + r; mx++)
        if (at(mx, my) || (r > 0 && near(mx, my)))
          putpixel(b, x + mx + shadow_dx, y + my + shadow_dy, shadow_colour);
  for (int my = -r; my < h + r; my++)
    for (int mx = -r; mx < w + r; mx++) {
      if (at(mx, my))
        putpixel(b, x + mx, y + my, fill(mx, my, w, h));
      else if (r > 0 && near(mx, my))
        putpixel(b, x + mx, y + my, outline_colour);
    }
}

// ---- the game's three fonts ----

static int fill_large(int, int y, int, int h)
{
  // Warm gold, light at the top, deeper towards the baseline.
  int t = y * 12 / std::max(h, 1);
  return PAL_GOLD + 15 - std::min(t, 9);
}

static int fill_title(int, int y, int, int h)
{
  int t = y * 8 / std::max(h, 1);
  return PAL_BLUE + 15 - std::min(t, 5);
}

// Adds blank rows above and below every glyph: the menu steps by the line height less 12.
static void pad_rows(GFONT &f, int above, int below)
{
  for (auto &kv : f.glyphs) {
    GLYPH &g = kv.second;
    std::vector<uint8_t> px((size_t)g.w * (g.h + above + below), 0);
    std::copy(g.px.begin(), g.px.end(), px.begin() + (size_t)above * g.w);
    g.px = px;
    g.h += above + below;
  }
  f.height += above + below;
}

// A cell of the volume bar: full or empty box, as tall as a capital.
static std::vector<std::string> slider_cell(int cap, bool full)
{
  std::vector<std::string> rows;
  for (int y = 0; y < cap; y++) {
    std::string r;
    for (int x = 0; x < 9; x++) {
      bool edge = y == 0 || y == cap - 1 || x == 0 || x == 8;
      r += (full || edge) ? '#' : '.';
    }
    rows.push_back(r);
  }
  return rows;
}


static const std::vector<std::string> folder_small = {
  ".####......",
  "######.....",
  "##########.",
  "#........#.",
  "##########.",
  "##########.",
  "##########.",
  "##########.",
};

static const std::vector<std::string> file_small = {
  "######...",
  "#....##..",
  "#....#.#.",
  "#....####",
  "#.......#",
  "#.......#",
  "#.......#",
  "#########",
};

static const std::vector<std::string> rubout_small = {
  "...#######.",
  "..##.....#.",
  ".##.#...##.",
  "##...#.#.#.",
  ".##.#...##.",
  "..##.....#.",
  "...#######.",
};

static std::vector<std::string> rows_from(BITMAP *b)
{
  std::vector<std::string> rows;
  for (int y = 0; y < b->h; y++) {
    std::string r;
    for (int x = 0; x < b->w; x++)
      r += getpixel(b, x, y) ? '#' : '.';
    rows.push_back(r);
  }
  destroy_bitmap(b);
  return rows;
}

// A tick mark as tall as a capital: the "done" sign of the initials entry.
static std::vector<std::string> check_glyph(int cap)
{
  BITMAP *b = create_bitmap_ex(8, cap + 2, cap);
  clear_to_color(b, 0);
  double t = cap / 7.0;
  thick_line(b, t, cap * 0.55, cap * 0.38, cap - 1.5 - t / 2, t, 1);
  thick_line(b, cap * 0.38, cap - 1.5 - t / 2, cap + 1 - t, t, t, 1);
  return rows_from(b);
}

// The rubout key: an arrow-shaped key cap pointing left with a cross in it.
static std::vector<std::string> rubout_glyph(int cap, int width)
{
  int w = width, h = cap;
  BITMAP *b = create_bitmap_ex(8, w + 1, h);
  clear_to_color(b, 0);
  int pts[10] = { 0, h / 2, h / 2, 0, w, 0, w, h - 1, h / 2, h - 1 };
  polygon(b, 5, pts, 1);
  int cx = (h / 2 + w) / 2, r = h / 4;
  thick_line(b, cx - r, h / 2 - r, cx + r, h / 2 + r, cap > 12 ? 1 : 0, 0);
  thick_line(b, cx - r, h / 2 + r, cx + r, h / 2 - r, cap > 12 ? 1 : 0, 0);
  return rows_from(b);
}

static int cap_top(const GFONT &f)
{
  const GLYPH &g = f.glyphs.at('H');
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++)
      if (g.px[(size_t)y * g.w + x])
        return y;
  return 0;
}

static int cap_height(const GFONT &f)
{
  const GLYPH &g = f.glyphs.at('H');
  int top = cap_top(f), bottom = top;
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++)
      if (g.px[(size_t)y * g.w + x])
        bottom = y;
  return bottom - top + 1;
}

void build_fonts(FONTS &fonts, const std::string &font_dir)
{
  std::string bold = font_dir + "/DejaVuSans-Bold.ttf";

  GFONT large = rasterise_font(font_dir + "/" + font_sources[0].file, font_sources[0].pixel_size, 0);
  pad_rows(large, 6, 4);
  int lt = cap_top(large), lc = cap_height(large);
  set_glyph_rows(large, '}', slider_cell(lc, true), lt);
  set_glyph_rows(large, '{', slider_cell(lc, false), lt);
  set_glyph_rows(large, 164, rubout_glyph(lc, lc * 3 / 2), lt);
  fonts.mono_large = large;
  fonts.large = style_font(large, fill_large, PAL_INK, PAL_INK, 1);

  GFONT title = rasterise_font(font_dir + "/" + font_sources[1].file, font_sources[1].pixel_size, 0);
  int tt = cap_top(title), tc = cap_height(title);
  set_glyph_rows(title, '%', check_glyph(tc), tt);
  set_glyph_rows(title, 164, rubout_glyph(tc, tc + 1), tt);
  fonts.mono_title = title;
  fonts.title = style_font(title, fill_title, PAL_INK, PAL_INK, 1);

  GFONT small = rasterise_font(font_dir + "/" + font_sources[2].file, font_sources[2].pixel_size, 0);
  int st = cap_top(small), sc = cap_height(small);
  set_glyph_rows(small, '}', folder_small, st + sc - 8);
  set_glyph_rows(small, '{', file_small, st + sc - 8);
  set_glyph_rows(small, 164, rubout_small, st + sc - 7);
  fonts.small = small;

  fonts.huge = rasterise_font(bold, 64, 0);
  fonts.grand = rasterise_font(bold, 48, 0);
  fonts.big = rasterise_font(bold, 36, 0);
  fonts.medium = rasterise_font(bold, 22, 0);
  fonts.tiny = rasterise_font(font_dir + "/DejaVuSans.ttf", 11, 0);
}
