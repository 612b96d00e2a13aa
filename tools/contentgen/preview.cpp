// Review screens: the pictures and fonts put together at the places where the game draws
// them, so that sizes, alignment and legibility can be judged without playing.
#include "draw.h"

#include <cstdio>

// Returns a new bitmap that the caller must destroy. The copy has to cover the full 640 by 480,
// because a freshly created bitmap holds undefined pixels.
static BITMAP *screen_of(const std::vector<BITMAP *> &p)
{
  BITMAP *s = create_bitmap_ex(8, 640, 480);
  blit(p[94], s, 0, 0, 0, 0, 640, 480);
  return s;
}

// Blackens the pixels where x + y is even, so (0,0) goes black and (1,0) stays. A keep of 0
// blackens the whole bitmap; other values all give the same checkerboard.
static void darken(BITMAP *s, int keep)
{
  // Stands in for the game's translucent darkening: every other pixel goes black.
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++)
      if ((x + y) % 2 == 0 || keep == 0)
        putpixel(s, x, y, PAL_BLACK);
}

// Paints from back to front, so the order of the calls decides what covers what. game_over and
// initials draw on top of its result. The caller owns the bitmap, and fr must reach at least index
// 6.
static BITMAP *play_screen(const std::vector<BITMAP *> &p, const FONTS &f, const std::vector<BITMAP *> &fr)
{
  BITMAP *s = create_bitmap_ex(8, 640, 480);
  // Odd rows start 32 pixels further left to stagger the bricks: row 0 starts at x 60, row 1 at
  // 28. The side pictures drawn later go over the uneven ends.
  for (int y = 0; y < 480; y += 32)
    for (int x = 60 - 32 * ((y / 32) % 2); x < 580; x += 64)
      stretch_sprite(s, p[1], x, y, 64, 32);
  // left and right count cells of 16 pixels, and row counts upwards from the bottom: row 0 lies at
  // y 464, row 25 at y 64.
  struct { int row, left, right, style; } floors[] = {
    { 0, 0, 40, 0 }, { 5, 8, 16, 1 }, { 10, 20, 27, 2 }, { 15, 6, 13, 3 }, { 20, 16, 24, 4 }, { 25, 25, 31, 10 },
  };
  for (auto &fl : floors) {
    int y0 = 464 - 16 * fl.row;
    // Each style takes three consecutive pictures: left end, middle, right end. Style 2 uses 16,
    // 17 and 18.
    int n = 10 + 3 * fl.style;
    draw_sprite(s, p[n], 16 * fl.left - 5, y0 - 6);
    // The end pieces occupy the cells left and right themselves, so a floor from 8 to 16 gets
    // seven middle pieces, in cells 9 to 15.
    for (int i = fl.left + 1; i < fl.right; i++)
      draw_sprite(s, p[n + 1], 16 * i, y0 - 6);
    draw_sprite(s, p[n + 2], 16 * fl.right, y0 - 6);
    // Signs are numbered from 69 in style order: style 4 takes 73, style 10 takes 79.
    int g = fl.style == 10 ? 79 : 69 + fl.style;
    // The halving rounds down, so a floor from 20 to 27 has its sign at cell 23, x 368.
    int x = 16 * (fl.left + (fl.right - fl.left) / 2), y = y0 + 10;
    char label[16];
    snprintf(label, sizeof label, "%d", 10 * (fl.row + 1));
    draw_sprite(s, p[g], x, y);
    int cx = x + p[g]->w / 2, yy = y + 6;
    // Four ink copies, one pixel below, right, left and above the final position, form an outline.
    // The white copy must come last or the ink would cover it.
    draw_text_centre(s, f.small, label, cx + 1, yy + 1, PAL_INK);
    draw_text_centre(s, f.small, label, cx + 2, yy, PAL_INK);
    draw_text_centre(s, f.small, label, cx, yy, PAL_INK);
    draw_text_centre(s, f.small, label, cx + 1, yy - 1, PAL_INK);
    draw_text_centre(s, f.small, label, cx + 1, yy, PAL_WHITE);
  }
  // Eight pictures serve twelve places, so the ninth starts again at 85. The remainder scatters
  // the heights between y 241 and 300.
  for (int i = 0; i < 12; i++)
    draw_sprite(s, p[85 + i % 8], 300 + i * 9, 300 - (i * 37) % 60);
  // Places the frame by a point 14 pixels in and 51 down from its corner. Here that is (200, 383),
  // the pixel row just above the floor of row 5, whose y0 is 384.
  draw_sprite(s, fr[1], 200 - 14, 463 - 16 * 5 - 51);
  draw_sprite_h_flip(s, fr[6], 420 - 14, 300 - 51);
  // Starting at k = -1 puts a copy at y -94, so that the strip above y 30 is not left out.
  for (int k = -1; k <= 3; k++) {
    draw_sprite(s, p[68], 565, 30 + 124 * k);
    draw_sprite_h_flip(s, p[68], -57, 30 + 124 * k);
  }
  draw_sprite(s, p[9], 20, 100);
  int m = 64;
  // Shows the lowest m rows of a 100-row source with the bottom edge fixed: for 64, source rows 36
  // to 99 land on 155 to 218. Changing m moves only the top edge.
  blit(p[8], s, 0, 100 - m, 31, 219 - m, 16, m);
  draw_sprite(s, p[7], -10, 210);
  draw_text_centre(s, f.large, "12", 40, 214, -1);
  draw_sprite(s, p[5], 4, 10);
  // Allegro angles divide the circle into 256 parts, so 40 is 56.25 degrees.
  rotate_sprite(s, p[6], 32, 28, itofix(40));
  pivot_scaled_sprite(s, p[60], 320, 240 + p[60]->h, p[60]->w / 2, p[60]->h / 2, 0, itofix(1));
  draw_text(s, f.large, "score: 1234", 8, 440, -1);
  BITMAP *P = p[95];
  // Leaves a margin of 5 pixels at the right and bottom. Everything on the panel is placed from R
  // and S, so it moves with it.
  int R = 635 - P->w, S = 475 - P->h;
  draw_sprite(s, P, R, S);
  draw_sprite(s, p[96], R + 97, S + 5);
  draw_sprite(s, p[98], R + 107, S + 5);
  draw_text(s, f.small, "Dorvik", R + 12, S + 11, 30);
  rect(s, R + 10, S + 30, R + 10 + 70, S + 29, 41);
  return s;
}

