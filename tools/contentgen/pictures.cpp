// Every picture of the main data file. One style throughout: ink outlines (index 1),
// light from the top left, shades taken from the palette's ramps, the cycling rainbow
// (224-239) for everything that should shimmer.
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

static BITMAP *make(int w, int h, int colour = 0)
{
  BITMAP *b = create_bitmap_ex(8, w, h);
  clear_to_color(b, colour);
  return b;
}

// ---- fills for lettering ----
static int fill_cycle_diag(int x, int y, int, int) { return PAL_CYCLE + ((x + 2 * y) / 6) % 16; }
static int fill_cycle_rows(int, int y, int, int h) { return PAL_CYCLE + (y * 16 / std::max(h, 1)) % 16; }
static int fill_gold(int, int y, int, int h) { return PAL_GOLD + 15 - std::min(11, y * 13 / std::max(h, 1)); }

// ---- item 1: brick ----
static BITMAP *brick(void)
{
  BITMAP *b = make(64, 32, PAL_BRICK + 5);
  uint32_t seed = 11;
  for (int y = 0; y < 29; y++)
    for (int x = 0; x < 61; x++) {
      int c = 29;
      if (y < 2 || x < 2)
        c = 31;
      else if (y > 25 || x > 57)
        c = 26;
      int r = (int)(cg_rand(seed) % 7);
      if (r == 0)
        c -= 1;
      else if (r == 1 && c < 31)
        c += 1;
      putpixel(b, x + 1, y + 1, PAL_BRICK + (c - 16));
    }
  // Mortar keeps its own two shades so the joints read after the wall is shaded.
  hline(b, 0, 0, 63, PAL_BRICK + 4);
  vline(b, 0, 0, 31, PAL_BRICK + 4);
  hline(b, 0, 31, 63, PAL_BRICK + 6);
  vline(b, 63, 0, 31, PAL_BRICK + 6);
  return b;
}

// ---- items 10-42: floor tiles, 69-79: signs ----
struct FLOOR_STYLE {
  int ramp, top, body, dark;  // ramp base and shades within it
  int pattern;                // 0 plain slabs, 1 planks, 2 ice, 3 grass, 4 bars, 5 bricks,
                              // 6 crystal, 7 rivets, 8 candy, 9 cloud, 10 rainbow
};
static const FLOOR_STYLE floor_styles[11] = {
  { PAL_GREY, 13, 9, 5, 0 },   { PAL_WOOD, 13, 9, 5, 1 },  { PAL_BLUE, 15, 11, 7, 2 },
  { PAL_GREEN, 13, 9, 5, 3 },  { PAL_GOLD, 15, 11, 7, 4 }, { PAL_RED, 11, 8, 4, 5 },
  { PAL_PURPLE, 13, 9, 5, 6 }, { PAL_TEAL, 13, 9, 5, 7 },  { PAL_ORANGE, 13, 10, 6, 8 },
  { PAL_PINK, 7, 5, 3, 9 },    { PAL_CYCLE, 0, 0, 0, 10 },
};

static int floor_pixel(const FLOOR_STYLE &s, int x, int y)
{
  // x is the position along the floor (period 16), y the row below the surface (0..9).
  auto sh = [&](int k) { return s.ramp + std::max(0, std::min(k, s.ramp == PAL_PINK ? 7 : 15)); };
  if (y == 9)
    return PAL_INK;
  switch (s.pattern) {
    case 1:  // wooden planks with nails
      if (y == 0) return sh(s.top);
      if (x % 16 == 15) return sh(s.dark);
      if ((x % 16 == 2 || x % 16 == 13) && y == 3) return PAL_GREY + 4;
      return sh(s.body - (y > 6 ? 2 : 0) + ((x * 7 + y * 3) % 5 == 0 ? 1 : 0));
    case 2:  // ice with a glint
      if (y <= 1) return sh(s.top - y);
      if ((x + y) % 16 == 0 || (x + y) % 16 == 1) return PAL_CYAN + 7;
      return sh(s.body - y / 3);
    case 3:  // grass on earth
      if (y <= 2) return sh(s.top - y * 2);
      return PAL_WOOD + 8 - y / 2 + (((x * 5 + y * 3) % 7 == 0) ? 2 : 0);
    case 4:  // gold bars
      if (y == 0) return sh(s.top);
      if (x % 8 == 7) return sh(s.dark);
      if (x % 8 == 1 && y < 6) return sh(15);
      return sh(s.body - y / 3);
    case 5:  // red bricks
      if (y == 0) return sh(s.top);
      if (y == 4 || (y < 4 ? x % 8 == 0 : (x + 4) % 8 == 0)) return sh(s.dark);
      return sh(s.body - (y > 4 ? 1 : 0));
    case 6:  // crystal facets
      if (y == 0) return sh(s.top);
      return sh(((x + y) % 8 < 4) ? s.body + 2 - y / 3 : s.body - 2 - y / 4);
    case 7:  // riveted metal
      if (y == 0) return sh(s.top);
      if ((x % 16 == 3 || x % 16 == 11) && y == 4) return sh(15);
      if ((x % 16 == 3 || x % 16 == 11) && y == 5) return sh(s.dark - 2);
      return sh(s.body - y / 3);
    case 8:  // candy stripes
      if (y == 0) return PAL_WHITE;
      return ((x + y) % 8 < 4) ? sh(s.body) : PAL_CYAN + 5;
    case 9:  // soft cloud
      if (y <= 1) return PAL_WHITE;
      return sh(6 - y / 3);
    case 10:  // rainbow: each column its own cycling colour, a white glint on top
      if (y == 0) return PAL_WHITE;
      return PAL_CYCLE + ((x + y) % 16);
    default:  // stone slabs
      if (y == 0) return sh(s.top);
      if (x % 16 == 0) return sh(s.dark);
      return sh(s.body - y / 3 + (((x * 3 + y * 5) % 11 == 0) ? 1 : 0));
  }
}

