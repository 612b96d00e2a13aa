// Drawing helpers: small labels, bevelled panels, text-art sprites and outlines.
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The label font: capitals, digits and a few signs, 5 pixels wide and 8 high, drawn for
// the small print inside pictures (column heads, key hints, button captions). Eight rows is
// as small as text a player must read may get at 1x.
static const struct { char c; const char *rows[8]; } label_glyphs[] = {
  { 'A', { ".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#" } },
  { 'B', { "####.", "#...#", "#...#", "####.", "#...#", "#...#", "#...#", "####." } },
  { 'C', { ".###.", "#...#", "#....", "#....", "#....", "#....", "#...#", ".###." } },
  { 'D', { "####.", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "####." } },
  { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#....", "#####" } },
  { 'F', { "#####", "#....", "#....", "####.", "#....", "#....", "#....", "#...." } },
  { 'G', { ".###.", "#...#", "#....", "#....", "#.###", "#...#", "#...#", ".###." } },
  { 'H', { "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", "#...#" } },
  { 'I', { ".###.", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###." } },
  { 'J', { "..###", "...#.", "...#.", "...#.", "...#.", "#..#.", "#..#.", ".##.." } },
  { 'K', { "#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#", "#...#" } },
  { 'L', { "#....", "#....", "#....", "#....", "#....", "#....", "#....", "#####" } },
  { 'M', { "#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#", "#...#" } },
  { 'N', { "#...#", "##..#", "##..#", "#.#.#", "#.#.#", "#..##", "#..##", "#...#" } },
  { 'O', { ".###.", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###." } },
  { 'P', { "####.", "#...#", "#...#", "####.", "#....", "#....", "#....", "#...." } },
  { 'Q', { ".###.", "#...#", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#" } },
  { 'R', { "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#", "#...#" } },
  { 'S', { ".###.", "#...#", "#....", ".###.", "....#", "....#", "#...#", ".###." } },
  { 'T', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.." } },
  { 'U', { "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###." } },
  { 'V', { "#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.." } },
  { 'W', { "#...#", "#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#" } },
  { 'X', { "#...#", "#...#", ".#.#.", "..#..", "..#..", ".#.#.", "#...#", "#...#" } },
  { 'Y', { "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#..", "..#.." } },
  { 'Z', { "#####", "....#", "...#.", "..#..", ".#...", "#....", "#....", "#####" } },
  { '0', { ".###.", "#...#", "#..##", "#.#.#", "#.#.#", "##..#", "#...#", ".###." } },
  { '1', { "..#..", ".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###." } },
  { '2', { ".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#....", "#####" } },
  { '3', { ".###.", "#...#", "....#", "..##.", "....#", "....#", "#...#", ".###." } },
  { '4', { "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#.", "...#." } },
  { '5', { "#####", "#....", "#....", "####.", "....#", "....#", "#...#", ".###." } },
  { '6', { ".###.", "#....", "#....", "####.", "#...#", "#...#", "#...#", ".###." } },
  { '7', { "#####", "....#", "...#.", "..#..", "..#..", ".#...", ".#...", ".#..." } },
  { '8', { ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", "#...#", ".###." } },
  { '9', { ".###.", "#...#", "#...#", "#...#", ".####", "....#", "....#", ".###." } },
  { ':', { ".....", "..#..", "..#..", ".....", ".....", "..#..", "..#..", "....." } },
  { '!', { "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.." } },
  { '?', { ".###.", "#...#", "....#", "...#.", "..#..", "..#..", ".....", "..#.." } },
  { '.', { ".....", ".....", ".....", ".....", ".....", ".....", ".....", "..#.." } },
  { ',', { ".....", ".....", ".....", ".....", ".....", ".....", "..#..", ".#..." } },
  { '-', { ".....", ".....", ".....", ".....", ".###.", ".....", ".....", "....." } },
  { '+', { ".....", ".....", "..#..", "..#..", "#####", "..#..", "..#..", "....." } },
  { '/', { "....#", "....#", "...#.", "..#..", "..#..", ".#...", "#....", "#...." } },
  { '<', { ".....", "...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#." } },
  { '>', { ".....", ".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..." } },
  { '\'', { "..#..", "..#..", ".....", ".....", ".....", ".....", ".....", "....." } },
};

// Draws only the set pixels, so the background shows through. A character that is not in the
// table, such as a space or a small letter, draws nothing but still advances by 6, which keeps
// label_width right for any string.
void label_text(BITMAP *b, const char *s, int x, int y, int colour)
{
  for (; *s; s++) {
    for (auto &g : label_glyphs)
      if (g.c == *s)
        for (int r = 0; r < LABEL_HEIGHT; r++)
          for (int c = 0; c < 5; c++)
            if (g.rows[r][c] == '#')
              putpixel(b, x + c, y + r, colour);
    x += 6;
  }
}

int label_width(const char *s)
{
  int n = (int)strlen(s);
  // Each character takes 5 pixels plus a gap of 1, and the last gap is dropped: two characters
  // give 2 * 6 - 1 = 11. An empty string gives 0 instead of -1.
  return n ? n * 6 - 1 : 0;
}

void label_text_centre(BITMAP *b, const char *s, int cx, int y, int colour)
{
  // With a width of 11 the text starts at cx - 5 and ends at cx + 5; an even width cannot be
  // centred exactly.
  label_text(b, s, cx - label_width(s) / 2, y, colour);
}

int dither_shade(double shade, int x, int y)
{
  // 4x4 ordered dither: neighbouring shades interleave instead of meeting in a hard step.
  static const int bayer[16] = { 0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5 };
  // The threshold runs from 1/32 to 31/32 and never reaches 0 or 1, so a whole shade stays
  // unchanged at every pixel. A shade of 4.5 becomes 5 on the 8 cells whose matrix value is 8 or
  // more, and 4 on the other 8.
  double t = (bayer[(x & 3) + 4 * (y & 3)] + 0.5) / 16.0;
  return (int)floor(shade + t);
}

// Both corners are inclusive, and from may be larger than to for a ramp that darkens downwards.
void vgradient(BITMAP *b, int x1, int y1, int x2, int y2, int ramp, int from, int to)
{
  int h = y2 - y1;
  for (int y = y1; y <= y2; y++) {
    // A single-row area has h = 0 and takes the from shade, which avoids a division by zero.
    double shade = h > 0 ? from + (double)(to - from) * (y - y1) / h : from;
    // The dithered shade is clamped to 0..15 so that it cannot spill into the neighbouring colour
    // ramp of the palette.
    for (int x = x1; x <= x2; x++)
      putpixel(b, x, y, ramp + std::max(0, std::min(15, dither_shade(shade, x, y))));
  }
}

void bevel_panel(BITMAP *b, int x1, int y1, int x2, int y2, int ramp, int top_shade, int bottom_shade)
{
  // The fill covers the whole rectangle, so it must come before the edges and the outline that are
  // drawn over it.
  vgradient(b, x1, y1, x2, y2, ramp, top_shade, bottom_shade);
  // The lit edge is 5 shades above the top and the dark edge 3 below the bottom, both held inside
  // the ramp: a top shade of 12 gives 15, a bottom shade of 2 gives 0.
  int light = ramp + (top_shade + 5 > 15 ? 15 : top_shade + 5);
  int dark = ramp + (bottom_shade > 3 ? bottom_shade - 3 : 0);
  hline(b, x1 + 1, y1 + 1, x2 - 1, light);
  vline(b, x1 + 1, y1 + 1, y2 - 1, light);
  // The dark edges come after the light ones and so win the two corners they share, top right and
  // bottom left.
  hline(b, x1 + 1, y2 - 1, x2 - 1, dark);
  vline(b, x2 - 1, y1 + 1, y2 - 1, dark);
  rect(b, x1, y1, x2, y2, PAL_INK);
}

void draw_rows(BITMAP *b, int x, int y, const std::vector<std::string> &rows, const std::map<char, int> &legend)
{
  // Rows may differ in length, since each is walked to its own end.
  for (int r = 0; r < (int)rows.size(); r++)
    for (int c = 0; c < (int)rows[r].size(); c++) {
      auto it = legend.find(rows[r][c]);
      // Transparency depends on the legend alone: a character without an entry leaves the picture
      // untouched, while one mapped to 0 writes index 0 and erases what was there.
      if (it != legend.end())
        putpixel(b, x + c, y + r, it->second);
    }
}

void outline_sprite(BITMAP *b, int colour)
{
  // Neighbours are read from an untouched copy. The outline therefore depends only on the original
  // pixels, not on those this loop has already written.
  BITMAP *copy = create_bitmap_ex(8, b->w, b->h);
  blit(b, copy, 0, 0, 0, 0, b->w, b->h);
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) {
      // Only empty pixels can become outline, so the sprite's own pixels are never overwritten.
      if (getpixel(copy, x, y))
        continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; dy++)
        for (int dx = -1; dx <= 1 && !near; dx++) {
          int nx = x + dx, ny = y + dy;
          // The bounds test comes first because getpixel returns -1 outside the bitmap, which
          // would count as ink. Pixels already in the outline colour do not count either, so a
          // second call with the same colour adds no further ring. Ink touching the bitmap's
          // border gets no outline on that side; leave a margin of one pixel where it is wanted.
          if (nx >= 0 && ny >= 0 && nx < b->w && ny < b->h && getpixel(copy, nx, ny) && getpixel(copy, nx, ny) != colour)
            near = true;
        }
      if (near)
        putpixel(b, x, y, colour);
    }
  destroy_bitmap(copy);
}

void thick_line(BITMAP *b, double x1, double y1, double x2, double y2, double r, int colour)
{
  double len = std::hypot(x2 - x1, y2 - y1);
  // Steps are less than half a pixel apart, so the rounded centres leave no gaps: a length of 10
  // gives 21 steps. The added 1 also keeps the division below valid when both ends are the same
  // point.
  int steps = (int)(len * 2) + 1;
  for (int i = 0; i <= steps; i++) {
    double t = (double)i / steps;
    double x = x1 + (x2 - x1) * t, y = y1 + (y2 - y1) * t;
    // A thin line is plotted as single pixels. From 0.75 upwards the radius rounds to at least 1,
    // and the discs then reach past both end points by that radius.
    if (r < 0.75)
      putpixel(b, (int)lround(x), (int)lround(y), colour);
    else
      circlefill(b, (int)lround(x), (int)lround(y), (int)lround(r), colour);
  }
}