static BITMAP *game_over(const std::vector<BITMAP *> &p, const FONTS &f, const std::vector<BITMAP *> &fr)
{
  BITMAP *s = play_screen(p, f, fr);
  // N is measured up from the bottom of the screen and moves the picture and the lines together.
  // At 340 the picture starts at y 140 and the lines at 240, 280 and 320.
  int N = 340, w = p[46]->w;
  draw_sprite(s, p[46], 320 - w / 2, 480 - N);
  const char *labels[3] = { "Score:", "Level:", "Best combo:" };
  const char *values[3] = { "1234", "98", "17" };
  for (int i = 0; i < 3; i++) {
    draw_text(s, f.large, labels[i], 140, 580 - N + 40 * i, -1);
    draw_text(s, f.large, values[i], 500 - text_width(f.large, values[i]), 580 - N + 40 * i, -1);
  }
  return s;
}

// Reuses the play screen as its backdrop and passes the bitmap on to the caller to destroy.
static BITMAP *initials(const std::vector<BITMAP *> &p, const FONTS &f, const std::vector<BITMAP *> &fr)
{
  BITMAP *s = play_screen(p, f, fr);
  int y = 180;
  draw_text_centre(s, f.large, "SCORE  FLOOR  COMBO", 320, y - 34, -1);
  draw_sprite(s, p[50], 320 - p[50]->w / 2, y);
  // This line moves two pixels for each pixel of y; with y at 180 it sits at 260.
  draw_text_centre(s, f.large, "Enter your initials", 320, 2 * y - 100, -1);
  draw_text_centre(s, f.title, "Q", 300, 330, -1);
  draw_text_centre(s, f.title, "M", 320, 330, -1);
  draw_text_centre(s, f.title, "\xa4", 340, 330, -1);
  draw_text_centre(s, f.title, "%", 360, 330, -1);
  return s;
}

