// The default characters. Both are drawn from one jointed figure posed fifteen times
// (frames face right, feet on the bottom row, centre at column 14); the first becomes a
// frames sheet with sound files beside it, the second a character data file.
#include "draw.h"

#include <cmath>
#include <cstdio>

// Frame size: the game places a frame's top-left 14 pixels left of and 51 above the feet.
// The two balancing frames are placed 11 left (26 when mirrored) and 50 above: they are
// 38 wide with the foot that still stands on the floor at their left edge.
static const int FRAME_W = 30, FRAME_H = 52;
static const int EDGE_W = 38, EDGE_H = 51;

struct LOOK {
  int hat, hat_light, skin, skin_dark, jacket, jacket_dark, jacket_light, trousers, trousers_dark,
      boots, scarf, hair;
  int hat_kind;  // 0 beanie with pompom, 1 flowing hair with a band
};

static LOOK look_of(int which)
{
  if (which == 0)
    return { PAL_RED + 8, PAL_RED + 12, PAL_SKIN + 5, PAL_SKIN + 3, PAL_BLUE + 8, PAL_BLUE + 5, PAL_BLUE + 11,
             PAL_WOOD + 6, PAL_WOOD + 4, PAL_GREY + 3, PAL_GOLD + 12, PAL_WOOD + 3, 0 };
  // The second character keeps its colours in the band left free for characters.
  return { PAL_OWN + 4, PAL_OWN + 5, PAL_OWN + 8, PAL_OWN + 7, PAL_OWN + 12, PAL_OWN + 11, PAL_OWN + 13,
           PAL_OWN + 16, PAL_OWN + 15, PAL_OWN + 18, PAL_OWN + 20, PAL_OWN + 2, 1 };
}

void character_palette(int which, const PALETTE base, PALETTE out)
{
  for (int i = 0; i < 256; i++)
    out[i] = base[i];
  if (which == 0)
    return;
  // Own colours of the second character (6-bit components).
  static const int own[24][3] = {
    { 4, 4, 6 },    { 10, 10, 14 },  { 52, 54, 60 },  { 60, 62, 63 },  // 0-3 silver hair
    { 12, 40, 20 }, { 24, 56, 32 },  { 0, 0, 0 },     { 44, 28, 18 },  // 4-5 green band, 7 skin dark
    { 54, 38, 26 }, { 0, 0, 0 },     { 0, 0, 0 },     { 30, 8, 24 },   // 8 skin, 11 coat dark
    { 46, 14, 38 }, { 58, 30, 52 },  { 0, 0, 0 },     { 12, 12, 28 },  // 12 coat, 13 coat light, 15 trousers dark
    { 20, 20, 44 }, { 0, 0, 0 },     { 26, 16, 10 },  { 0, 0, 0 },     // 16 trousers, 18 boots
    { 62, 52, 14 }, { 0, 0, 0 },     { 0, 0, 0 },     { 0, 0, 0 },     // 20 scarf
  };
  for (int i = 0; i < 24; i++)
    if (own[i][0] || own[i][1] || own[i][2]) {
      out[PAL_OWN + i].r = (unsigned char)own[i][0];
      out[PAL_OWN + i].g = (unsigned char)own[i][1];
      out[PAL_OWN + i].b = (unsigned char)own[i][2];
    }
}

struct POSE {
  double lean;               // body lean in degrees, positive forward
  double crouch;             // pixels the hips sink
  double back_leg[2], front_leg[2];  // thigh and shin angles from straight down, + forward
  double back_arm[2], front_arm[2];  // upper arm and forearm angles from straight down
  int eyes;                  // 0 ahead, 1 back at the viewer, 2 up, 3 wide, 4 squeezed
  int mouth;                 // 0 smile, 1 open, 2 flat
  double head_dx, head_dy;
  double lift;               // whole figure raised (airborne frames)
};