// piece: 0 left end (21 wide, solid from column 3), 1 middle (16), 2 right end (18 wide).
static BITMAP *floor_tile(int style, int piece)
{
  const FLOOR_STYLE &s = floor_styles[style];
  int w = piece == 0 ? 21 : piece == 1 ? 16 : 18;
  BITMAP *b = make(w, 16);
  int x0 = piece == 0 ? 3 : 0, x1 = piece == 2 ? 17 : w - 1;
  for (int y = 0; y < 10; y++)
    for (int x = x0; x <= x1; x++) {
      // Rounded ends: cut the corners of the slab.
      bool corner = false;
      if (piece == 0 && x - x0 < 2 && (y == 0 || y == 9) && x - x0 == 0) corner = true;
      if (piece == 2 && x1 - x < 2 && (y == 0 || y == 9) && x1 - x == 0) corner = true;
      if (corner)
        continue;
      int along = piece == 0 ? x - x0 : piece == 1 ? x : x + 5;
      int c = floor_pixel(s, along, y);
      if ((piece == 0 && x == x0) || (piece == 2 && x == x1))
        c = PAL_INK;
      putpixel(b, x, y + 6, c);
    }
  // Decorations above the surface.
  if (s.pattern == 3)  // tufts
    for (int x = x0 + 1; x < x1; x += 3) {
      int h = 1 + (x * 7 + piece * 3) % 3;
      vline(b, x, 6 - h, 5, PAL_GREEN + 10 + (x % 3));
    }
  if (s.pattern == 2 && piece != 1) {  // snow cap on the ends
    for (int x = x0 + 1; x < x1; x++)
      putpixel(b, x, 5, PAL_WHITE);
  }
  if (s.pattern == 10) {
    for (int x = x0 + 2; x < x1; x += 7)
      putpixel(b, x, 4, PAL_WHITE);
  }
  return b;
}

static BITMAP *floor_sign(int style, const FONTS &)
{
  const FLOOR_STYLE &s = floor_styles[style];
  BITMAP *b = make(44, 24);
  // Two short chains from the floor, then the plate.
  vline(b, 7, 0, 3, PAL_GREY + 6);
  vline(b, 36, 0, 3, PAL_GREY + 6);
  int top = s.pattern == 10 ? 0 : s.ramp;
  if (s.pattern == 10) {
    for (int y = 4; y <= 23; y++)
      hline(b, 0, y, 43, PAL_CYCLE + (y - 4) * 16 / 20);
    rect(b, 0, 4, 43, 23, PAL_INK);
  } else {
    int dk = s.ramp == PAL_PINK ? 2 : 4;
    bevel_panel(b, 0, 4, 43, 23, top, dk + 2, dk);
    putpixel(b, 3, 7, PAL_GREY + 12);
    putpixel(b, 40, 7, PAL_GREY + 12);
    putpixel(b, 3, 20, PAL_GREY + 12);
    putpixel(b, 40, 20, PAL_GREY + 12);
  }
  putpixel(b, 0, 4, 0);
  putpixel(b, 43, 4, 0);
  putpixel(b, 0, 23, 0);
  putpixel(b, 43, 23, 0);
  return b;
}

// ---- items 5, 6: ring clock ----
static BITMAP *clock_face(void)
{
  BITMAP *b = make(64, 76);
  // Two bells and the hammer.
  circlefill(b, 14, 12, 10, PAL_INK);
  circlefill(b, 50, 12, 10, PAL_INK);
  circlefill(b, 14, 12, 9, PAL_GOLD + 10);
  circlefill(b, 50, 12, 9, PAL_GOLD + 10);
  circlefill(b, 12, 10, 4, PAL_GOLD + 14);
  circlefill(b, 48, 10, 4, PAL_GOLD + 14);
  rectfill(b, 30, 2, 34, 10, PAL_INK);
  rectfill(b, 31, 3, 33, 9, PAL_GREY + 10);
  // Feet.
  thick_line(b, 14, 62, 8, 73, 3, PAL_INK);
  thick_line(b, 50, 62, 56, 73, 3, PAL_INK);
  thick_line(b, 14, 62, 8, 72, 2, PAL_GOLD + 6);
  thick_line(b, 50, 62, 56, 72, 2, PAL_GOLD + 6);
  // Body and dial.
  circlefill(b, 32, 40, 31, PAL_INK);
  circlefill(b, 32, 40, 30, PAL_RED + 7);
  circlefill(b, 30, 38, 27, PAL_RED + 10);
  circlefill(b, 32, 40, 25, PAL_INK);
  circlefill(b, 32, 40, 24, PAL_CYAN + 0);
  circlefill(b, 33, 41, 22, PAL_GOLD + 14);
  circlefill(b, 31, 39, 20, PAL_CYAN + 0);
  for (int i = 0; i < 12; i++) {
    double a = i * M_PI / 6;
    double r1 = i % 3 == 0 ? 16 : 19, r2 = 22;
    thick_line(b, 32 + sin(a) * r1, 40 - cos(a) * r1, 32 + sin(a) * r2, 40 - cos(a) * r2, i % 3 == 0 ? 1 : 0, PAL_INK);
  }
  circlefill(b, 32, 40, 3, PAL_INK);
  return b;
}

static BITMAP *clock_hand(void)
{
  // Rotated about its own centre (4, 22), which the game puts on the dial's centre: the
  // pointer runs up from there, the lower half is empty.
  BITMAP *b = make(8, 44);
  for (int y = 3; y <= 23; y++) {
    int half = y < 8 ? (y - 3) / 2 : 1;
    hline(b, 4 - half - 1, y, 4 + half, PAL_INK);
  }
  for (int y = 5; y <= 22; y++)
    putpixel(b, 3, y, PAL_RED + 9);
  for (int y = 6; y <= 22; y++)
    putpixel(b, 4, y, y < 10 ? PAL_RED + 12 : PAL_RED + 7);
  rectfill(b, 2, 20, 5, 23, PAL_INK);
  putpixel(b, 3, 21, PAL_GOLD + 12);
  return b;
}

// ---- items 7, 8, 9: combo badge, bar filling and frame ----
static BITMAP *combo_badge(void)
{
  // A medal behind the running combo count: a rim of cycling colours around a dark face,
  // with rays that flicker as the colours run. The count is centred at column 50.
  BITMAP *b = make(100, 48);
  for (int i = 0; i < 24; i++) {
    double a = i * M_PI / 12 + 0.13;
    int x1 = 50 + (int)lround(cos(a) * 46), y1 = 24 + (int)lround(sin(a) * 22);
    thick_line(b, 50, 24, x1, y1, i % 2 ? 0 : 1, PAL_CYCLE + (i * 2) % 16);
  }
  outline_sprite(b, PAL_INK);
  ellipsefill(b, 50, 24, 34, 19, PAL_INK);
  for (int y = -18; y <= 18; y++)
    for (int x = -33; x <= 33; x++) {
      double d = (double)(x * x) / (33.0 * 33.0) + (double)(y * y) / (18.0 * 18.0);
      if (d > 1.0)
        continue;
      int col;
      if (d > 0.62) {
        // Rim: colours run round the medal so the cycling spins it.
        double ang = atan2(y * 1.8, x) / (2 * M_PI) + 0.5;
        col = PAL_CYCLE + ((int)(ang * 32)) % 16;
      } else if (d > 0.55) {
        col = PAL_INK;
      } else {
        col = PAL_BLUE + 1 + (y < -6 ? 2 : y < 4 ? 1 : 0);
      }
      putpixel(b, 50 + x, 24 + y, col);
    }
  return b;
}

