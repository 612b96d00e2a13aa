// The play screen: one complete picture of the running game in the back buffer, from the
// scrolling wall to the heads-up display, and the rotating combo rating picture.
#include "gfx/gfx.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "input/input.h"
#include "replay/replay.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

// Paints the running game back to front into a target bitmap, with a PLAY_CANVAS carrying the
// buffers, the settings and the per-picture cycled flag. A canvas with buffers of its own goes
// through draw_canvas_frame; the window goes through draw_play_frame, which refills one static
// canvas from the global settings first. Both end up in draw_canvas_screen, which clears cycled
// and lets the parts drawn set it again, so the flag means something only after drawing. The
// palette step and the shake shift come last, since they act on the finished picture.
int colour_cycle_flag = 0;
// Copied into the window's canvas for every picture. Nonzero shows the replay panel, but only in a
// game that is not recording.
int replay_panel_shown = -1;

// Allegro's rotate_sprite and rotate_scaled_sprite place the sprite with x << 16, which is
// undefined for a negative x (the player and the combo picture can stand partly off the left
// or top edge). These pass the very same 16.16 values, made by multiplying instead.
static void rotate_sprite_at(BITMAP *target, BITMAP *sprite, int x, int y, fixed angle)
{
  // The target point is the sprite's centre in 16.16, and w << 15 is half the sprite's width in
  // the same format, so (x, y) stays the corner of the unturned sprite. With x = -14 and a width
  // of 40 the centre lands at column 6.
  target->vtable->pivot_scaled_sprite_flip(target, sprite, x * 65536 + (sprite->w * 0x10000) / 2,
                                           y * 65536 + (sprite->h * 0x10000) / 2,
                                           sprite->w << 15, sprite->h << 15, angle, 0x10000,
                                           FALSE);
}

static void rotate_scaled_sprite_at(BITMAP *target, BITMAP *sprite, int x, int y, fixed angle,
                                    fixed scale)
{
  // Half of the scaled size is added, so (x, y) is the corner the scaled picture would have
  // unturned: a width of 100 at scale 0x8000 puts the centre 25 pixels right of x. The product of
  // width and scale has to fit in an int.
  target->vtable->pivot_scaled_sprite_flip(target, sprite, x * 65536 + (sprite->w * scale) / 2,
                                           y * 65536 + (sprite->h * scale) / 2,
                                           sprite->w << 15, sprite->h << 15, angle, scale,
                                           FALSE);
}

// Fills a rectangle whose corners are both included. On 8-bit memory bitmaps it writes the rows
// itself, using nothing but its arguments; other bitmaps go through Allegro's rectfill.
void fill_solid(BITMAP *b, int x0, int y0, int x1, int y1, int colour)
{
  if (bitmap_color_depth(b) != 8 || !is_memory_bitmap(b)) {
    // Outside the canvas's 8-bit pictures only the game's own thread draws.
    rectfill(b, x0, y0, x1, y1, colour);
    return;
  }
  // Corners may come in either order. They are sorted before clipping, because the clipping
  // assumes x0 is the left one and y0 the top one.
  if (x0 > x1) {
    int t = x0;
    x0 = x1;
    x1 = t;
  }
  if (y0 > y1) {
    int t = y0;
    y0 = y1;
    y1 = t;
  }
  // The clipping rectangle is cl..cr-1 and ct..cb-1.
  if (x0 < b->cl)
    x0 = b->cl;
  if (y0 < b->ct)
    y0 = b->ct;
  if (x1 > b->cr - 1)
    x1 = b->cr - 1;
  if (y1 > b->cb - 1)
    y1 = b->cb - 1;
  // A rectangle wholly outside the clip crosses over here: x0 = 700 with cr = 640 leaves x1 = 639.
  // Without this test the length given to memset would be wrong.
  if (x0 > x1 || y0 > y1)
    return;
  for (int y = y0; y <= y1; y++)
    memset(b->line[y] + x0, colour, (size_t)(x1 - x0 + 1));
}