static const POSE poses[15] = {
  // 0 standing
  { 0, 0, { -6, -2 }, { 6, 2 }, { -8, 10 }, { 10, 20 }, 0, 0, 0, 0, 0 },
  // 1-4 running
  { 12, 1, { -30, -70 }, { 35, 5 }, { 40, 90 }, { -40, -10 }, 0, 0, 0, 0, 0 },
  { 12, 2, { -10, -40 }, { 15, -5 }, { 15, 60 }, { -15, 10 }, 0, 1, 0, 0, 0 },
  { 12, 1, { 35, 5 }, { -30, -70 }, { -40, -10 }, { 40, 90 }, 0, 0, 0, 0, 0 },
  { 12, 2, { 15, -5 }, { -10, -40 }, { -15, 10 }, { 15, 60 }, 0, 1, 0, 0, 0 },
  // 5 rising fast: stretched, front arm punching up
  { 6, -1, { -10, -20 }, { 20, -30 }, { 200, 190 }, { 130, 160 }, 2, 1, 0, -1, 0 },
  // 6 airborne: knees tucked, arms out
  { 4, 0, { 40, -20 }, { 70, -10 }, { 100, 60 }, { 110, 140 }, 0, 1, 0, 0, 0 },
  // 7 falling fast: arms up and flailing, legs apart
  { -4, 0, { -25, -5 }, { 30, 10 }, { 220, 200 }, { 120, 150 }, 3, 1, 0, 0, 0 },
  // 8 straight up: both arms high, legs together
  { 0, -1, { -3, -3 }, { 3, 3 }, { 205, 185 }, { 145, 172 }, 2, 0, 0, -1, 0 },
  // 9, 10 idle glances
  { 0, 0, { -6, -2 }, { 6, 2 }, { -20, 30 }, { 8, 40 }, 1, 0, -1, 0, 0 },
  { -2, 0, { -6, -2 }, { 6, 2 }, { -8, 10 }, { 60, 150 }, 2, 2, 0, -1, 0 },
  // 11 danger: knees knocking, hands up
  { -6, 3, { 20, -20 }, { -20, 20 }, { 210, 190 }, { 130, 150 }, 3, 1, 0, 1, 0 },
  // 12 spinning: curled into a ball in the middle of the frame, which is rotated about its centre
  { 30, 8, { 80, -30 }, { 95, -20 }, { 60, 0 }, { 75, 10 }, 4, 2, 1, 2, 12 },
  // 13, 14 balancing on an edge: leaning forward over it, arms windmilling
  { 28, 1, { -12, -18 }, { 35, 55 }, { 120, 80 }, { -60, -100 }, 3, 1, 1, 0, 0 },
  { 24, 1, { -12, -18 }, { 35, 50 }, { 60, 20 }, { 135, 100 }, 3, 2, 1, 0, 0 },
};

static void pt(double x, double y, double ang, double len, double &ox, double &oy)
{
  double r = ang * M_PI / 180.0;
  ox = x + sin(r) * len;
  oy = y + cos(r) * len;
}

// Where and how large the figure is drawn: frame units (one pixel of a play frame) are
// scaled by s, so the same figure serves the play frames and the title mascot.
struct VIEW {
  BITMAP *b;
  double ox, oy;
  int s;
  int X(double x) const { return (int)lround(ox + x * s); }
  int Y(double y) const { return (int)lround(oy + y * s); }
  int line() const { return s > 1 ? s / 2 + 1 : 1; }  // outline thickness in pixels
};

static void seg(const VIEW &v, double x1, double y1, double x2, double y2, double r, int colour, double grow = 0)
{
  thick_line(v.b, v.ox + x1 * v.s, v.oy + y1 * v.s, v.ox + x2 * v.s, v.oy + y2 * v.s, r * v.s + grow, colour);
}

// Draws one part twice: an ink silhouette a little larger, then the colour on top.
static void limb(const VIEW &v, double x1, double y1, double x2, double y2, double r, int colour)
{
  seg(v, x1, y1, x2, y2, r, PAL_INK, v.line());
  seg(v, x1, y1, x2, y2, r, colour);
}

static void disc(const VIEW &v, double x, double y, double r, int colour, double grow = 0)
{
  circlefill(v.b, v.X(x), v.Y(y), (int)lround(r * v.s + grow), colour);
}