static BITMAP *combo_fill(void)
{
  BITMAP *b = make(16, 100);
  for (int y = 0; y < 100; y++) {
    // Row 0 (full bar) is white-hot, the bottom a deep red through orange and gold.
    int ramp = y < 30 ? PAL_GOLD : y < 65 ? PAL_ORANGE : PAL_RED;
    int shade = y < 30 ? 15 - y / 6 : y < 65 ? 13 - (y - 30) / 7 : 11 - (y - 65) / 7;
    for (int x = 0; x < 16; x++) {
      int s = shade;
      if (x < 3) s += 2;
      else if (x > 12) s -= 3;
      else if (x == 4 || x == 5) s += 1;
      s = std::max(0, std::min(15, s));
      putpixel(b, x, y, ramp + s);
    }
    if (y % 10 == 9)
      hline(b, 0, y, 15, ramp + std::max(0, shade - 4));
  }
  return b;
}

static BITMAP *combo_frame(void)
{
  BITMAP *b = make(38, 124);
  // A tube: metal frame, a dark window at columns 11..26, rows 19..118, under a name plate
  // as wide as the picture.
  bevel_panel(b, 6, 10, 31, 123, PAL_GREY, 11, 4);
  rectfill(b, 10, 18, 27, 119, PAL_INK);
  rectfill(b, 11, 19, 26, 118, PAL_NIGHT);
  for (int y = 28; y < 119; y += 10)
    hline(b, 11, y, 13, PAL_GREY + 6);
  bevel_panel(b, 0, 0, 37, 14, PAL_BLUE, 4, 2);
  label_text_centre(b, "COMBO", 20, 4, PAL_INK);
  label_text_centre(b, "COMBO", 19, 3, PAL_GOLD + 14);
  return b;
}

// ---- panels ----
static BITMAP *dialog_box(void)
{
  // Drawn at natural size behind the replay browser and stretched for every other box, down
  // to a quarter of its height (a message box is 100 rows). So everything here comes in
  // flat bands at least five rows deep, which survive that shrinking whole: a border, a
  // header band for the title (the message box prints it across the top edge, the save
  // dialog just inside), a plain body for the text and the YES and NO keys, and a footer
  // band for the key hints (the game finds its rows from the ones below). No pattern: shrunk by an odd factor, a fine texture turns into marks
  // that read like letters.
  const int W = 430, H = 425;
  BITMAP *b = make(W, H, PAL_INK);
  struct BAND { int from, to, colour; };
  const BAND bands[] = {
    { 2, 6, PAL_GOLD + 11 },     // top border
    { 7, 11, PAL_BLUE + 9 },     // header band, lit edge
    { 12, 39, PAL_BLUE + 7 },
    { 40, 49, PAL_BLUE + 6 },    // the header fades into the body
    { 50, 59, PAL_BLUE + 5 },
    { 60, 69, PAL_BLUE + 4 },
    { 70, 329, PAL_BLUE + 3 },   // body
    { 330, 334, PAL_GOLD + 7 },  // footer rule
    { 335, 339, PAL_BLUE + 7 },
    { 340, 412, PAL_BLUE + 5 },  // footer band
    { 413, 417, PAL_BLUE + 2 },
    { 418, 422, PAL_GOLD + 7 },  // bottom border
  };
  for (const BAND &band : bands)
    rectfill(b, 7, band.from, W - 8, band.to, band.colour);
  // The side borders, as wide as the top one.
  rectfill(b, 2, 2, 6, H - 3, PAL_GOLD + 9);
  rectfill(b, W - 7, 2, W - 3, H - 3, PAL_GOLD + 7);
  hline(b, 2, 2, W - 3, PAL_GOLD + 13);
  // Rounded corners.
  for (int i = 0; i < 3; i++) {
    putpixel(b, i, 0, 0); putpixel(b, 0, i, 0);
    putpixel(b, W - 1 - i, 0, 0); putpixel(b, W - 1, i, 0);
    putpixel(b, i, H - 1, 0); putpixel(b, 0, H - 1 - i, 0);
    putpixel(b, W - 1 - i, H - 1, 0); putpixel(b, W - 1, H - 1 - i, 0);
  }
  return b;
}

static BITMAP *game_over_panel(const FONTS &f)
{
  // Centred: columns 130..509 on the screen, so the after-game box (120..499) hides its left
  // edge. The game prints "Score:", "Level:" and "Best combo:" at rows 100, 140 and 180 of
  // the panel, from screen x 140 to 500: each line gets a plate to stand on. Between the
  // title and the plates, how to go on (the game waits for jump, or Esc).
  const int W = 380, H = 240;
  BITMAP *b = make(W, H);
  bevel_panel(b, 0, 0, W - 1, H - 1, PAL_BLUE, 5, 1);
  for (int x = 3; x < W - 3; x++) {
    putpixel(b, x, 3, PAL_CYCLE + (x / 4) % 16);
    putpixel(b, x, H - 4, PAL_CYCLE + (15 - (x / 4) % 16));
  }
  for (int y = 3; y < H - 3; y++) {
    putpixel(b, 3, y, PAL_CYCLE + (y / 4) % 16);
    putpixel(b, W - 4, y, PAL_CYCLE + (15 - (y / 4) % 16));
  }
  int w = text_width(f.grand, "GAME OVER");
  draw_fancy_text(b, f.grand, "GAME OVER", W / 2 - w / 2, 8, fill_cycle_rows, PAL_INK, 2, PAL_NIGHT, 3, 3);
  const char *hint = "Press jump or Esc to go on";
  draw_text_centre(b, f.small, hint, W / 2 + 1, 72, PAL_INK);
  draw_text_centre(b, f.small, hint, W / 2, 71, PAL_WHITE);
  for (int i = 0; i < 3; i++) {
    int y = 104 + 40 * i;
    rectfill(b, 6, y, W - 7, y + 30, PAL_INK);
    vgradient(b, 7, y + 1, W - 8, y + 29, PAL_BLUE, 2, 0);
    hline(b, 7, y + 29, W - 8, PAL_BLUE + 5);
  }
  return b;
}

static BITMAP *hurry_banner(const FONTS &f)
{
  BITMAP *b = make(460, 96);
  // Hazard stripes behind the words, the ends cut to arrow points.
  for (int y = 14; y < 82; y++)
    for (int x = 0; x < 460; x++) {
      int edge = std::min(x, 459 - x);
      if (edge < abs(y - 48) / 2)
        continue;
      putpixel(b, x, y, ((x + y) / 12) % 2 ? PAL_GOLD + 12 : PAL_NIGHT);
    }
  outline_sprite(b, PAL_INK);
  int w = text_width(f.grand, "HURRY UP!");
  draw_fancy_text(b, f.grand, "HURRY UP!", 230 - w / 2, 14, fill_cycle_diag, PAL_INK, 3, PAL_INK, 3, 3);
  return b;
}