// The source positions a stretch of n pixels over m visits, in the order Allegro's stretcher
// walks them: n / m whole steps each, and one more whenever a counter that starts at
// m - n % m and loses n % m per pixel has run out (then it gains m - n % m).
static int stretch_position(int *counter, int position, int n, int m)
{
  // For n = 5 and m = 3 the counter starts at 1 and the visits read positions 0, 1 and 3; the
  // third step then reaches 5, the end. For n = 2 and m = 4 they read 0, 0, 1, 1.
  int extra = n % m;
  if (*counter <= 0) {
    position++;
    *counter += m - extra;
  } else {
    *counter -= extra;
  }
  return position + n / m;
}

// Stretches a sprite in two walks: the columns to read are worked out once into a table, then each
// visible row is copied through it. Its state is local, and other than 8-bit memory bitmaps are
// handed to Allegro.
void stretch_sprite_own(BITMAP *dest, BITMAP *sprite, int x, int y, int w, int h)
{
  if (bitmap_color_depth(dest) != 8 || bitmap_color_depth(sprite) != 8 ||
      !is_memory_bitmap(dest) || !is_memory_bitmap(sprite)) {
    stretch_sprite(dest, sprite, x, y, w, h);
    return;
  }
  int sw = sprite->w, sh = sprite->h;
  // Must come before the walks, which take remainders by w and h and would divide by zero.
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0)
    return;
  int x0 = x, x1 = x + w, y0 = y, y1 = y + h;
  // With clipping switched off nothing is cut, so the caller must then keep the whole picture
  // inside dest.
  if (dest->clip) {
    x0 = x > dest->cl ? x : dest->cl;
    x1 = x + w < dest->cr ? x + w : dest->cr;
    y0 = y > dest->ct ? y : dest->ct;
    y1 = y + h < dest->cb ? y + h : dest->cb;
    if (x0 >= x1 || y0 >= y1)
      return;
  }
  // The column of the sprite each visible column reads, walking in from the left edge.
  int columns[4096];
  // The table bounds the visible width, not the stretched one; a wider visible part is not drawn
  // at all.
  if (x1 - x0 > (int)(sizeof columns / sizeof columns[0]))
    return;
  int xc = w - sw % w, sx = 0;
  // Columns left of the clip are stepped through, not skipped, so that a partly hidden picture
  // reads the same source columns as a whole one. The rows above the clip are treated likewise
  // below.
  for (int i = x; i < x0; i++)
    sx = stretch_position(&xc, sx, sw, w);
  for (int i = x0; i < x1; i++) {
    columns[i - x0] = sx;
    sx = stretch_position(&xc, sx, sw, w);
  }
  int yc = h - sh % h, sy = 0;
  for (int j = y; j < y0; j++)
    sy = stretch_position(&yc, sy, sh, h);
  for (int j = y0; j < y1; j++) {
    const unsigned char *from = sprite->line[sy];
    unsigned char *to = dest->line[j] + x0;
    for (int i = 0; i < x1 - x0; i++) {
      unsigned char c = from[columns[i]];
      // Colour 0 is the transparent one in 8-bit sprites, so the target shows through there.
      if (c != 0)
        to[i] = c;
    }
    sy = stretch_position(&yc, sy, sh, h);
  }
}

// The strip is 64 pixels high and the offset runs from 0 to 63 over 128 scroll steps, so the wrap
// is seamless. The copy at k = -1 fills the gap that opens at the top as the others slide down.
static void draw_background(const PLAY_CANVAS *c, BITMAP *target, int s)
{
  // Outside x 60..579 only the side walls are drawn. Where a wall picture leaves a gap,
  // the gap is black instead of keeping what earlier frames and screens left there.
  fill_solid(target, 0, 0, 59, 479, 0);
  fill_solid(target, 580, 0, 639, 479, 0);
  // Half the floors' speed: the wall lies further back.
  for (int k = -1; k <= 7; k++)
    blit(c->strip, target, 60, 0, 60, 64 * k + (s % 128) / 2, 520, 64);
}

