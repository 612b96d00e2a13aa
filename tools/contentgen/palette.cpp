// The game's one palette: fixed text and box colours at the low indices, the brick
// shading ramp at 16-31, colour ramps for the pictures, a band left free for the
// characters' own colours and the cycling rainbow at 224-239.
#include "contentgen.h"

#include <cmath>

struct RGB8 { int r, g, b; };

static void set8(PALETTE pal, int i, RGB8 c)
{
  pal[i].r = (unsigned char)(c.r >> 2);
  pal[i].g = (unsigned char)(c.g >> 2);
  pal[i].b = (unsigned char)(c.b >> 2);
  pal[i].filler = 0;
}

static RGB8 mix(RGB8 a, RGB8 b, double t)
{
  return { (int)lround(a.r + (b.r - a.r) * t), (int)lround(a.g + (b.g - a.g) * t),
           (int)lround(a.b + (b.b - a.b) * t) };
}

// n entries from dark through mid to light: the mid colour sits at 55 % so a ramp has
// more room in its lit half, where pictures need most of their shades.
static void ramp(PALETTE pal, int first, int n, RGB8 dark, RGB8 mid, RGB8 light)
{
  for (int i = 0; i < n; i++) {
    double t = n > 1 ? (double)i / (n - 1) : 0.0;
    RGB8 c = t < 0.55 ? mix(dark, mid, t / 0.55) : mix(mid, light, (t - 0.55) / 0.45);
    set8(pal, first + i, c);
  }
}

static RGB8 hue(double h, double s, double v)
{
  double r = 0, g = 0, b = 0;
  double hh = fmod(h, 1.0) * 6.0;
  int sector = (int)hh;
  double f = hh - sector;
  double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  return { (int)lround(r * 255), (int)lround(g * 255), (int)lround(b * 255) };
}

void build_palette(PALETTE pal)
{
  const RGB8 fixed[16] = {
    { 0, 0, 0 },       { 8, 6, 14 },      { 22, 20, 36 },    { 18, 22, 52 },
    { 34, 40, 84 },    { 52, 58, 96 },    { 90, 96, 130 },   { 140, 146, 170 },
    { 128, 128, 128 }, { 190, 194, 210 }, { 255, 226, 90 },  { 255, 150, 40 },
    { 230, 50, 50 },   { 80, 220, 90 },   { 90, 220, 255 },  { 255, 255, 255 },
  };
  for (int i = 0; i < 16; i++)
    set8(pal, i, fixed[i]);
  ramp(pal, PAL_BRICK, 16, { 34, 14, 14 }, { 150, 66, 46 }, { 240, 178, 132 });
  ramp(pal, PAL_GREY, 16, { 0, 0, 0 }, { 128, 128, 136 }, { 255, 255, 255 });
  ramp(pal, PAL_BLUE, 16, { 6, 10, 30 }, { 44, 84, 176 }, { 196, 228, 255 });
  ramp(pal, PAL_GOLD, 16, { 40, 20, 4 }, { 210, 146, 30 }, { 255, 248, 180 });
  ramp(pal, PAL_GREEN, 16, { 4, 24, 10 }, { 44, 164, 64 }, { 210, 255, 176 });
  ramp(pal, PAL_SKIN, 8, { 80, 40, 28 }, { 226, 156, 114 }, { 255, 222, 196 });
  const RGB8 accents[8] = {
    { 255, 240, 200 }, { 176, 240, 255 }, { 255, 200, 220 }, { 190, 255, 210 },
    { 216, 200, 255 }, { 255, 214, 170 }, { 255, 236, 130 }, { 220, 250, 255 },
  };
  for (int i = 0; i < 8; i++)
    set8(pal, PAL_CYAN + i, accents[i]);
  ramp(pal, PAL_RED, 16, { 30, 4, 8 }, { 206, 34, 44 }, { 255, 204, 176 });
  ramp(pal, PAL_PURPLE, 16, { 20, 6, 34 }, { 124, 54, 196 }, { 236, 204, 255 });
  ramp(pal, PAL_ORANGE, 16, { 44, 14, 2 }, { 234, 114, 22 }, { 255, 232, 164 });
  ramp(pal, PAL_TEAL, 16, { 2, 24, 26 }, { 22, 154, 144 }, { 192, 255, 240 });
  ramp(pal, PAL_WOOD, 16, { 30, 16, 8 }, { 134, 82, 42 }, { 232, 192, 134 });
  // The characters' band: neutral until a character brings its own colours.
  ramp(pal, PAL_OWN, 32, { 10, 10, 12 }, { 120, 120, 124 }, { 250, 250, 250 });
  for (int i = 0; i < 16; i++)
    set8(pal, PAL_CYCLE + i, hue(i / 16.0, 0.72, 1.0));
  ramp(pal, PAL_PINK, 8, { 60, 10, 40 }, { 236, 96, 180 }, { 255, 220, 242 });
  ramp(pal, PAL_STONE, 7, { 40, 44, 58 }, { 120, 128, 150 }, { 206, 212, 228 });
  set8(pal, PAL_SHEET, { 255, 0, 255 });
}