static void sparkle(BITMAP *b, int x, int y, int r)
{
  hline(b, x - r, y, x + r, PAL_WHITE);
  vline(b, x, y - r, y + r, PAL_WHITE);
  if (r > 2) {
    putpixel(b, x - 1, y - 1, PAL_CYAN + 7);
    putpixel(b, x + 1, y - 1, PAL_CYAN + 7);
    putpixel(b, x - 1, y + 1, PAL_CYAN + 7);
    putpixel(b, x + 1, y + 1, PAL_CYAN + 7);
  }
}

// The praise words grow with the tier: larger letters from AMAZING on, sparkles around
// the top three.
static BITMAP *rating(const FONTS &f, const char *word, int tier)
{
  const GFONT &font = tier >= 5 ? f.grand : f.big;
  int pad = tier >= 7 ? 14 : 6;
  int w = text_width(font, word) + 2 * pad + 8, h = font.height + 2 * pad + 6;
  BITMAP *b = make(w, h);
  draw_fancy_text(b, font, word, pad + 2, pad + 1, tier < 3 ? fill_cycle_rows : fill_cycle_diag, PAL_INK,
                  tier >= 5 ? 3 : 2, PAL_NIGHT, 3, 3);
  if (tier >= 7) {
    uint32_t seed = 500 + tier;
    for (int i = 0; i < 4 + 2 * (tier - 7); i++) {
      int x = 6 + (int)(cg_rand(seed) % (w - 12));
      int y = (i % 2) ? 5 + (int)(cg_rand(seed) % 6) : h - 6 - (int)(cg_rand(seed) % 6);
      sparkle(b, x, y, 2 + (int)(cg_rand(seed) % 3));
    }
  }
  return b;
}

static BITMAP *initials_panel(const FONTS &f)
{
  // Centred at x 320 from y 180: the banner of the tables is printed at row 52, under the
  // title, "Enter your initials" at row 80, the letters centred at x 300, 320, 340 and 360
  // (panel columns 140..200) on row 150.
  BITMAP *b = make(320, 200);
  bevel_panel(b, 0, 0, 319, 199, PAL_PURPLE, 6, 1);
  rect(b, 4, 4, 315, 195, PAL_PURPLE + 9);
  int w = text_width(f.big, "NEW RECORD!");
  draw_fancy_text(b, f.big, "NEW RECORD!", 160 - w / 2, 14, fill_cycle_diag, PAL_INK, 2, PAL_NIGHT, 2, 2);
  rectfill(b, 116, 140, 224, 178, PAL_INK);
  vgradient(b, 117, 141, 223, 177, PAL_PURPLE, 1, 3);
  for (int i = 0; i < 4; i++) {
    int cx = 140 + 20 * i;
    hline(b, cx - 7, 173, cx + 7, i == 3 ? PAL_GREEN + 11 : PAL_GOLD + 12);
    hline(b, cx - 7, 174, cx + 7, PAL_INK);
  }
  const char *help = "ARROWS: PICK   JUMP: OK   OR TYPE";
  label_text_centre(b, help, 161, 185, PAL_INK);
  label_text_centre(b, help, 160, 184, PAL_PURPLE + 14);
  return b;
}

static BITMAP *special_initials(const FONTS &f)
{
  BITMAP *b = make(106, 60);
  // A trophy with a secret.
  rectfill(b, 42, 40, 62, 46, PAL_GOLD + 6);
  rectfill(b, 36, 46, 68, 52, PAL_WOOD + 6);
  ellipsefill(b, 52, 16, 18, 16, PAL_GOLD + 10);
  rectfill(b, 34, 0, 70, 14, PAL_GOLD + 10);
  rectfill(b, 48, 28, 56, 40, PAL_GOLD + 8);
  circle(b, 30, 14, 7, PAL_GOLD + 8);
  circle(b, 74, 14, 7, PAL_GOLD + 8);
  vline(b, 44, 2, 20, PAL_GOLD + 15);
  outline_sprite(b, PAL_INK);
  draw_text_centre(b, f.small, "QMX!", 53, 44, PAL_WHITE);
  return b;
}

static BITMAP *hiscore_frame(const FONTS &)
{
  // At (370, 264): the frame ends at x 637 and at the bottom of the screen, inside it and
  // with its border all round. The rows are drawn from x 370 to 631 down to y 460; the
  // title darkens everything from y 448 and runs the greeting there. So the inside turns
  // darker in flat bands towards that edge and the rows fade out into it, inside the frame.
  const int W = 268, H = 216;
  BITMAP *b = make(W, H, PAL_INK);
  rectfill(b, 2, 18, W - 3, H - 3, PAL_FIELD);
  rectfill(b, 2, 166, W - 3, H - 3, PAL_NIGHT);
  rectfill(b, 2, 178, W - 3, H - 3, PAL_INK);
  rect(b, 1, 17, W - 2, H - 2, PAL_BLUE + 6);
  bevel_panel(b, 0, 0, W - 1, 17, PAL_BLUE, 9, 5);
  label_text(b, "NAME", 5, 6, PAL_INK);
  label_text(b, "NAME", 4, 5, PAL_WHITE);
  struct { const char *text; int right; } heads[] = { { "FLOOR", 110 }, { "COMBO", 170 }, { "SCORE", 260 } };
  for (auto &h : heads) {
    label_text(b, h.text, h.right - label_width(h.text) + 1, 6, PAL_INK);
    label_text(b, h.text, h.right - label_width(h.text), 5, PAL_WHITE);
  }
  return b;
}

static BITMAP *yes_no(bool yes)
{
  // A key cap whose face is open: the question box paints the lit or unlit colour there
  // (columns 1..33, rows 1..32) before drawing this over it. The key stands in the box's
  // body above its footer and carries its own shadow.
  BITMAP *b = make(37, 36);
  rectfill(b, 2, 2, 36, 35, PAL_INK);
  rect(b, 0, 0, 34, 33, PAL_INK);
  rectfill(b, 1, 1, 33, 32, 0);
  hline(b, 1, 1, 33, PAL_GREY + 14);
  vline(b, 1, 1, 32, PAL_GREY + 14);
  hline(b, 1, 32, 33, PAL_GREY + 6);
  vline(b, 33, 1, 32, PAL_GREY + 6);
  if (yes) {
    thick_line(b, 9, 13, 15, 19, 3, PAL_INK);
    thick_line(b, 15, 19, 26, 6, 3, PAL_INK);
    thick_line(b, 9, 13, 15, 19, 2, PAL_GREEN + 9);
    thick_line(b, 15, 19, 26, 6, 2, PAL_GREEN + 9);
  } else {
    thick_line(b, 11, 6, 23, 18, 3, PAL_INK);
    thick_line(b, 23, 6, 11, 18, 3, PAL_INK);
    thick_line(b, 11, 6, 23, 18, 2, PAL_RED + 8);
    thick_line(b, 23, 6, 11, 18, 2, PAL_RED + 8);
  }
  const char *t = yes ? "YES" : "NO";
  rectfill(b, 3, 22, 31, 31, PAL_INK);
  label_text_centre(b, t, 17, 23, PAL_WHITE);
  return b;
}