static void draw_hurry_banner(PLAY_CANVAS *c, BITMAP *target, const GAME *g)
{
  const int hurry_banner_y = g->hurry_banner_y;
  if (c->eye_candy == EYE_CANDY_NONE)
    return;
  // Outside this range the banner counts as off the screen. Returning here also leaves cycled
  // alone, so a hidden banner does not set the palette moving.
  if (hurry_banner_y < -99 || hurry_banner_y > 479)
    return;
  BITMAP *banner = data_bitmap(ITEM_HURRY_UP);
  draw_sprite(target, banner, 320 - banner->w / 2, hurry_banner_y);
  c->cycled = 1;
}

// Draws one 16-pixel row: the floor itself if kind is 0, and a numbered sign if label is set. The
// two are independent tests, with o the part of a row scrolled so far.
static void draw_floor_row(const PLAY_CANVAS *c, BITMAP *target, const FLOOR_ROW *row, int y0,
                           int o)
{
  int serial_high = row->serial >= 5000;
  int style = row->style + c->start_floor;
  if (row->kind == 0) {
    // Each style has three consecutive pictures: left end, middle and right end. Style 12 would
    // give 46, is held at 37, and becomes 40 from serial 5000 on; the cap comes before that
    // addition so the high floors can pass it.
    int n = 10 + 3 * style;
    if (n > 37)
      n = 37;
    if (serial_high)
      n += 3;
    int y = y0 + o - 6;
    draw_sprite(target, data_bitmap(n), 16 * row->left - 5, y);
    for (int i = row->left + 1; i < row->right; i++)
      draw_sprite(target, data_bitmap(n + 1), 16 * i, y);
    draw_sprite(target, data_bitmap(n + 2), 16 * row->right, y);
    if (c->diagnostics)
      textprintf_ex(target, font, 520, y0 + o, 15, -1, "%d", (row->serial - 1) / 5);
  }
  if (row->label != 0) {
    // Signs have one picture per style, held at 78 before the high-serial step, which can reach
    // 79.
    int g = 69 + style;
    if (g > 78)
      g = 78;
    if (serial_high)
      g += 1;
    BITMAP *sign = data_bitmap(g);
    // The sign starts at the tile halfway along the floor, rounded down: left 10 and right 17 give
    // tile 13, x = 208.
    int x = 16 * (row->left + (row->right - row->left) / 2);
    int y = y0 + o + 10;
    draw_sprite(target, sign, x, y);
    FONT *f = data_font(ITEM_FONT_SMALL);
    int cx = x + sign->w / 2;
    int yy = y + 6;
    // Four copies in colour 1 surround (cx + 1, yy) as an outline; the number in colour 15 must
    // come last, on top of them.
    textprintf_centre_ex(target, f, cx + 1, yy + 1, 1, -1, "%d", row->label);
    textprintf_centre_ex(target, f, cx + 2, yy, 1, -1, "%d", row->label);
    textprintf_centre_ex(target, f, cx, yy, 1, -1, "%d", row->label);
    textprintf_centre_ex(target, f, cx + 1, yy - 1, 1, -1, "%d", row->label);
    textprintf_centre_ex(target, f, cx + 1, yy, 15, -1, "%d", row->label);
  }
}

static void draw_particles(BITMAP *target, const GAME *g)
{
  for (int i = 0; i < MAX_PARTICLES; i++) {
    const PARTICLE *p = &g->particles[i];
    // A life of 0 marks an unused slot; live particles may sit anywhere in the array, so the loop
    // goes on.
    if (p->life == 0)
      continue;
    draw_sprite(target, data_bitmap(ITEM_PARTICLES + (p->frame & 7)), fixtoi(p->x), fixtoi(p->y));
  }
}

static void draw_frame(BITMAP *target, const CHARACTER *who, int f, int x, int y, int mirrored)
{
  BITMAP *frame = who->frames[f];
  // A character may lack a frame; nothing is drawn then.
  if (!frame)
    return;
  if (mirrored)
    draw_sprite_h_flip(target, frame, x, y);
  else
    draw_sprite(target, frame, x, y);
}

