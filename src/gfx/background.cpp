// The brick wall behind the play screen: built once per game into a canvas's strip (the
// game's background_strip) from the brick picture, shaded like the inside of a cylinder and softened.
#include "gfx/gfx.h"

#include "base/base.h"
#include "game/game.h"

static int clamp_shade(int v)
{
  return v < 16 ? 16 : v > 31 ? 31 : v;
}

void build_canvas_strip(PLAY_CANVAS *c, GAME *g)
{
  BITMAP *work = c->work;
  BITMAP *brick = data_bitmap(ITEM_BRICK);

  // Four rows of bricks that narrow towards both sides; odd rows start half a brick over.
  for (int i = 0; i < 4; i++) {
    int b = (i % 2 == 0) ? 32 : 0;
    for (int n = 0; n < 15; n++) {
      int w = 64 - b / 4;
      stretch_sprite_own(work, brick, 320 + b - w / 2, 32 * i, w, 32);
      stretch_sprite_own(work, brick, 320 - b - w / 2, 32 * i, w, 32);
      b = b + w;
    }
  }

  // Light falls on the middle of the wall. One game_random draw per pixel, always, in
  // this order: the strip's noise is part of what a seed reproduces.
  for (int y = 0; y < 128; y++) {
    unsigned char *row = work->line[y];
    for (int x = 0; x < 640; x++) {
      int c = row[x];
      if (c < 16 || c > 31)
        c = 20;
      int d = (x > 320 ? x - 320 : 320 - x) / 6;
      float shade = (float)fixtof(fixcos(itofix(d)));
      int r = game_random(g);
      float v = c - 8.0f * shade + (float)(r % 3) - 1.0f;
      row[x] = (unsigned char)clamp_shade((int)v);
    }
  }

  // Soften the two middle rows in place: left and upper neighbours are already soft.
  for (int y = 32; y < 96; y++) {
    for (int x = 1; x < 639; x++) {
      int sum = 2 * work->line[y][x];
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
          if (dx || dy)
            sum += work->line[y + dy][x + dx];
      work->line[y][x] = (unsigned char)clamp_shade(sum / 10);
    }
  }

  blit(work, c->strip, 0, 32, 0, 0, 640, 64);
}