static BITMAP *menu_cursor(void)
{
  // A pointing glove at twice the pixel size; the fingertip sits level with the middle of
  // the menu font's capitals (the cursor is drawn 8 rows above its line).
  static const std::vector<std::string> rows = {
    "..kkkk............",
    ".kwwwwk...........",
    ".kwwwwkkkkkkkkkkk.",
    "kwwwwwwwwwwwwwwwwk",
    "kwwwwwwwwwwwwwwwwk",
    "kwwwwwwwkkkkkkkkk.",
    "kwwwwwwwwwwwk.....",
    "kggwwwwwkkkkk.....",
    "kggwwwwwwwwwk.....",
    "kgggwwwwkkkk......",
    ".kgggwwwwwwk......",
    "..kkgggggkk.......",
    "....kkkkk.........",
  };
  BITMAP *b = make(38, 50);
  for (int y = 0; y < (int)rows.size(); y++)
    for (int x = 0; x < (int)rows[y].size(); x++) {
      char c = rows[y][x];
      int col = c == 'k' ? PAL_INK : c == 'w' ? PAL_WHITE : c == 'g' ? PAL_GREY + 9 : 0;
      if (col)
        rectfill(b, x * 2, 19 + y * 2, x * 2 + 1, 20 + y * 2, col);
    }
  // A shine on the back of the hand.
  hline(b, 4, 23, 7, PAL_CYAN + 7);
  return b;
}

// ---- browser pictures ----
static BITMAP *browser_side(const FONTS &f, const std::vector<BITMAP *> &frames)
{
  BITMAP *b = make(84, 150);
  bevel_panel(b, 0, 0, 83, 149, PAL_BLUE, 5, 2);
  // A film strip with the climber in it.
  rectfill(b, 8, 14, 75, 118, PAL_INK);
  for (int y = 16; y < 116; y += 8) {
    rectfill(b, 10, y, 13, y + 3, PAL_GREY + 12);
    rectfill(b, 70, y, 73, y + 3, PAL_GREY + 12);
  }
  rectfill(b, 17, 18, 66, 114, PAL_BLUE + 4);
  BITMAP *fr = frames[6];
  stretch_sprite(b, fr, 42 - fr->w, 22, fr->w * 2, fr->h * 2 - 12);
  draw_text_centre(b, f.small, "REPLAYS", 42, 126, PAL_GOLD + 14);
  return b;
}

// The browser's keys, each key in gold right-aligned before what it does; the sort keys
// are on the sort panel below.
static BITMAP *browser_pic(void)
{
  static const char *const keys[][2] = {
    { "ENTER", "WATCH" }, { "R", "RACE" },    { "V", "VIDEO" },
    { "F1", "FOLDER" },   { "DEL", "DELETE" }, { "ESC", "BACK" },
  };
  BITMAP *b = make(84, 64);
  bevel_panel(b, 0, 0, 83, 63, PAL_PURPLE, 5, 2);
  const int column = 40;  // the colons line up here, right of the longest key
  for (int i = 0; i < 6; i++) {
    int y = 4 + i * 10;
    label_text(b, keys[i][0], column - 6 - label_width(keys[i][0]), y, PAL_GOLD + 14);
    label_text(b, ":", column - 5, y, PAL_PURPLE + 13);
    label_text(b, keys[i][1], column + 2, y, PAL_WHITE);
  }
  return b;
}

static void sort_cell(BITMAP *b, int x, int y, const char *label, bool lit)
{
  // 32 x 12: the highlights sit 34 columns and 12 rows apart.
  rectfill(b, x, y, x + 31, y + 11, PAL_INK);
  rectfill(b, x + 1, y + 1, x + 30, y + 10, lit ? PAL_GOLD + 12 : PAL_BLUE + 4);
  label_text_centre(b, label, x + 16, y + 2, lit ? PAL_INK : PAL_BLUE + 14);
}

static BITMAP *sort_panel(void)
{
  BITMAP *b = make(84, 40);
  bevel_panel(b, 0, 0, 83, 39, PAL_BLUE, 6, 2);
  label_text_centre(b, "SORT: N S F C", 42, 3, PAL_WHITE);
  sort_cell(b, 10, 14, "NAME", false);
  sort_cell(b, 44, 14, "SCORE", false);
  sort_cell(b, 10, 26, "FLOOR", false);
  sort_cell(b, 44, 26, "COMBO", false);
  return b;
}

static BITMAP *sort_highlight(const char *label)
{
  BITMAP *b = make(32, 12);
  sort_cell(b, 0, 0, label, true);
  return b;
}

// ---- particles ----
static BITMAP *particle(int frame)
{
  // Sparkles twinkle by jumping between these eight at random: stars, crosses and gems in
  // different colours, each with a bright core.
  static const int colour[8] = { PAL_GOLD + 12, PAL_WHITE, PAL_CYAN + 1, PAL_PINK + 5,
                                 PAL_GREEN + 11, PAL_ORANGE + 11, PAL_GOLD + 14, PAL_PURPLE + 11 };
  BITMAP *b = make(9, 9);
  int c = colour[frame], core = frame == 1 ? PAL_GOLD + 15 : PAL_WHITE;
  switch (frame % 4) {
    case 0:  // four-point star
      hline(b, 0, 4, 8, c);
      vline(b, 4, 0, 8, c);
      rectfill(b, 3, 3, 5, 5, c);
      break;
    case 1:  // small cross
      hline(b, 2, 4, 6, c);
      vline(b, 4, 2, 6, c);
      break;
    case 2: {  // gem
      int pts[8] = { 4, 1, 7, 4, 4, 7, 1, 4 };
      polygon(b, 4, pts, c);
      break;
    }
    default:  // diagonal twinkle
      for (int i = 1; i < 8; i++) {
        putpixel(b, i, i, c);
        putpixel(b, 8 - i, i, c);
      }
      break;
  }
  putpixel(b, 4, 4, core);
  return b;
}