// Chooses the frame from jump state and speed, then from edge and idle time. It also writes
// p->anim_counter, so drawing changes the player. pose_frame in ghost_draw.cpp makes the matching
// choice for the ghost, and a change to one belongs in the other.
static void draw_player(BITMAP *target, const CHARACTER *who, PLAYER *p, int t, int s)
{
  int x = (int)p->x;
  int y = (int)p->y;
  int f = 0;
  if (p->jump_state != PLAYER_STANDING)
    f = 6;
  if (p->jump_state == PLAYER_DROPPING && p->vy > 3.0)
    f = 7;
  if (p->jump_state == PLAYER_FALLING && p->vy > 3.0)
    f = 7;
  if (p->jump_state == PLAYER_RISING && p->vy < -3.0)
    f = 5;
  if (p->jump_state == PLAYER_STANDING)
    f = fabs(p->vx) >= 0.02 ? 1 : 0;

  int running = 0;
  // In the air with almost no sideways speed, frame 8 replaces the rising, middle and falling
  // frames.
  if ((f == 5 || f == 6 || f == 7) && fabs(p->vx) < 0.01) {
    f = 8;
  } else if (f == 1 && fabs(p->vx) >= 0.2) {
    // The run cycle is frames 1-4. Passes skipped while fast-forwarding can carry the
    // counter past 4 between two drawn frames, so anything from 4 on starts over.
    if (p->anim_counter >= 4)
      p->anim_counter = 0;
    running = 1;
  }
  // The counter is added to f when the frame is drawn, so it must be 0 outside the run cycle: a
  // leftover 3 would turn frame 7 into 10.
  if (!running)
    p->anim_counter = 0;

  // Spinning is looked at only here, so a player standing still is drawn upright even if the flag
  // is set.
  if (running || f != 0) {
    if (p->spinning) {
      BITMAP *spin = who->frames[12];
      if (spin)
        rotate_sprite_at(target, spin, x - 14, y - 51, p->spin_angle);
      return;
    }
    // Running gives 1 plus a counter of 0 to 3. The frame is mirrored unless vx is above zero, so
    // a straight jump is mirrored too.
    draw_frame(target, who, f + p->anim_counter, x - 14, y - 51, !(p->vx > 0.0));
    return;
  }

  // Two frames alternate every 8 ticks. The mirrored one for edge 2 needs its own x offset, as the
  // figure does not stand in the middle of the frame.
  if (p->on_edge != 0) {
    f = (t & 8) ? 13 : 14;
    if (p->on_edge == 2)
      draw_frame(target, who, f, x - 26, y - 50, 1);
    else
      draw_frame(target, who, f, x - 11, y - 50, 0);
    return;
  }

  // Low on the screen, once the tower has scrolled past 200, frame 11 wins over the idle cycle.
  // Otherwise t picks 9 up to 11, 0 up to 24, 10 up to 36, then 0 again.
  if (s > 200 && p->y > 400.0)
    f = 11;
  else if (t <= 11)
    f = 9;
  else if (t <= 24)
    f = 0;
  else if (t <= 36)
    f = 10;
  else
    f = 0;
  draw_frame(target, who, f, x - 14, y - 51, !(p->vx > 0.0));
}

static void draw_walls(BITMAP *target, int s)
{
  // Over 84 scroll steps the walls move about 124 pixels, the spacing of the copies, so the wrap
  // does not show. They thus run faster than the floors and seem nearer.
  int wy = (int)((s % 84) * 1.476);
  BITMAP *wall = data_bitmap(ITEM_SIDE_WALL);
  for (int k = -1; k <= 3; k++) {
    draw_sprite(target, wall, 565, wy + 124 * k);
    draw_sprite_h_flip(target, wall, -57, wy + 124 * k);
  }
}