static void draw_figure(const VIEW &v, const POSE &p, const LOOK &k)
{
  BITMAP *b = v.b;
  double hip_x = 14, hip_y = 33 + p.crouch - p.lift;
  double lr = p.lean * M_PI / 180.0;
  double neck_x = hip_x + sin(lr) * 12, neck_y = hip_y - cos(lr) * 12;
  double sh_x = hip_x + sin(lr) * 10, sh_y = hip_y - cos(lr) * 10;
  double head_x = neck_x + sin(lr) * 6 + 1 + p.head_dx, head_y = neck_y - cos(lr) * 6 + p.head_dy;
  bool big = v.s > 1;

  auto leg = [&](const double *a, int trousers, int boot) {
    double kx, ky, fx, fy;
    pt(hip_x, hip_y, a[0], 8, kx, ky);
    pt(kx, ky, a[1], 8, fx, fy);
    limb(v, hip_x, hip_y, kx, ky, 2, trousers);
    limb(v, kx, ky, fx, fy, 2, trousers);
    // Boot points forward (to the right) whatever the leg does.
    int bx = v.X(fx + 1), by = v.Y(fy);
    ellipsefill(b, bx, by, 3 * v.s + v.line(), 2 * v.s + v.line(), PAL_INK);
    ellipsefill(b, bx, by, 3 * v.s, 2 * v.s, boot);
    hline(b, v.X(fx - 1), v.Y(fy) - v.s, v.X(fx + 2), boot + 3);
    if (big)
      hline(b, bx - 3 * v.s, by + 2 * v.s - 1, bx + 3 * v.s, PAL_INK);
  };
  auto arm = [&](const double *a, int sleeve) {
    double ex, ey, hx, hy;
    pt(sh_x, sh_y, a[0], 6, ex, ey);
    pt(ex, ey, a[1], 7, hx, hy);
    limb(v, sh_x, sh_y, ex, ey, 1.5, sleeve);
    limb(v, ex, ey, hx, hy, 1.5, sleeve);
    disc(v, hx, hy, big ? 1.6 : 1, PAL_INK, v.line());
    disc(v, hx, hy, big ? 1.6 : 1, big ? PAL_WHITE : k.skin);
  };

  arm(p.back_arm, k.jacket_dark);
  leg(p.back_leg, k.trousers_dark, k.boots);
  // Torso: a jacket capsule with a lit front edge.
  limb(v, hip_x, hip_y, neck_x, neck_y, 4.5, k.jacket);
  seg(v, hip_x + 2.5, hip_y - 1, neck_x + 2.5, neck_y + 1, big ? 0.4 : 0.5, k.jacket_light);
  if (big) {
    // Zip and pocket.
    seg(v, hip_x + 0.8, hip_y - 1, neck_x + 0.8, neck_y + 2, 0.15, k.jacket_dark);
    seg(v, hip_x - 2.5, hip_y - 3, hip_x + 0.5, hip_y - 3, 0.2, k.jacket_dark);
  }
  seg(v, hip_x - 4, hip_y + 2, hip_x + 4, hip_y + 2, big ? 0.5 : 0.3, k.trousers_dark);
  leg(p.front_leg, k.trousers, k.boots);

  // Scarf with a tail flying behind.
  limb(v, neck_x - 3, neck_y + 1, neck_x + 3, neck_y + 1, 1.5, k.scarf);
  limb(v, neck_x - 3, neck_y + 1, neck_x - 7, neck_y + 4 + p.lean / 10, 1, k.scarf);
  if (big)
    for (int i = 0; i < 3; i++)
      seg(v, neck_x - 3.5 - i * 1.2, neck_y + 0.8 + i * 0.5, neck_x - 3.5 - i * 1.2, neck_y + 2.0 + i * 0.5, 0.3, k.hat);

  // Head.
  double hx = head_x, hy = head_y;
  disc(v, hx, hy, 6, PAL_INK, v.line());
  disc(v, hx, hy, 6, k.skin);
  disc(v, hx - 2, hy + 2, 3, k.skin);
  if (big)
    disc(v, hx + 2.5, hy + 2.8, 1.1, PAL_PINK + 5);  // cheek
  else
    putpixel(b, v.X(hx - 4), v.Y(hy + 3), k.skin_dark);
  // Cap of hair or hat over the top half of the head.
  int r6 = 6 * v.s;
  for (int y = v.Y(hy) - r6; y <= v.Y(hy - 1); y++)
    for (int x = v.X(hx) - r6; x <= v.X(hx) + r6; x++) {
      int dx = x - v.X(hx), dy = y - v.Y(hy);
      if (dx * dx + dy * dy > r6 * r6)
        continue;
      int c;
      if (k.hat_kind == 0)
        c = y <= v.Y(hy - 4) ? k.hat_light : k.hat;
      else
        c = y <= v.Y(hy - 4) ? k.hair + 1 : k.hair;
      if (big && k.hat_kind == 0 && ((x - v.X(hx)) / v.s) % 2 == 0 && y > v.Y(hy - 4))
        c = k.hat - 1;  // knitted ribs
      putpixel(b, x, y, c);
    }
  if (k.hat_kind == 0) {
    seg(v, hx - 6, hy - 1, hx + 6, hy - 1, big ? 0.6 : 0.3, PAL_INK);
    seg(v, hx - 6, hy - 2, hx + 6, hy - 2, big ? 0.5 : 0.3, k.hat - 2);
    // Pompom.
    if (big) {
      disc(v, hx - 2, hy - 6.6, 1.6, PAL_INK, v.line());
      disc(v, hx - 2, hy - 6.6, 1.6, PAL_WHITE);
      disc(v, hx - 2.4, hy - 7, 0.5, PAL_GREY + 12);
    } else {
      rectfill(b, v.X(hx - 4), v.Y(hy - 9), v.X(hx - 1), v.Y(hy - 6), PAL_INK);
      rectfill(b, v.X(hx - 3), v.Y(hy - 8), v.X(hx - 2), v.Y(hy - 7), PAL_WHITE);
    }
    // Hair showing under the hat at the back, and an ear.
    rectfill(b, v.X(hx - 6), v.Y(hy), v.X(hx - 5) + v.s - 1, v.Y(hy + 2) + v.s - 1, k.hair);
    rectfill(b, v.X(hx - 1), v.Y(hy + 1), v.X(hx - 1) + v.s - 1, v.Y(hy + 1) + v.s - 1, k.skin_dark);
  } else {
    limb(v, hx - 5, hy - 2, hx - 11, hy + 3 - p.lean / 8, 1.5, k.hair);
    seg(v, hx - 6, hy - 3, hx + 6, hy - 3, big ? 0.5 : 0.3, k.hat);
  }
  // Face: the eye looks where the pose says.
  double ex = hx + 3, ey = hy + 1;
  if (p.eyes == 1) ex = hx + 1;
  if (p.eyes == 2) ey = hy;
  if (big) {
    int cx = v.X(ex), cy = v.Y(ey);
    ellipsefill(b, cx, cy, v.s + 1, (int)(v.s * 1.5) + 1, PAL_INK);
    ellipsefill(b, cx, cy, v.s, (int)(v.s * 1.5), PAL_WHITE);
    int px = cx + (p.eyes == 1 ? -1 : 1) * (v.s / 2), py = cy + (p.eyes == 2 ? -v.s / 2 : 0);
    if (p.eyes == 4) {
      rectfill(b, cx - v.s, cy - 1, cx + v.s, cy + 1, PAL_INK);
    } else {
      circlefill(b, px, py, p.eyes == 3 ? v.s / 3 : v.s / 2 + 1, PAL_INK);
      putpixel(b, px - 1, py - 1, PAL_WHITE);
    }
    // Eyebrow.
    seg(v, ex - 1.2, ey - 2.3 - (p.eyes == 3 ? 0.6 : 0), ex + 1.2, ey - 2.6 - (p.eyes == 3 ? 0.6 : 0), 0.3, k.hair);
    // Nose and mouth.
    disc(v, hx + 5.7, hy + 2.0, 1.0, PAL_INK, v.line());
    disc(v, hx + 5.7, hy + 2.0, 1.0, k.skin);
    if (p.mouth == 1)
      ellipsefill(b, v.X(hx + 3.4), v.Y(hy + 4.4), v.s / 2 + 1, v.s / 2 + 2, PAL_INK);
    else if (p.mouth == 0)
      for (int i = -4; i <= 4; i++)
        putpixel(b, v.X(hx + 3.5) + i, v.Y(hy + 4.2) + (i * i) / 8, PAL_INK);
    else
      hline(b, v.X(hx + 2.6), v.Y(hy + 4.3), v.X(hx + 4.2), PAL_INK);
  } else {
    int cx = v.X(ex), cy = v.Y(ey);
    if (p.eyes == 3) {
      rectfill(b, cx - 1, cy - 1, cx + 1, cy + 1, PAL_WHITE);
      putpixel(b, cx, cy, PAL_INK);
    } else if (p.eyes == 4) {
      hline(b, cx - 1, cy, cx + 1, PAL_INK);
    } else {
      vline(b, cx, cy - 1, cy, PAL_INK);
      if (p.eyes == 1)
        vline(b, cx - 3, cy - 1, cy, PAL_INK);
    }
    putpixel(b, v.X(hx + 6), v.Y(hy + 2), k.skin_dark);  // nose
    if (p.mouth == 1)
      putpixel(b, v.X(hx + 3), v.Y(hy + 4), PAL_INK);
    else if (p.mouth == 0)
      hline(b, v.X(hx + 2), v.Y(hy + 4), v.X(hx + 4), PAL_INK);
    else
      hline(b, v.X(hx + 2), v.Y(hy + 4), v.X(hx + 3), PAL_INK);
  }
  // Danger: a drop of sweat.
  if (p.eyes == 3 && p.crouch > 2) {
    disc(v, hx - 6, hy - 3, big ? 1 : 0, PAL_CYAN + 1);
    putpixel(b, v.X(hx - 6), v.Y(hy - 2), PAL_BLUE + 12);
  }

  arm(p.front_arm, k.jacket);
}