static BITMAP *dialog(const std::vector<BITMAP *> &p, const FONTS &f)
{
  BITMAP *s = screen_of(p);
  // Must come before the boxes are drawn, or the black dots would fall on them too.
  darken(s, 1);
  const char *l1 = "Do you really want to delete 'best.kvl'?", *l2 = "WARNING: It will be gone forever.";
  int w = std::max(text_width(f.small, l1), text_width(f.small, l2));
  // The box follows the wider line with 16 pixels to spare on each side and stays centred on 320.
  // For a width of 300 it runs from 154 to 486, around text from 170 to 470.
  stretch_sprite(s, p[56], 304 - w / 2, 140, w + 32, 100);
  draw_text_centre(s, f.title, "VANTREL", 320, 130, -1);
  draw_text_centre(s, f.small, l1, 320, 170, PAL_WHITE);
  draw_text_centre(s, f.small, l2, 320, 190, PAL_WHITE);
  // The fill goes down first, because draw_sprite skips transparent pixels and lets it show
  // through there.
  rectfill(s, 241, 221, 273, 252, PAL_WHITE);
  draw_sprite(s, p[4], 240, 220);
  rectfill(s, 366, 221, 398, 252, PAL_DIM);
  draw_sprite(s, p[3], 365, 220);
  // The save dialog below it.
  stretch_sprite(s, p[56], 120, 300, 380, 170);
  // The ink copy one pixel right and down is the shadow, so it has to precede the main text.
  draw_text(s, f.title, "SAVE REPLAY", 141, 311, PAL_INK);
  draw_text(s, f.title, "SAVE REPLAY", 140, 310, -1);
  draw_text(s, f.small, "Your name:", 140, 365, PAL_WHITE);
  rectfill(s, 139, 379, 480, 398, PAL_FIELD);
  draw_text(s, f.small, "Ann Lee|", 140, 380, PAL_WHITE);
  draw_text(s, f.small, "Filename:", 140, 405, PAL_WHITE);
  rectfill(s, 139, 419, 480, 438, PAL_FIELD);
  draw_text(s, f.small, "Ann_Lee_1234_120_31", 140, 420, PAL_NAME);
  return s;
}

static BITMAP *browser(const std::vector<BITMAP *> &p, const FONTS &f)
{
  BITMAP *s = screen_of(p);
  // All positions below are offsets from x and y, so the whole browser can be moved here.
  int x = 120, y = 40, h = f.small.height;
  int white = PAL_WHITE, light = PAL_GREY + 12, grey = PAL_GREY + 9, dark = PAL_GREY + 3;
  draw_sprite(s, p[56], x - 15, y - 15);
  rect(s, x + 5, y + 30, x + 305, y + 300, white);
  // Shares its right edge with the list frame and forms the scroll bar's track; the grey bar
  // inside keeps a gap of one pixel from the border.
  rect(s, x + 295, y + 30, x + 305, y + 300, white);
  rectfill(s, x + 297, y + 32, x + 303, y + 32 + 150, grey);
  rect(s, x + 5, y + 310, x + 394, y + 394, white);
  draw_text(s, f.large, "SELECT REPLAY", x + 10, y - 12, -1);
  draw_sprite(s, p[57], x + 310, y + 34);
  draw_sprite(s, p[2], x + 310, y + 190);
  draw_sprite(s, p[80], x + 311, y + 260);
  draw_sprite(s, p[84], x + 355, y + 274);
  const char *rows[6] = { ".. (parent directory)", "old", "best.kvl", "last_game.kvl", "Ann_Lee_1234_120_31.kvl", "zed.kvl" };
  for (int i = 0; i < 6; i++) {
    char line[64];
    // The first two rows are folders and get a different symbol character from the replays. Row 2
    // plays the selected entry and becomes "> { best.kvl".
    snprintf(line, sizeof line, "%s %c %s", i == 2 ? ">" : " ", i < 2 ? '}' : '{', rows[i]);
    if (i == 2) {
      // Rectangle ends are inclusive, so the bar stops one pixel above the next row. With a line
      // height of 10 it covers y + 52 to y + 61.
      rectfill(s, x + 7, y + 32 + i * h, x + 293, y + 31 + (i + 1) * h, grey);
      draw_text(s, f.small, line, x + 8, y + 32 + i * h, dark);
    } else {
      draw_text(s, f.small, line, x + 8, y + 32 + i * h, i < 2 ? light : white);
    }
  }
  draw_text(s, f.small, "< best.kvl >", x + 10, y + 315, white);
  draw_text(s, f.small, "NAME", x + 10, y + 335, grey);
  // Subtracting the text width aligns headings and values at the same right edges: x + 180, x +
  // 230 and x + 280.
  draw_text(s, f.small, "SCORE", x + 180 - text_width(f.small, "SCORE"), y + 335, grey);
  draw_text(s, f.small, "FLOOR", x + 230 - text_width(f.small, "FLOOR"), y + 335, grey);
  draw_text(s, f.small, "COMBO", x + 280 - text_width(f.small, "COMBO"), y + 335, grey);
  draw_text(s, f.small, "DATE ", x + 300, y + 335, grey);
  draw_text(s, f.small, "Dorvik", x + 10, y + 350, white);
  draw_text(s, f.small, "  1234", x + 180 - text_width(f.small, "  1234"), y + 350, white);
  draw_text(s, f.small, " 120", x + 230 - text_width(f.small, " 120"), y + 350, white);
  draw_text(s, f.small, " 31", x + 280 - text_width(f.small, " 31"), y + 350, white);
  draw_text(s, f.small, "2026-12-14 ", x + 300, y + 350, white);
  return s;
}