static void draw_combo_bar(PLAY_CANVAS *c, BITMAP *target, const GAME *g)
{
  const PLAYER *p = &g->player;
  draw_sprite(target, data_bitmap(ITEM_COMBO_FRAME), 20, 100);
  FONT *large = data_font(ITEM_FONT_LARGE);
  int m = p->combo_timer;
  if (m > 100)
    m = 100;
  if (m > 0) {
    // Source and target start move together so the bar's bottom stays put: m = 30 copies the
    // lowest 30 of 100 rows to y 189 to 218.
    blit(data_bitmap(ITEM_COMBO_FILL), target, 0, 100 - m, 31, 219 - m, 16, m);
    draw_sprite(target, data_bitmap(ITEM_COMBO_BADGE), -10, 210);
    textprintf_centre_ex(target, large, 40, 214, -1, -1, "%d", p->combo_floors);
    c->cycled = 1;
  } else if (g->combo_text_timer > 0) {
    // Once the timer has run out, the finished combo's count stays up for as long as the rating
    // text does.
    draw_sprite(target, data_bitmap(ITEM_COMBO_BADGE), -10, 210);
    textprintf_centre_ex(target, large, 40, 214, -1, -1, "%d", p->last_combo);
  }
}

static void draw_ring_clock(BITMAP *target, const GAME *g, int t)
{
  const int hurry_banner_y = g->hurry_banner_y;
  int sx = 0, sy = 0, hx = 0, hy = 0;
  // While the banner is in the lower part of its path the clock jitters by -1 to 1 pixel. The hand
  // starts at 201, before the clock itself at 251, and uses other phases of t, so the two shake
  // apart.
  if (hurry_banner_y >= 251 && hurry_banner_y <= 479) {
    sx = (t % 3) - 1;
    sy = ((t + 1) % 3) - 1;
  }
  if (hurry_banner_y >= 201 && hurry_banner_y <= 479) {
    hx = ((t + 2) % 3) - 1;
    hy = ((t + 3) % 3) - 1;
  }
  draw_sprite(target, data_bitmap(ITEM_CLOCK), 4 + sx, 10 + sy);
  // 1500 ticks times 0.1706666 is 256, a full turn in Allegro's angles; 375 ticks give 64, a
  // quarter turn.
  fixed angle = ftofix((g->clock_ticks % 1500) * 0.1706666);
  rotate_sprite_at(target, data_bitmap(ITEM_CLOCK_HAND), 32 + hx, 28 + hy, angle);
}

static void draw_game_over_panel(PLAY_CANVAS *c, BITMAP *target, const PLAYER *p)
{
  int n = p->death_counter;
  if (n <= 0)
    return;
  BITMAP *panel = data_bitmap(ITEM_GAME_OVER);
  FONT *large = data_font(ITEM_FONT_LARGE);
  // The counter doubles as the panel's height above the bottom edge. The texts subtract the same n
  // and so ride up with it, the first one 100 pixels below the panel's top.
  draw_sprite(target, panel, 320 - panel->w / 2, 480 - n);
  textout_ex(target, large, "Score:", 140, 580 - n, -1, -1);
  textout_ex(target, large, "Level:", 140, 620 - n, -1, -1);
  textout_ex(target, large, "Best combo:", 140, 660 - n, -1, -1);
  textprintf_right_ex(target, large, 500, 580 - n, -1, -1, "%d", p->combo_points + 10 * p->floor);
  textprintf_right_ex(target, large, 500, 620 - n, -1, -1, "%d", p->floor);
  textprintf_right_ex(target, large, 500, 660 - n, -1, -1, "%d", p->best_combo);
  c->cycled = 1;
}