BITMAP *draw_character_big(int which, int pose, int scale)
{
  BITMAP *b = create_bitmap_ex(8, FRAME_W * scale, FRAME_H * scale);
  clear_to_color(b, 0);
  VIEW v = { b, scale / 2.0, scale / 2.0, scale };
  draw_figure(v, poses[pose], look_of(which));
  return b;
}

// Light from the top left: a colour that touches the outline above or left of it takes
// its lighter shade, one that touches it below or right its darker shade.
static void rim_light(BITMAP *b, int which)
{
  struct SHADES { int base, light, dark; };
  static const SHADES dorvik[] = {
    { PAL_BLUE + 8, PAL_BLUE + 10, PAL_BLUE + 6 }, { PAL_BLUE + 5, PAL_BLUE + 7, PAL_BLUE + 4 },
    { PAL_WOOD + 6, PAL_WOOD + 8, PAL_WOOD + 4 },  { PAL_WOOD + 4, PAL_WOOD + 6, PAL_WOOD + 3 },
    { PAL_RED + 8, PAL_RED + 10, PAL_RED + 6 },    { PAL_SKIN + 5, PAL_SKIN + 6, PAL_SKIN + 4 },
  };
  static const SHADES selka[] = {
    { PAL_OWN + 12, PAL_OWN + 13, PAL_OWN + 11 }, { PAL_OWN + 16, PAL_OWN + 16, PAL_OWN + 15 },
    { PAL_OWN + 2, PAL_OWN + 3, PAL_OWN + 2 },    { PAL_OWN + 8, PAL_OWN + 8, PAL_OWN + 7 },
  };
  const SHADES *table = which ? selka : dorvik;
  int n = which ? 4 : 6;
  BITMAP *copy = create_bitmap_ex(8, b->w, b->h);
  blit(b, copy, 0, 0, 0, 0, b->w, b->h);
  auto ink = [&](int x, int y) { return x >= 0 && y >= 0 && x < b->w && y < b->h && getpixel(copy, x, y) == PAL_INK; };
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) {
      int c = getpixel(copy, x, y);
      for (int i = 0; i < n; i++)
        if (c == table[i].base) {
          if (ink(x, y - 1) || ink(x - 1, y))
            putpixel(b, x, y, table[i].light);
          else if (ink(x, y + 1) || ink(x + 1, y))
            putpixel(b, x, y, table[i].dark);
        }
    }
  destroy_bitmap(copy);
}