static BITMAP *title(const std::vector<BITMAP *> &p, const FONTS &f)
{
  BITMAP *s = screen_of(p);
  draw_sprite(s, p[93], 250, 20);
  draw_sprite(s, p[47], 40, 10);
  draw_text_centre(s, f.title, "HIGHSCORES", 510, 240, -1);
  draw_sprite(s, p[52], 370, 264);
  // Confines the score table to its own area; rows reaching below y 460 are cut off.
  set_clip_rect(s, 370, 280, 639, 460);
  draw_text_centre(s, f.title, "BEST SCORES", 510, 310 - 20, -1);
  const char *names[5] = { "QMX", "ANN", "DOR", "...", "BOB" };
  for (int i = 0; i < 5; i++) {
    int yy = 300 + (i + 1) * (f.title.height - 5);
    char fl[16], co[16], sc[16];
    snprintf(fl, sizeof fl, "%d", 500 - 90 * i);
    snprintf(co, sizeof co, "%d", 40 - 7 * i);
    snprintf(sc, sizeof sc, "%d", 98765 - 17000 * i);
    draw_text(s, f.title, names[i], 370, yy, -1);
    draw_text(s, f.title, fl, 480 - text_width(f.title, fl), yy, -1);
    draw_text(s, f.title, co, 540 - text_width(f.title, co), yy, -1);
    draw_text(s, f.title, sc, 630 - text_width(f.title, sc), yy, -1);
  }
  // Without restoring the full clip area, the bottom strip, version text and menu would be cut to
  // the score table's rectangle.
  set_clip_rect(s, 0, 0, 639, 479);
  // Same checkerboard as darken, limited to the bottom 30 rows, and drawn before the text that
  // lies on it.
  for (int y = 450; y < 480; y++)
    for (int x = (y % 2); x < 640; x += 2)
      putpixel(s, x, y, PAL_BLACK);
  draw_text(s, f.title, "Welcome to Vantrel!   Another game", 40, 450, -1);
  const char *ver = "v1.3.1 ";
  draw_text(s, f.small, ver, 638 - text_width(f.small, ver), 3, PAL_BLACK);
  draw_text(s, f.small, ver, 637 - text_width(f.small, ver), 2, 105);
  // An options menu at (40, 270): step is the line height less 12.
  int step = f.large.height - 12;
  const char *items[4] = { "Sound:}}}}}}}}{{", "Music:}}}}{{{{{{", "Start floor:", "Back" };
  for (int k = 0; k < 4; k++)
    draw_text(s, f.large, items[k], 40, 270 + k * step, -1);
  // Sits beside the third item, "Start floor:", with its right edge at the menu's left margin.
  draw_sprite(s, p[55], 40 - p[55]->w, 270 + 2 * step - 8);
  // A short floor of style 1, pictures 13 to 15. The left end sits 5 pixels further out, as in
  // play_screen: x 315, then 336 and 352.
  for (int i = 0; i < 3; i++)
    draw_sprite(s, p[13 + i], 40 + (i == 0 ? 275 : i == 1 ? 296 : 312), 270 + 2 * step + 10);
  return s;
}