static void draw_replay_panel(BITMAP *target, const GAME *g)
{
  const PLAYER *p = &g->player;
  const REPLAY *r = g->replay;
  if (!r)
    return;
  BITMAP *panel = data_bitmap(ITEM_REPLAY_PANEL);
  int rx = 635 - panel->w;
  int sy = 475 - panel->h;
  draw_sprite(target, panel, rx, sy);
  // The key lamps light only while the player is alive.
  if (p->death_counter == 0) {
    if (g->input & CTRL_LEFT)
      draw_sprite(target, data_bitmap(ITEM_LAMP_LEFT), rx + 97, sy + 5);
    if (g->input & CTRL_JUMP)
      draw_sprite(target, data_bitmap(ITEM_LAMP_JUMP), rx + 107, sy + 5);
    if (g->input & CTRL_RIGHT)
      draw_sprite(target, data_bitmap(ITEM_LAMP_RIGHT), rx + 117, sy + 5);
  }
  // A long name is cut off at column 623 instead of running over the panel's edge. The clip is set
  // back to the whole 640x480 screen afterwards, or the later parts would be cut too.
  set_clip_rect(target, 0, 0, 623, 479);
  // A file's name field need not hold its terminator: never read past the field.
  char name[sizeof r->name + 1];
  memcpy(name, r->name, sizeof r->name);
  name[sizeof r->name] = 0;
  textout_ex(target, data_font(ITEM_FONT_SMALL), name, rx + 12, sy + 11, 30, -1);
  set_clip_rect(target, 0, 0, 639, 479);
  // A log without entries has no progress to show.
  int progress = r->count > 0 ? 117 * g->replay_pos / r->count : 0;
  // At the end of the log the division gives 117, one more than the bar's last step; position 50
  // of 200 gives 29.
  if (progress > 116)
    progress = 116;
  if (progress < 0)
    progress = 0;
  rect(target, rx + 10, sy + 30, rx + 10 + progress, sy + 29, 41);
}

static void draw_diagnostics(BITMAP *target, const GAME *g)
{
  const PLAYER *p = &g->player;
  const REPLAY *r = g->replay;
  const int replay_pos = g->replay_pos;
  int count = r ? r->count : 0;
  int bits = 0, run = 0;
  // The position may run past count into the headroom kept behind the entries, but no further;
  // outside that range zeros are shown.
  if (r && r->entries && replay_pos >= 0 && replay_pos < r->count + REPLAY_HEADROOM) {
    bits = r->entries[replay_pos].bits;
    run = r->entries[replay_pos].run;
  }
  textprintf_ex(target, font, 0, 0, 15, -1, "FPS:%6d / %d", frames_last_second, ticks_last_second);
  textprintf_ex(target, font, 0, 10, 15, -1, "REC:%6d / %d", replay_pos, count);
  textprintf_ex(target, font, 0, 20, 15, -1, "    %6d  (%d) ", bits, run);
  textprintf_ex(target, font, 200, 0, 15, -1, "POS: %d, %d", (int)p->x, (int)p->y);
  textprintf_ex(target, font, 200, 10, 15, -1, " dx: %1.2f", p->vx);
  textprintf_ex(target, font, 200, 20, 15, -1, "rjp: %d", game_options.rejump);
  textprintf_ex(target, font, 400, 0, 15, -1, "any: %6d %6d %6d", g->last_pan, 0, g->scroll_amount);
  textprintf_ex(target, font, 400, 10, 15, -1, "any: %6d %6d %6d", 0, 0, 0);
  // What the last landing check looked at: the floor line and the two foot paths.
  const FOOT_PATHS *f = &g->foot_paths;
  if (f->shown) {
    int red = makecol(255, 0, 0);
    int yellow = makecol(255, 255, 0);
    line(target, f->left_px, f->floor_line, f->right_px, f->floor_line, red);
    line(target, f->xi - 11, f->yi + 1, f->prev_x - 11, f->prev_y, yellow);
    line(target, f->xi + 11, f->yi + 1, f->prev_x + 11, f->prev_y, yellow);
  }
}

