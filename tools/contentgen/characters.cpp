// The default characters. Both are drawn from one jointed figure posed fifteen times
// (frames face right, feet on the bottom row, centre at column 14); the first becomes a
// frames sheet with sound files beside it, the second a character data file.
#include "draw.h"

#include <cmath>
#include <cstdio>

// Frame size: the game places a frame's top-left 14 pixels left of and 51 above the feet.
static const int FRAME_W = 30, FRAME_H = 52;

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
  // 12 spinning: curled into a ball
  { 30, 8, { 80, -30 }, { 95, -20 }, { 60, 0 }, { 75, 10 }, 4, 2, 1, 2, 0 },
  // 13, 14 balancing on an edge: leaning forward over it, arms windmilling
  { 22, 1, { -10, -15 }, { 25, 40 }, { 120, 80 }, { -60, -100 }, 3, 1, 1, 0, 0 },
  { 18, 1, { -10, -15 }, { 25, 35 }, { 60, 20 }, { 135, 100 }, 3, 2, 1, 0, 0 },
};

static void pt(double x, double y, double ang, double len, double &ox, double &oy)
{
  double r = ang * M_PI / 180.0;
  ox = x + sin(r) * len;
  oy = y + cos(r) * len;
}

// Draws one part twice: an ink silhouette one pixel larger, then the colour on top.
static void limb(BITMAP *b, double x1, double y1, double x2, double y2, double r, int colour)
{
  thick_line(b, x1, y1, x2, y2, r + 1, PAL_INK);
  thick_line(b, x1, y1, x2, y2, r, colour);
}