// ---- replay panel and lamps ----
static BITMAP *replay_panel(void)
{
  BITMAP *b = make(140, 40);
  bevel_panel(b, 0, 0, 139, 39, PAL_GREY, 5, 2);
  label_text(b, "REPLAY", 10, 3, PAL_GREY + 14);
  for (int i = 0; i < 3; i++) {
    rectfill(b, 96 + 10 * i, 4, 105 + 10 * i, 13, PAL_INK);
    rectfill(b, 97 + 10 * i, 5, 104 + 10 * i, 12, PAL_GREY + 3);
  }
  // Track of the progress bar (drawn by the game in colour 41 at rows 29..30).
  rectfill(b, 9, 28, 128, 31, PAL_INK);
  rectfill(b, 10, 29, 127, 30, PAL_GREY + 3);
  return b;
}

static BITMAP *lamp(int which)
{
  static const std::vector<std::string> arrows[3] = {
    { "...#....", "..##....", ".######.", "#######.", ".######.", "..##....", "...#....", "........" },
    { "....#...", "....##..", ".######.", ".#######", ".######.", "....##..", "....#...", "........" },
    { "...##...", "..####..", ".######.", "########", "...##...", "...##...", "...##...", "........" },
  };
  BITMAP *b = make(8, 8, PAL_GREEN + 5);
  draw_rows(b, 0, 0, arrows[which], { { '#', PAL_GREEN + 14 } });
  return b;
}

// ---- logo, mascots, title background, instructions ----
static BITMAP *logo(const FONTS &f)
{
  int w = text_width(f.huge, "VANTREL");
  BITMAP *b = make(w + 24, f.huge.height + 18);
  draw_fancy_text(b, f.huge, "VANTREL", 8, 4, fill_gold, PAL_INK, 3, PAL_RED + 4, 4, 5);
  // Sparkles at the letters' corners.
  for (int i = 0; i < 4; i++) {
    int x = 20 + i * w / 4, y = 12 + (i % 2) * 30;
    hline(b, x - 3, y, x + 3, PAL_WHITE);
    vline(b, x, y - 3, y + 3, PAL_WHITE);
  }
  return b;
}

static BITMAP *mascot(int which)
{
  // The climber at four times the play size, drawn with a finer face, on a round badge.
  static const int pose[3] = { 0, 6, 9 };
  static const int ramp[3] = { PAL_BLUE, PAL_PURPLE, PAL_TEAL };
  BITMAP *fig = draw_character_big(0, pose[which], 4);
  BITMAP *b = make(160, 228);
  circlefill(b, 80, 120, 74, PAL_INK);
  for (int y = -72; y <= 72; y++)
    for (int x = -72; x <= 72; x++)
      if (x * x + y * y <= 72 * 72) {
        double shade = 8.5 - (x + y) / 40.0 - (x * x + y * y) / 2200.0;
        putpixel(b, 80 + x, 120 + y, ramp[which] + std::max(1, std::min(12, dither_shade(shade, x, y))));
      }
  draw_sprite(b, fig, 80 - fig->w / 2 + 4, 8);
  destroy_bitmap(fig);
  return b;
}

static BITMAP *title_background(void)
{
  BITMAP *b = make(640, 480);
  // Night sky: deep blue at the top to violet at the horizon, dithered between bands.
  for (int y = 0; y < 480; y++) {
    int band = y * 9 / 480;
    int next = (y + 6) * 9 / 480;
    int c = band < 6 ? PAL_BLUE + 1 + band : PAL_PURPLE + 1 + (band - 6);
    int cn = next < 6 ? PAL_BLUE + 1 + next : PAL_PURPLE + 1 + (next - 6);
    for (int x = 0; x < 640; x++)
      putpixel(b, x, y, (next != band && (x + y) % 2 == 0) ? cn : c);
  }
  uint32_t seed = 1234;
  for (int i = 0; i < 260; i++) {
    int x = (int)(cg_rand(seed) % 640), y = (int)(cg_rand(seed) % 380);
    int bright = (int)(cg_rand(seed) % 4);
    putpixel(b, x, y, bright == 0 ? PAL_WHITE : bright == 1 ? PAL_BLUE + 13 : bright == 2 ? PAL_CYAN + 7 : PAL_BLUE + 9);
    if (bright == 0 && i % 6 == 0) {
      putpixel(b, x - 1, y, PAL_BLUE + 10); putpixel(b, x + 1, y, PAL_BLUE + 10);
      putpixel(b, x, y - 1, PAL_BLUE + 10); putpixel(b, x, y + 1, PAL_BLUE + 10);
    }
  }
  // The moon, between the mascot and the highscores, with a soft halo.
  for (int r = 70; r > 46; r -= 6)
    for (int y = -r; y <= r; y++)
      for (int x = -r; x <= r; x++)
        if (x * x + y * y <= r * r && (x + y) % 2 == 0)
          putpixel(b, 318 + x, 176 + y, PAL_BLUE + 6 + (70 - r) / 8);
  circlefill(b, 318, 176, 45, PAL_GOLD + 12);
  circlefill(b, 322, 172, 42, PAL_GOLD + 14);
  circlefill(b, 326, 168, 34, PAL_GOLD + 15);
  circlefill(b, 304, 190, 8, PAL_GOLD + 12);
  circlefill(b, 334, 156, 6, PAL_GOLD + 13);
  circlefill(b, 337, 190, 4, PAL_GOLD + 12);
  // Far hills and the town, dark so that menus read in front of them.
  for (int x = 0; x < 640; x++) {
    int h = 372 + (int)(14 * sin(x / 53.0) + 9 * sin(x / 21.0 + 1));
    vline(b, x, h, 479, PAL_PURPLE + 2);
  }
  seed = 77;
  for (int x = 150; x < 640;) {
    int w = 20 + (int)(cg_rand(seed) % 36), h = 30 + (int)(cg_rand(seed) % 70);
    rectfill(b, x, 480 - h, x + w - 2, 479, PAL_NIGHT);
    hline(b, x, 480 - h, x + w - 2, PAL_PURPLE + 3);
    for (int wy = 486 - h; wy < 472; wy += 8)
      for (int wx = x + 4; wx < x + w - 6; wx += 6)
        if (cg_rand(seed) % 4 == 0)
          rectfill(b, wx, wy, wx + 1, wy + 2, PAL_GOLD + 9 + (int)(cg_rand(seed) % 4));
    x += w;
  }
  // The tower, left, rising out of the picture: a lit brick cylinder that darkens towards
  // the ground, with floors jutting out above the menu.
  for (int y = 0; y < 480; y++)
    for (int x = 18; x < 198; x++) {
      double u = (x - 108) / 90.0;
      double light = 10.5 - 7 * u * u + 2.5 * u - std::max(0, y - 200) / 40.0;
      int row = y / 14;
      double ang = asin(std::max(-1.0, std::min(1.0, u)));
      int bx = (int)((ang + 2) * 14) + (row % 2) * 7;
      bool joint = y % 14 == 13 || bx % 14 == 0;
      static const double bayer[4] = { 0.0, 0.5, 0.75, 0.25 };
      int shade = (int)(light + bayer[(x % 2) + 2 * (y % 2)]) - (joint ? 4 : 0);
      putpixel(b, x, y, PAL_BRICK + std::max(0, std::min(14, shade)));
    }
  vline(b, 17, 0, 479, PAL_INK);
  vline(b, 198, 0, 479, PAL_INK);
  for (int k = 0; k < 4; k++) {
    int y = 36 + k * 62, x1 = k % 2 ? 150 : 0, x2 = x1 + 70 + (k * 23) % 40;
    rectfill(b, x1, y, x2, y + 7, PAL_GREY + 9);
    hline(b, x1, y, x2, PAL_GREY + 14);
    hline(b, x1, y + 7, x2, PAL_GREY + 5);
    rect(b, x1 - 1, y - 1, x2 + 1, y + 8, PAL_INK);
  }
  // Ground mist over the bottom: the menu and the ticker sit on it.
  for (int y = 300; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      int level = (y - 300) / 30;
      if ((x * 3 + y * 5) % 6 < level)
        putpixel(b, x, y, PAL_NIGHT);
    }
  return b;
}