std::vector<BITMAP *> build_character_frames(int which)
{
  LOOK k = look_of(which);
  std::vector<BITMAP *> frames;
  for (int i = 0; i < 15; i++) {
    bool edge = i == 13 || i == 14;
    BITMAP *b = create_bitmap_ex(8, edge ? EDGE_W : FRAME_W, edge ? EDGE_H : FRAME_H);
    clear_to_color(b, 0);
    VIEW v = { b, edge ? -6.0 : 0.0, edge ? -1.0 : 0.0, 1 };
    draw_figure(v, poses[i], k);
    rim_light(b, which);
    frames.push_back(b);
  }
  return frames;
}

static int write_text(const std::string &path, const std::string &text)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return -1;
  fwrite(text.data(), 1, text.size(), f);
  return fclose(f) == 0 ? 0 : -1;
}

int build_characters(const std::string &run_dir, const PALETTE base, const std::string &scratch)
{
  std::string dir = run_dir + "/characters";
  cg_mkdir(dir);

  // Dorvik: a frames sheet on index 255, sounds as plain files.
  {
    std::string d = dir + "/dorvik";
    cg_mkdir(d);
    std::vector<BITMAP *> frames = build_character_frames(0);
    // Frames side by side on index 255, two columns apart, with a free last column and row.
    int w = 2, h = FRAME_H + 3;
    for (BITMAP *f : frames)
      w += f->w + 2;
    BITMAP *sheet = create_bitmap_ex(8, w, h);
    clear_to_color(sheet, PAL_SHEET);
    int x = 1;
    for (BITMAP *f : frames) {
      blit(f, sheet, 0, 0, x, 1, f->w, f->h);
      x += f->w + 2;
    }
    PALETTE pal;
    character_palette(0, base, pal);
    if (save_bitmap((d + "/dorvik.bmp").c_str(), sheet, pal) != 0)
      return -1;
    destroy_bitmap(sheet);
    for (BITMAP *b : frames)
      destroy_bitmap(b);
    CHARACTER_SOUNDS s = build_character_sounds(0, scratch);
    write_wav(d + "/jumplo.wav", s.jump_lo);
    write_wav(d + "/jumpmed.wav", s.jump_med);
    write_wav(d + "/jumphi.wav", s.jump_hi);
    write_wav(d + "/edge.wav", s.edge);
    write_bytes(d + "/greeting.ogg", encode_ogg(s.greeting, 0.4f, 101));
    write_bytes(d + "/pause.ogg", encode_ogg(s.pause, 0.4f, 102));
    write_bytes(d + "/death.ogg", encode_ogg(s.death, 0.4f, 103));
    if (write_text(d + "/dorvik.txt",
                   "Dorvik, the climber in the red hat.\n"
                   "[frames] dorvik.bmp\n"
                   "[greeting] greeting.ogg\n"
                   "[pause] pause.ogg\n"
                   "[death] death.ogg\n"
                   "[jumplo] jumplo.wav\n"
                   "[jumpmed] jumpmed.wav\n"
                   "[jumphi] jumphi.wav\n"
                   "[edge] edge.wav\n") != 0)
      return -1;
  }

  // Selka: everything in one character data file (no password).
  {
    std::string d = dir + "/selka";
    cg_mkdir(d);
    PALETTE pal;
    character_palette(1, base, pal);
    std::vector<DATA_ITEM> items;
    items.push_back({ DAT_PALETTE, "PALETTE", palette_body(pal) });
    std::vector<BITMAP *> frames = build_character_frames(1);
    for (int i = 0; i < 15; i++) {
      char name[16];
      snprintf(name, sizeof name, "FRAME%02d", i);
      items.push_back({ DAT_BITMAP, name, bitmap_body(frames[i]) });
      destroy_bitmap(frames[i]);
    }
    CHARACTER_SOUNDS s = build_character_sounds(1, scratch);
    // Short effects as Allegro samples, voices and music as Ogg Vorbis bytes.
    auto samp = [&](const PCM &p) { return sample_body(to_int16(p), p.rate); };
    items.push_back({ DAT_SAMPLE, "JUMP_LO", samp(s.jump_lo) });
    items.push_back({ DAT_SAMPLE, "JUMP_MED", samp(s.jump_med) });
    items.push_back({ DAT_SAMPLE, "JUMP_HI", samp(s.jump_hi) });
    items.push_back({ DAT_DATA, "GREETING_OGG", encode_ogg(s.greeting, 0.4f, 201) });
    items.push_back({ DAT_DATA, "PAUSE_OGG", encode_ogg(s.pause, 0.4f, 202) });
    items.push_back({ DAT_DATA, "DEATH_OGG", encode_ogg(s.death, 0.4f, 203) });
    items.push_back({ DAT_SAMPLE, "EDGE", samp(s.edge) });
    items.push_back({ DAT_DATA, "MUSIC_OGG", encode_ogg(s.music, 0.3f, 204) });
    // The music is only taken when one more item follows it.
    std::string about = "Selka, the second climber of Vantrel.\n";
    items.push_back({ DAT_DATA, "ABOUT", BYTES(about.begin(), about.end()) });
    if (write_datafile(d + "/selka.dat", items, nullptr) != 0)
      return -1;
    if (write_text(d + "/selka.txt", "Selka, the climber with the silver hair.\n[datafile] selka.dat\n") != 0)
      return -1;
  }
  return 0;
}
