// The ghost on the play screen: the recorded run's figure, see-through, in the live game's
// view, its name over it; an arrow at the top or bottom edge while it climbs above or
// below the view; and where it fell, a figure that fades away.
#include "gfx/gfx.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// Passes over which a fallen ghost fades out.
enum { GHOST_FADE_PASSES = 60 };
// Of every 16 pixels of its figure, this many are drawn while the ghost climbs.
enum { GHOST_DENSITY = 8 };

// The order in which a 4x4 block's pixels appear as a figure grows denser: an even
// sprinkle at every density, so half density is a fine mesh the floors show through.
static const unsigned char dither_order[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The figure is drawn whole into a scratch bitmap first (mirrored or turned as the live
// player is), then copied to the screen a pixel in every few. The window's game keeps its
// scratch here, a canvas its own.
static BITMAP *window_figure = nullptr;
enum { FIGURE_SIZE = 112, FIGURE_MARGIN = 24 };

// The frame for a pose, chosen as the live player's frame is chosen.
static int pose_frame(const GHOST_POSE *g, int t, int s, int *dx, int *dy, int *mirrored)
{
  double vx = g->vx, vy = g->vy;
  *dx = -14;
  *dy = -51;
  *mirrored = !(vx > 0.0);
  int f = 0;
  if (g->jump_state != PLAYER_STANDING)
    f = 6;
  if ((g->jump_state == PLAYER_DROPPING || g->jump_state == PLAYER_FALLING) && vy > 3.0)
    f = 7;
  if (g->jump_state == PLAYER_RISING && vy < -3.0)
    f = 5;
  if (g->jump_state == PLAYER_STANDING)
    f = fabs(vx) >= 0.02 ? 1 : 0;
  if ((f == 5 || f == 6 || f == 7) && fabs(vx) < 0.01)
    return 8;
  if (f == 1 && fabs(vx) >= 0.2)
    return 1 + (g->anim_counter & 3);
  if (f != 0)
    return f;
  if (g->on_edge != 0) {
    f = (t & 8) ? 13 : 14;
    *mirrored = g->on_edge == 2;
    *dx = g->on_edge == 2 ? -26 : -11;
    *dy = -50;
    return f;
  }
  if (s > 200 && g->y + s > 400)
    return 11;
  if (t <= 11)
    return 9;
  if (t > 24 && t <= 36)
    return 10;
  return 0;
}

// Copies the figure's set pixels in (fx0, fy0)-(fx1, fy1) (exclusive) to target with the
// figure's corner at (x, y), `density` of every 16.
static void draw_see_through(BITMAP *target, BITMAP *figure, int x, int y, int fx0, int fy0,
                             int fx1, int fy1, int density)
{
  int mask = bitmap_mask_color(figure);
  int cl = target->cl, ct = target->ct, cr = target->cr, cb = target->cb;
  if (fx0 < cl - x)
    fx0 = cl - x;
  if (fy0 < ct - y)
    fy0 = ct - y;
  if (fx1 > cr - x)
    fx1 = cr - x;
  if (fy1 > cb - y)
    fy1 = cb - y;
  // Both are 8-bit memory bitmaps in the game: their rows are read and written directly.
  int direct = bitmap_color_depth(target) == 8 && is_memory_bitmap(target) &&
               bitmap_color_depth(figure) == 8;
  for (int j = fy0; j < fy1; j++) {
    const unsigned char *order = dither_order[(y + j) & 3];
    for (int i = fx0; i < fx1; i++) {
      // The pattern stays put on the screen, so a moving ghost does not shimmer.
      if (order[(x + i) & 3] >= density)
        continue;
      int c = direct ? figure->line[j][i] : getpixel(figure, i, j);
      if (c == mask)
        continue;
      if (direct)
        target->line[y + j][x + i] = (unsigned char)c;
      else
        putpixel(target, x + i, y + j, c);
    }
  }
}

static void draw_figure(BITMAP *target, BITMAP **scratch, const CHARACTER *who, int ticks,
                        const GHOST_POSE *g, int sx, int sy, int density, int scroll)
{
  BITMAP *figure = *scratch;
  if (!figure || bitmap_color_depth(figure) != bitmap_color_depth(target)) {
    if (figure)
      destroy_bitmap(figure);
    figure = *scratch = create_bitmap_ex(bitmap_color_depth(target), FIGURE_SIZE, FIGURE_SIZE);
    if (!figure)
      return;
  }
  int dx, dy, mirrored;
  int f = pose_frame(g, ticks, scroll, &dx, &dy, &mirrored);
  BITMAP *frame = who->frames[f];
  // Only the part of the figure the frame covers is cleared and copied; a turned frame
  // may reach into the margin all round.
  int x0 = FIGURE_MARGIN, y0 = FIGURE_MARGIN, x1 = FIGURE_MARGIN, y1 = FIGURE_MARGIN;
  if (g->spinning && who->frames[12]) {
    frame = who->frames[12];
    x0 = y0 = 0;
    x1 = y1 = FIGURE_SIZE;
    clear_to_color(figure, bitmap_mask_color(figure));
    rotate_sprite(figure, frame, FIGURE_MARGIN, FIGURE_MARGIN, g->spin_angle);
  } else if (frame) {
    x1 = FIGURE_MARGIN + (frame->w < FIGURE_SIZE - FIGURE_MARGIN ? frame->w : FIGURE_SIZE - FIGURE_MARGIN);
    y1 = FIGURE_MARGIN + (frame->h < FIGURE_SIZE - FIGURE_MARGIN ? frame->h : FIGURE_SIZE - FIGURE_MARGIN);
    fill_solid(figure, x0, y0, x1 - 1, y1 - 1, bitmap_mask_color(figure));
    if (mirrored)
      draw_sprite_h_flip(figure, frame, FIGURE_MARGIN, FIGURE_MARGIN);
    else
      draw_sprite(figure, frame, FIGURE_MARGIN, FIGURE_MARGIN);
  }
  draw_see_through(target, figure, sx + dx - FIGURE_MARGIN, sy + dy - FIGURE_MARGIN, x0, y0, x1,
                   y1, density);
}

static void outlined_text(BITMAP *target, const char *text, int x, int y)
{
  FONT *f = data_font(ITEM_FONT_SMALL);
  textout_centre_ex(target, f, text, x + 1, y + 1, 0, -1);
  textout_centre_ex(target, f, text, x, y, 15, -1);
}

// An arrow at the top (up) or bottom edge under the ghost's x, with its name and floor.
static void draw_edge_arrow(BITMAP *target, const GHOST *ghost, const GHOST_POSE *g, int x,
                            int up)
{
  if (x < 80)
    x = 80;
  if (x > 560)
    x = 560;
  char line[64];
  snprintf(line, sizeof line, "%s %d", ghost->name, g->floor);
  // The label keeps clear of the clock in the top corner and the score in the bottom one.
  int lx = x < (up ? 120 : 200) ? (up ? 120 : 200) : x > 530 ? 530 : x;
  if (up) {
    triangle(target, x, 2, x - 9, 14, x + 9, 14, 0);
    triangle(target, x, 4, x - 6, 12, x + 6, 12, 15);
    outlined_text(target, line, lx, 17);
  } else {
    triangle(target, x, 477, x - 9, 465, x + 9, 465, 0);
    triangle(target, x, 475, x - 6, 467, x + 6, 467, 15);
    outlined_text(target, line, lx, 452);
  }
}

static void draw_ghost_with(BITMAP *target, BITMAP **scratch, int ticks, const GHOST *ghost,
                            const GAME *view)
{
  GHOST_POSE pose;
  if (!ghost_pose(ghost, &pose))
    return;
  const GHOST_POSE *g = &pose;
  int density = GHOST_DENSITY;
  if (ghost->fell >= 0) {
    // Where it fell it stays, fading.
    int since = ghost->pass - ghost->fell;
    if (since >= GHOST_FADE_PASSES)
      return;
    density = GHOST_DENSITY * (GHOST_FADE_PASSES - since) / GHOST_FADE_PASSES;
    if (density < 1)
      density = 1;
  }
  int scroll = view->floor_field.scroll;
  int sx = g->x;
  int sy = g->y + scroll;
  if (sy < 0) {
    draw_edge_arrow(target, ghost, g, sx, 1);
    return;
  }
  if (sy - 51 > 479) {
    draw_edge_arrow(target, ghost, g, sx, 0);
    return;
  }
  draw_figure(target, scratch, game_character(view), ticks, g, sx, sy, density, scroll);
  if (density == GHOST_DENSITY)
    outlined_text(target, ghost->name, sx, sy - 64);
}

void draw_ghost(BITMAP *target, const GHOST *ghost, const GAME *view)
{
  draw_ghost_with(target, &window_figure, ticks_this_second, ghost, view);
}

void draw_canvas_ghost(PLAY_CANVAS *c, BITMAP *target, const GHOST *ghost, const GAME *view)
{
  draw_ghost_with(target, &c->ghost_figure, c->ticks, ghost, view);
}