// Returns the row below the last line's letters.
static int wrap_text(BITMAP *b, const GFONT &f, const std::string &text, int x, int y, int width, int colour, int line)
{
  std::string cur, word;
  auto flush = [&]() {
    draw_text(b, f, cur, x + 1, y + 1, PAL_INK);
    draw_text(b, f, cur, x, y, colour);
    y += line;
    cur.clear();
  };
  for (size_t i = 0; i <= text.size(); i++) {
    char c = i < text.size() ? text[i] : ' ';
    if (c == ' ' || c == '\n') {
      std::string trial = cur.empty() ? word : cur + " " + word;
      if (text_width(f, trial) > width && !cur.empty()) {
        flush();
        cur = word;
      } else {
        cur = trial;
      }
      word.clear();
      if (c == '\n')
        flush();
    } else {
      word += c;
    }
  }
  if (!cur.empty())
    flush();
  return y - line + f.height;
}

static BITMAP *instructions(const FONTS &f, const std::vector<BITMAP *> &frames, BITMAP *wall, BITMAP *badge,
                            BITMAP *clock)
{
  BITMAP *b = make(640, 480);
  int w = text_width(f.big, "HOW TO PLAY");
  draw_fancy_text(b, f.big, "HOW TO PLAY", 320 - w / 2, 18, fill_cycle_diag, PAL_INK, 2, PAL_NIGHT, 3, 3);
  // One dark board behind the panels: the gutters between them are part of it, so nothing
  // of the title picture (the moon sits right behind the middle) shows through the text.
  bevel_panel(b, 12, 72, 627, 439, PAL_BLUE, 2, 1);
  struct SECTION { int x, y, w, h, icon; const char *title, *text; };
  const SECTION sections[] = {
    { 20, 80, 292, 112, 1, "RUN AND JUMP",
      "Arrows run, Space jumps: the faster you run, the higher you jump. A floor is solid "
      "from below: jump from right under one and you bump your head." },
    { 328, 80, 292, 112, 2, "BOUNCE OFF THE WALLS",
      "Run into a side wall and you bounce off it, keeping most of your speed. Use the "
      "walls to turn fast and build up speed for the big jumps." },
    { 20, 202, 292, 128, 3, "COMBOS",
      "A big jump lands two floors or more up. Two in a row, the second before the bar "
      "runs dry, make a combo: one alone is not one yet. A combo scores its floors "
      "squared." },
    { 328, 202, 292, 128, 4, "HURRY UP!",
      "Once you climb, the tower starts to scroll. When the clock rings the scroll speeds up, "
      "five times in all. Drop below the bottom and the game is over." },
    { 20, 340, 600, 92, 0, "KEYS",
      "ReJump (Controls menu): hold jump to jump again on every landing.\n"
      "P: pause   Esc: leave the game   F1: screenshot   Keys can be changed in the Options.\n"
      "Every game is recorded: watch or save it after the game, replay saved ones from Load Replay.\n"
      "Score: ten points a floor, and every combo's floors squared." },
  };
  for (const SECTION &s : sections) {
    // Each part in its own raised panel on the board.
    bevel_panel(b, s.x, s.y, s.x + s.w - 1, s.y + s.h - 1, PAL_BLUE, 4, 1);
    draw_fancy_text(b, f.mono_title, s.title, s.x + 10, s.y + 4, fill_gold, PAL_INK, 1, -1, 0, 0);
    int text_w = s.icon ? s.w - 92 : s.w - 20;
    // Text that runs out of its panel is cut off on the screen: better no content at all.
    if (wrap_text(b, f.small, s.text, s.x + 10, s.y + 28, text_w, PAL_WHITE, 15) > s.y + s.h - 2) {
      fprintf(stderr, "contentgen: the instructions' \"%s\" text runs out of its panel\n", s.title);
      exit(1);
    }
    // A picture of the thing explained, at the panel's right.
    int ix = s.x + s.w - 78, iy = s.y + 26, iw = 68, ih = s.h - 34;
    if (s.icon) {
      rectfill(b, ix - 1, iy - 1, ix + iw, iy + ih, PAL_INK);
      vgradient(b, ix, iy, ix + iw - 1, iy + ih - 1, PAL_BLUE, 6, 3);
    }
    int floor_y = iy + ih - 8;
    switch (s.icon) {
      case 1:  // running, then rising
        draw_sprite(b, frames[2], ix + 2, floor_y - 52);
        draw_sprite(b, frames[5], ix + 34, floor_y - 70);
        hline(b, ix, floor_y, ix + iw - 1, PAL_GREY + 12);
        rectfill(b, ix, floor_y + 1, ix + iw - 1, floor_y + 4, PAL_GREY + 7);
        break;
      case 2:  // flying away from the wall
        blit(wall, b, 0, 0, ix + iw - 18, iy, 18, ih);
        draw_sprite_h_flip(b, frames[6], ix + 18, iy + 14);
        for (int k = 0; k < 3; k++)
          hline(b, ix + 50, iy + 24 + 6 * k, ix + 56 - 2 * k, PAL_WHITE);
        break;
      case 3: {  // the combo medal
        int bw = 64, bh = 31;
        stretch_sprite(b, badge, ix + 2, iy + ih / 2 - bh / 2, bw, bh);
        draw_text_centre(b, f.title, "4", ix + 34, iy + ih / 2 - f.title.height / 2, -1);
        break;
      }
      case 4:  // the clock
        stretch_sprite(b, clock, ix + 10, iy + ih / 2 - 28, 48, 57);
        break;
      default:
        break;
    }
  }
  std::string back = "Press jump, Enter or Esc to go back";
  draw_text_centre(b, f.small, back, 321, 451, PAL_INK);
  draw_text_centre(b, f.small, back, 320, 450, PAL_CYCLE + 3);
  return b;
}