static void draw_figure(BITMAP *b, const POSE &p, const LOOK &k)
{
  double hip_x = 14, hip_y = 33 + p.crouch - p.lift;
  double lr = p.lean * M_PI / 180.0;
  double neck_x = hip_x + sin(lr) * 12, neck_y = hip_y - cos(lr) * 12;
  double sh_x = hip_x + sin(lr) * 10, sh_y = hip_y - cos(lr) * 10;
  double head_x = neck_x + sin(lr) * 6 + 1 + p.head_dx, head_y = neck_y - cos(lr) * 6 + p.head_dy;

  auto leg = [&](const double *a, int trousers, int boot) {
    double kx, ky, fx, fy;
    pt(hip_x, hip_y, a[0], 8, kx, ky);
    pt(kx, ky, a[1], 8, fx, fy);
    limb(b, hip_x, hip_y, kx, ky, 2, trousers);
    limb(b, kx, ky, fx, fy, 2, trousers);
    // Boot points forward (to the right) whatever the leg does.
    ellipsefill(b, (int)lround(fx + 1), (int)lround(fy), 4, 3, PAL_INK);
    ellipsefill(b, (int)lround(fx + 1), (int)lround(fy), 3, 2, boot);
    hline(b, (int)lround(fx - 1), (int)lround(fy) - 1, (int)lround(fx + 2), boot + 3);
  };
  auto arm = [&](const double *a, int sleeve) {
    double ex, ey, hx, hy;
    pt(sh_x, sh_y, a[0], 6, ex, ey);
    pt(ex, ey, a[1], 7, hx, hy);
    limb(b, sh_x, sh_y, ex, ey, 1.5, sleeve);
    limb(b, ex, ey, hx, hy, 1.5, sleeve);
    circlefill(b, (int)lround(hx), (int)lround(hy), 2, PAL_INK);
    circlefill(b, (int)lround(hx), (int)lround(hy), 1, k.skin);
  };

  arm(p.back_arm, k.jacket_dark);
  leg(p.back_leg, k.trousers_dark, k.boots);
  // Torso: a jacket capsule with a lit front edge.
  limb(b, hip_x, hip_y, neck_x, neck_y, 4.5, k.jacket);
  thick_line(b, hip_x + 2.5, hip_y - 1, neck_x + 2.5, neck_y + 1, 0.5, k.jacket_light);
  hline(b, (int)lround(hip_x - 4), (int)lround(hip_y + 2), (int)lround(hip_x + 4), k.trousers_dark);
  leg(p.front_leg, k.trousers, k.boots);

  bool raised = false;
  // Scarf with a tail flying behind.
  limb(b, neck_x - 3, neck_y + 1, neck_x + 3, neck_y + 1, 1.5, k.scarf);
  limb(b, neck_x - 3, neck_y + 1, neck_x - 7, neck_y + 4 + p.lean / 10, 1, k.scarf);

  if (raised)
    arm(p.front_arm, k.jacket);
  // Head.
  int hx = (int)lround(head_x), hy = (int)lround(head_y);
  circlefill(b, hx, hy, 7, PAL_INK);
  circlefill(b, hx, hy, 6, k.skin);
  circlefill(b, hx - 2, hy + 2, 3, k.skin);
  putpixel(b, hx - 4, hy + 3, k.skin_dark);
  if (k.hat_kind == 0) {
    // Beanie over the top half, rim line and pompom.
    for (int y = hy - 6; y <= hy - 1; y++)
      for (int x = hx - 6; x <= hx + 6; x++)
        if ((x - hx) * (x - hx) + (y - hy) * (y - hy) <= 36)
          putpixel(b, x, y, y <= hy - 4 ? k.hat_light : k.hat);
    hline(b, hx - 6, hy - 1, hx + 6, PAL_INK);
    hline(b, hx - 6, hy - 2, hx + 6, k.hat - 2);
    rectfill(b, hx - 4, hy - 9, hx - 1, hy - 6, PAL_INK);
    rectfill(b, hx - 3, hy - 8, hx - 2, hy - 7, PAL_WHITE);
    // Hair showing under the hat at the back, and an ear.
    rectfill(b, hx - 6, hy, hx - 5, hy + 2, k.hair);
    putpixel(b, hx - 4, hy, k.hair);
    putpixel(b, hx - 1, hy + 1, k.skin_dark);
  } else {
    // Silver hair swept back, a green band.
    for (int y = hy - 6; y <= hy - 1; y++)
      for (int x = hx - 6; x <= hx + 6; x++)
        if ((x - hx) * (x - hx) + (y - hy) * (y - hy) <= 36)
          putpixel(b, x, y, y <= hy - 4 ? k.hair + 1 : k.hair);
    limb(b, hx - 5, hy - 2, hx - 11, hy + 3 - p.lean / 8, 1.5, k.hair);
    hline(b, hx - 6, hy - 3, hx + 6, k.hat);
  }
  // Face: the eye looks where the pose says.
  int ex = hx + 3, ey = hy + 1;
  switch (p.eyes) {
    case 1: ex = hx + 1; break;
    case 2: ey = hy; break;
    default: break;
  }
  if (p.eyes == 3) {
    rectfill(b, ex - 1, ey - 1, ex + 1, ey + 1, PAL_WHITE);
    putpixel(b, ex, ey, PAL_INK);
  } else if (p.eyes == 4) {
    hline(b, ex - 1, ey, ex + 1, PAL_INK);
  } else {
    vline(b, ex, ey - 1, ey, PAL_INK);
    if (p.eyes == 1)
      vline(b, ex - 3, ey - 1, ey, PAL_INK);
  }
  putpixel(b, hx + 6, hy + 2, k.skin_dark);  // nose
  if (p.mouth == 1)
    putpixel(b, hx + 3, hy + 4, PAL_INK);
  else if (p.mouth == 0)
    hline(b, hx + 2, hy + 4, hx + 4, PAL_INK);
  else
    hline(b, hx + 2, hy + 4, hx + 3, PAL_INK);
  // Danger: a drop of sweat.
  if (p.eyes == 3 && p.crouch > 2) {
    putpixel(b, hx - 6, hy - 3, PAL_CYAN + 1);
    putpixel(b, hx - 6, hy - 2, PAL_BLUE + 12);
  }

  if (!raised)
    arm(p.front_arm, k.jacket);
}

std::vector<BITMAP *> build_character_frames(int which)
{
  LOOK k = look_of(which);
  std::vector<BITMAP *> frames;
  for (int i = 0; i < 15; i++) {
    BITMAP *b = create_bitmap_ex(8, FRAME_W, FRAME_H);
    clear_to_color(b, 0);
    draw_figure(b, poses[i], k);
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
    int w = 1 + 15 * (FRAME_W + 2) + 1, h = FRAME_H + 3;
    BITMAP *sheet = create_bitmap_ex(8, w, h);
    clear_to_color(sheet, PAL_SHEET);
    for (int i = 0; i < 15; i++)
      blit(frames[i], sheet, 0, 0, 1 + i * (FRAME_W + 2), 1, FRAME_W, FRAME_H);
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
