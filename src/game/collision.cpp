// Collision: the player's feet against floor lines (landing, walking off, teetering) and
// its head against the underside of ordinary floors. Crossing points are exact, so a fast
// fall never passes through a floor.
#include "game/game.h"
#include "content/content.h"

// Crossing point given to collinear segments: far outside the screen, where the range
// check of the callers turns the meeting down.
static const int FAR_AWAY = -1000000;

int segments_intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                       int *ix, int *iy)
{
  int d1x = x2 - x1, d1y = y2 - y1;
  int d2x = x4 - x3, d2y = y4 - y3;
  int denominator = d1x * d2y - d1y * d2x;
  int na = d2x * (y1 - y3) - d2y * (x1 - x3);
  int nb = d1x * (y1 - y3) - d1y * (x1 - x3);
  if (denominator == 0) {
    // Parallel segments never meet; collinear ones count as meeting nowhere near.
    if (na != 0 || nb != 0)
      return 0;
    *ix = FAR_AWAY;
    *iy = FAR_AWAY;
    return 1;
  }
  double ua = (double)na / (double)denominator;
  double ub = (double)nb / (double)denominator;
  if (ua < 0.0 || ub < 0.0 || ua > 1.0 || ub > 1.0)
    return 0;
  *ix = x1 + (int)(d1x * ua + 0.5);
  *iy = y1 + (int)(d1y * ua + 0.5);
  return 1;
}

static int within_range(int v)
{
  return v >= -10000 && v <= 10000;
}

void land_player(GAME *g, int prev_x, int prev_y)
{
  PLAYER *p = &g->player;
  int xi = (int)p->x;
  int yi = (int)p->y;
  int line = NO_FLOOR_LINE, left_px = 0, right_px = 0;
  find_floor(&g->floor_field, yi, &line, &left_px, &right_px);
  if (line == NO_FLOOR_LINE)
    find_floor(&g->floor_field, prev_y, &line, &left_px, &right_px);

  if (line == NO_FLOOR_LINE) {
    if (p->jump_state == PLAYER_FALLING)
      p->jump_state = PLAYER_DROPPING;
    if (p->jump_state == PLAYER_STANDING)
      p->jump_state = PLAYER_DROPPING;
    return;
  }

  // Fun mode shows what the check looks at: the floor line and the two foot paths.
  if (g->input & PASS_FOOT_PATHS)
    g->foot_paths = {-1, line, left_px, right_px, xi, yi, prev_x, prev_y};

  int ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  int t1 = segments_intersect(left_px, line, right_px, line, xi - 11, yi + 1, prev_x - 11,
                              prev_y, &ix1, &iy1);
  int t2 = segments_intersect(left_px, line, right_px, line, xi + 11, yi + 1, prev_x + 11,
                              prev_y, &ix2, &iy2);

  if (!t1 && !t2) {
    if (p->jump_state == PLAYER_FALLING)
      p->jump_state = PLAYER_DROPPING;
    if (p->jump_state == PLAYER_STANDING)
      p->jump_state = PLAYER_DROPPING;
  }

  if (t1 == t2)
    p->on_edge = 0;
  else if (t1)
    p->on_edge = 1;
  else
    p->on_edge = 2;

  if (!t1 && !t2)
    return;
  if (p->jump_state != PLAYER_FALLING && p->jump_state != PLAYER_DROPPING)
    return;
  if (t1 && t2 && !(within_range(ix1) && within_range(ix2)))
    return;

  play_sound(g, sound_set.step, 1, 1);
  p->jump_state = PLAYER_STANDING;
  p->vy = 0.0;
  p->y = line - 1;
  p->x = t1 ? ix1 + 11 : ix2 - 11;
  p->spinning = 0;
}

void bump_head(GAME *g, int prev_x, int prev_y)
{
  PLAYER *p = &g->player;
  int xi = (int)p->x;
  int yi = (int)p->y;
  int line = NO_FLOOR_LINE, left_px = 0, right_px = 0;

  int r = yi;
  find_floor(&g->floor_field, r, &line, &left_px, &right_px);
  while (line == NO_FLOOR_LINE) {
    if (r == prev_y)
      return;
    r += 16;
    if (r > prev_y)
      r = prev_y;
    find_floor(&g->floor_field, r, &line, &left_px, &right_px);
  }

  // Full-width floors can be passed from below.
  if (left_px <= 94 && right_px >= 545)
    return;

  int ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  int t1 = segments_intersect(left_px, line, right_px, line, xi - 11, yi + 1, prev_x - 11,
                              prev_y, &ix1, &iy1);
  int t2 = segments_intersect(left_px, line, right_px, line, xi + 11, yi + 1, prev_x + 11,
                              prev_y, &ix2, &iy2);
  if (!t1 && !t2)
    return;
  if (p->jump_state != PLAYER_RISING && p->jump_state != PLAYER_FALLING)
    return;
  if (t1 && t2 && !(within_range(ix1) && within_range(ix2)))
    return;

  p->jump_state = PLAYER_FALLING;
  p->vy = 0.0;
  p->y = line - 1;
  p->x = t1 ? ix1 + 11 : ix2 - 11;
}