// Draws the rating picture at the current scale, where 65536 is full size; sigma is that scale as
// a fraction and eta half of it. With eye candy off, or without the main data, nothing appears.
void draw_canvas_reward_message(const PLAY_CANVAS *c, BITMAP *target, const GAME *g)
{
  BITMAP *pic = main_data ? data_bitmap(ITEM_RATINGS + g->combo_text_rating) : nullptr;
  if (!pic)
    return;
  int w = pic->w;
  int h = pic->h;
  int s = g->combo_text_scale;
  double sigma = s / 65536.0;
  double eta = (s / 2) / 65536.0;
  if (c->eye_candy == EYE_CANDY_LOTS) {
    // Pivot at the picture's centre, placed in 16.16 at the spot below; one turn per 1.0
    // of scale. rotate_scaled_sprite places its pivot exactly that way (as its copy above).
    int x = 320 - (int)(w * eta);
    // A 200 by 100 picture at full scale gets the corner (220, 290), so its centre is at (320,
    // 340). The angle s * 256 is then 256.0 in 16.16, one whole turn, and half scale gives half a
    // turn.
    int y = 360 - (int)(120 * sigma - h * eta);
    rotate_scaled_sprite_at(target, pic, x, y, (fixed)(s * 256), s);
  } else if (c->eye_candy == EYE_CANDY_SOME) {
    // 64-bit products keep size times scale from overflowing. Sizes are rounded to the nearest
    // pixel, and the two halves taken off y leave the bottom edge at about 360 while the picture
    // grows.
    int64_t ws = (int64_t)w * s;
    int64_t hs = (int64_t)h * s;
    int width = (int)floor(ws / 65536.0 + 0.5);
    int height = (int)floor(hs / 65536.0 + 0.5);
    int x = 320 - (int)(w * eta);
    int y = 360 - (int)(h * eta) - (int)floor((hs / 2) / 65536.0 + 0.5);
    // At a tiny scale a side can round to 0: width 100 at s = 300 is 0.46 pixels.
    if (width > 0 && height > 0)
      stretch_sprite_own(target, pic, x, y, width, height);
  }
}

// A ranked game (one that goes to the world tables) says so, small, in the bottom corner.
static void draw_ranked_mark(BITMAP *target)
{
  FONT *f = data_font(ITEM_FONT_SMALL);
  textout_right_ex(target, f, "RANKED", 555, 461, 0, -1);
  textout_right_ex(target, f, "RANKED", 554, 460, 105, -1);
}

// Returns -1 on success and 0 on failure, when whatever was made is freed again. The canvas is
// overwritten without being read, so one that still holds bitmaps must go through free_play_canvas
// first. The ghost's scratch bitmap is made later, when a ghost is first drawn.
int init_play_canvas(PLAY_CANVAS *c, int eye_candy)
{
  memset(c, 0, sizeof *c);
  c->strip = create_bitmap_ex(8, 640, 64);
  c->work = create_bitmap_ex(8, 640, 128);
  if (!c->strip || !c->work) {
    free_play_canvas(c);
    return 0;
  }
  clear_bitmap(c->strip);
  clear_bitmap(c->work);
  c->eye_candy = eye_candy;
  return -1;
}

// Frees the canvas's own bitmaps but not c->ghost, which it merely points to. The pointers are
// cleared, so a second call does nothing. The window's canvas borrows the shared strip and back
// buffer and must not be passed here.
void free_play_canvas(PLAY_CANVAS *c)
{
  if (c->strip)
    destroy_bitmap(c->strip);
  if (c->work)
    destroy_bitmap(c->work);
  if (c->ghost_figure)
    destroy_bitmap(c->ghost_figure);
  c->strip = c->work = c->ghost_figure = nullptr;
}