// Needs p to reach index 98 and only borrows the pictures and fonts. The folder dir must already
// exist, since saving does not create it.
void build_previews(const std::vector<BITMAP *> &p, const FONTS &f, const PALETTE pal, const std::string &dir)
{
  std::vector<BITMAP *> fr = build_character_frames(0);
  // All six screens are drawn here, before the first is saved. The loop below then saves and frees
  // each one.
  struct { const char *name; BITMAP *b; } shots[] = {
    { "play", play_screen(p, f, fr) }, { "gameover", game_over(p, f, fr) }, { "initials", initials(p, f, fr) },
    { "dialog", dialog(p, f) },        { "browser", browser(p, f) },        { "title", title(p, f) },
  };
  for (auto &sh : shots) {
    save_bitmap((dir + "/" + sh.name + ".bmp").c_str(), sh.b, pal);
    destroy_bitmap(sh.b);
  }
  for (BITMAP *b : fr)
    destroy_bitmap(b);
  {
    // The eleven floor sets with their signs, on the wall.
    BITMAP *s = create_bitmap_ex(8, 640, 480);
    for (int y = 0; y < 480; y += 32)
      for (int x = -32 * ((y / 32) % 2); x < 640; x += 64)
        stretch_sprite(s, p[1], x, y, 64, 32);
    for (int st = 0; st < 11; st++) {
      // Even styles go in the left column, odd ones in the right and 20 pixels lower. Style 3
      // lands at x 336, y 122.
      int x0 = 16 * (1 + (st % 2) * 20), y0 = 30 + (st / 2) * 72 + (st % 2) * 20;
      int n = 10 + 3 * st;
      draw_sprite(s, p[n], x0 - 5, y0 - 6);
      for (int i = 1; i < 8; i++)
        draw_sprite(s, p[n + 1], x0 + 16 * i, y0 - 6);
      draw_sprite(s, p[n + 2], x0 + 16 * 8, y0 - 6);
      int gx = x0 + 16 * 4, gy = y0 + 10;
      draw_sprite(s, p[69 + st], gx, gy);
      char label[8];
      snprintf(label, sizeof label, "%d", (st + 1) * 100);
      int cx = gx + p[69 + st]->w / 2;
      draw_text_centre(s, f.small, label, cx + 1, gy + 7, PAL_INK);
      draw_text_centre(s, f.small, label, cx + 2, gy + 6, PAL_INK);
      draw_text_centre(s, f.small, label, cx, gy + 6, PAL_INK);
      draw_text_centre(s, f.small, label, cx + 1, gy + 5, PAL_INK);
      draw_text_centre(s, f.small, label, cx + 1, gy + 6, PAL_WHITE);
    }
    save_bitmap((dir + "/floors.bmp").c_str(), s, pal);
    destroy_bitmap(s);
  }
  // Both characters, every frame at three times their size, each in its own palette.
  for (int which = 0; which < 2; which++) {
    std::vector<BITMAP *> frames = build_character_frames(which);
    // Each frame has a slot 96 pixels wide, room for 32 pixels at triple size, and the height
    // allows for 54 rows. The loop relies on there being fifteen frames.
    BITMAP *s = create_bitmap_ex(8, 15 * 96 + 8, 170);
    clear_to_color(s, PAL_GREY + 6);
    for (int i = 0; i < 15; i++) {
      stretch_sprite(s, frames[i], 4 + i * 96, 6, frames[i]->w * 3, frames[i]->h * 3);
      destroy_bitmap(frames[i]);
    }
    PALETTE cp;
    // The pixels are only palette indexes, so the character's colours take effect through the
    // palette saved with the file.
    character_palette(which, pal, cp);
    save_bitmap((dir + (which ? "/selka.bmp" : "/dorvik.bmp")).c_str(), s, cp);
    destroy_bitmap(s);
  }
}