static BITMAP *side_wall(void)
{
  // A stone pillar, seamless every 124 rows. Column 0 is the inner edge: the right wall
  // shows columns 0..74 from x 565, the mirrored left wall columns 0..60 up to x 60.
  const int W = 118;
  BITMAP *b = make(W, 124);
  for (int y = 0; y < 124; y++)
    for (int x = 0; x < W; x++) {
      int course = y / 31;
      int off = course % 2 ? 22 : 0;
      int bx = (x + off) % 44, by = y % 31;
      bool joint = by == 30 || bx == 43;
      // Each block is lit from the top left and bevelled.
      int shade = 10 - x / 30;
      if (by == 0 || bx == 0) shade += 2;
      if (by == 29 || bx == 42) shade -= 2;
      if (((x * 7 + y * 11) ^ (x * y)) % 23 == 0) shade -= 1;
      if (joint) shade = 3;
      putpixel(b, x, y, PAL_STONE + std::max(0, std::min(6, shade / 2)));
    }
  // Inner edge: a rounded lip with a highlight, then a dark line against the shaft.
  for (int y = 0; y < 124; y++) {
    putpixel(b, 0, y, PAL_INK);
    putpixel(b, 1, y, PAL_STONE + 3);
    putpixel(b, 2, y, PAL_WHITE);
    putpixel(b, 3, y, PAL_STONE + 6);
    putpixel(b, 4, y, PAL_STONE + 5);
    putpixel(b, 7, y, PAL_STONE + 2);
  }
  // A brass pipe running down the wall with a clamp on every block course.
  for (int y = 0; y < 124; y++) {
    static const int pipe[8] = { 1, 4, 6, 7, 6, 5, 3, 1 };
    for (int i = 0; i < 8; i++)
      putpixel(b, 14 + i, y, i == 0 || i == 7 ? PAL_INK : PAL_GOLD + 3 + pipe[i]);
  }
  for (int y = 12; y < 124; y += 31) {
    rectfill(b, 12, y, 23, y + 4, PAL_INK);
    rectfill(b, 13, y + 1, 22, y + 3, PAL_GREY + 8);
    hline(b, 13, y + 1, 22, PAL_GREY + 12);
  }
  return b;
}

std::vector<BITMAP *> build_pictures(const FONTS &f, const PALETTE)
{
  std::vector<BITMAP *> p(99, nullptr);
  std::vector<BITMAP *> frames = build_character_frames(0);
  p[1] = brick();
  p[2] = browser_pic();
  p[3] = yes_no(false);
  p[4] = yes_no(true);
  p[5] = clock_face();
  p[6] = clock_hand();
  p[7] = combo_badge();
  p[8] = combo_fill();
  p[9] = combo_frame();
  for (int s = 0; s < 11; s++)
    for (int k = 0; k < 3; k++)
      p[10 + 3 * s + k] = floor_tile(s, k);
  p[46] = game_over_panel(f);
  for (int i = 0; i < 3; i++)
    p[47 + i] = mascot(i);
  p[50] = initials_panel(f);
  p[51] = special_initials(f);
  p[52] = hiscore_frame(f);
  p[53] = hurry_banner(f);
  p[68] = side_wall();
  p[54] = instructions(f, frames, p[68], p[7], p[5]);
  p[55] = menu_cursor();
  p[56] = dialog_box();
  p[57] = browser_side(f, frames);
  static const char *words[10] = { "GOOD", "SWEET", "GREAT", "SUPER", "WOW", "AMAZING", "EXTREME",
                                   "FANTASTIC", "SPLENDID", "UNBELIEVABLE" };
  for (int i = 0; i < 10; i++)
    p[58 + i] = rating(f, words[i], i);
  for (int s = 0; s < 11; s++)
    p[69 + s] = floor_sign(s, f);
  p[80] = sort_panel();
  p[81] = sort_highlight("COMBO");
  p[82] = sort_highlight("FLOOR");
  p[83] = sort_highlight("NAME");
  p[84] = sort_highlight("SCORE");
  for (int i = 0; i < 8; i++)
    p[85 + i] = particle(i);
  p[93] = logo(f);
  p[94] = title_background();
  p[95] = replay_panel();
  for (int i = 0; i < 3; i++)
    p[96 + i] = lamp(i);
  for (BITMAP *fr : frames)
    destroy_bitmap(fr);
  return p;
}

BITMAP *build_contact_sheet(const std::vector<BITMAP *> &pics, const FONTS &f)
{
  // Items in a grid of cells; big pictures are shown shrunk to their cell.
  const int cw = 128, ch = 120, cols = 10;
  int rows = (99 + cols - 1) / cols;
  BITMAP *sheet = make(cw * cols, ch * rows, PAL_GREY + 3);
  for (int i = 0; i < 99; i++) {
    int cx = (i % cols) * cw, cy = (i / cols) * ch;
    rectfill(sheet, cx + 1, cy + 1, cx + cw - 2, cy + ch - 2, (i % 2) ? PAL_GREY + 5 : PAL_GREY + 6);
    char num[16];
    snprintf(num, sizeof num, "%d", i);
    draw_text(sheet, f.small, num, cx + 3, cy + 2, PAL_WHITE);
    if (i == 0) {
      for (int c = 0; c < 256; c++)
        rectfill(sheet, cx + 4 + (c % 16) * 7, cy + 16 + (c / 16) * 6, cx + 9 + (c % 16) * 7, cy + 20 + (c / 16) * 6, c);
      continue;
    }
    if (i >= 43 && i <= 45) {
      const GFONT &font = i == 43 ? f.large : i == 44 ? f.title : f.small;
      draw_text(sheet, font, "Abc 123", cx + 4, cy + 18, i == 45 ? PAL_WHITE : -1);
      draw_text(sheet, font, "{}%\xa4", cx + 4, cy + 18 + font.height, i == 45 ? PAL_WHITE : -1);
      continue;
    }
    BITMAP *b = pics[i];
    int aw = cw - 8, ah = ch - 20;
    if (b->w <= aw && b->h <= ah) {
      draw_sprite(sheet, b, cx + 4, cy + 16);
    } else {
      double s = std::min((double)aw / b->w, (double)ah / b->h);
      stretch_sprite(sheet, b, cx + 4, cy + 16, std::max(1, (int)(b->w * s)), std::max(1, (int)(b->h * s)));
    }
  }
  return sheet;
}