void draw_canvas_screen(PLAY_CANVAS *c, BITMAP *target, GAME *g)
{
  c->frames++;
  // Cleared before any part is drawn; those that use cycling colours set it again.
  c->cycled = 0;
  PLAYER *p = &g->player;
  int s = g->floor_field.scroll;
  int t = g->second_ticks;

  draw_background(c, target, s);
  draw_hurry_banner(c, target, g);
  // The 32 rows lie 16 pixels apart from y -32 down, with rows[31] at the top and rows[0] at the
  // bottom. o slides them by single pixels between row changes: s = 35 gives 3.
  int o = s % 16;
  for (int k = 0; k < 32; k++)
    draw_floor_row(c, target, &g->floor_field.rows[31 - k], -32 + 16 * k, o);
  draw_particles(target, g);
  // The ghost climbs behind the player, in a live game only.
  if (g->recording && c->ghost)
    draw_canvas_ghost(c, target, c->ghost, g);
  draw_player(target, game_character(g), p, t, s);
  // The walls come after the player and the floors so that they cover whatever reaches into the
  // side margins.
  draw_walls(target, s);
  draw_combo_bar(c, target, g);
  draw_ring_clock(target, g, t);
  if (g->combo_text_timer > 0) {
    c->cycled = 1;
    draw_canvas_reward_message(c, target, g);
  }
  draw_game_over_panel(c, target, p);
  textprintf_ex(target, data_font(ITEM_FONT_LARGE), 8, 440, -1, -1, "score: %d",
                p->combo_points + 10 * p->floor);
  // Panel and ranked mark share the bottom corner, so at most one of them is drawn.
  if (!g->recording && c->replay_panel)
    draw_replay_panel(target, g);
  else if (g->ranked_game)
    draw_ranked_mark(target);
  if (c->diagnostics)
    draw_diagnostics(target, g);
}

// Turns entries 224 to 239 by one place. The last is saved first and the loop runs downwards, so
// each entry is read before it is overwritten.
void cycle_canvas_palette(const PLAY_CANVAS *c, RGB *pal)
{
  if (c->eye_candy != EYE_CANDY_LOTS)
    return;
  RGB top = pal[239];
  for (int i = 239; i > 224; i--)
    pal[i] = pal[i - 1];
  pal[224] = top;
}

void draw_canvas_frame(PLAY_CANVAS *c, BITMAP *target, RGB *pal, GAME *g)
{
  draw_canvas_screen(c, target, g);
  if (c->cycled)
    cycle_canvas_palette(c, pal);
  // The picture is moved up over itself: an offset of 4 copies rows 4 to 479 to 0 to 475, and the
  // lowest 4 rows keep what they had. This has to follow all drawing, or later parts would not
  // shake.
  if (g->player.shake != 0) {
    int off = g->play_state.shake_offset;
    blit(target, target, 0, off, 0, 0, 640, 480 - off);
  }
}

// The window's game is drawn on this canvas, which takes the shared buffers and settings
// anew for every picture.
static PLAY_CANVAS window_canvas;

// Returns the same static canvas each time; the fields not set here, such as cycled and the
// ghost's scratch bitmap, carry over between calls.
static PLAY_CANVAS *the_window_canvas(void)
{
  PLAY_CANVAS *c = &window_canvas;
  c->strip = background_strip;
  c->work = back_buffer;
  c->ghost = current_ghost.active ? &current_ghost : nullptr;
  c->start_floor = game_options.start_floor;
  c->eye_candy = game_options.eye_candy;
  c->replay_panel = replay_panel_shown;
  // The diagnostics show only while the key is held down in fun mode.
  c->diagnostics = fun_mode && key[KEY_F2] ? -1 : 0;
  c->ticks = ticks_this_second;
  return c;
}

void draw_reward_message(BITMAP *target, const GAME *g)
{
  draw_canvas_reward_message(the_window_canvas(), target, g);
}

void build_background_strip(GAME *g)
{
  build_canvas_strip(the_window_canvas(), g);
}

void draw_play_screen(BITMAP *target, GAME *g)
{
  frames_this_second = frames_this_second + 1;
  PLAY_CANVAS *c = the_window_canvas();
  draw_canvas_screen(c, target, g);
  // Hands the flag on to draw_play_frame, which reads it right after this call.
  colour_cycle_flag = c->cycled;
}

void draw_play_frame(BITMAP *target, RGB *pal, GAME *g)
{
  draw_play_screen(target, g);
  if (colour_cycle_flag) {
    // With a palette given, the caller's copy is cycled; with null, the range is cycled without
    // one.
    if (pal)
      cycle_palette_copy(pal, 224, 239);
    else
      cycle_palette_range(224, 239);
  }
  if (g->player.shake != 0) {
    int off = g->play_state.shake_offset;
    blit(target, target, 0, off, 0, 0, 640, 480 - off);
  }
}
