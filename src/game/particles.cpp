// The 512 sparkle particles: 16.16 fixed-point points that rise, fall under a light gravity
// and twinkle for 255 ticks. Decoration only: they draw from game_random.
#include "game/game.h"

int add_particle(GAME *g, int x, int y)
{
  PARTICLE *list = g->particles;
  int slot = 0;
  while (slot < MAX_PARTICLES && list[slot].life != 0)
    slot++;
  if (slot == MAX_PARTICLES)
    return 0;
  PARTICLE *p = &list[slot];
  p->x = x * 65536;
  p->y = y * 65536;
  p->vx = (game_random(g) % 50 - 25) * 65536 / 10;
  p->life = 255;
  p->vy = (game_random(g) % 50 - 25) * 65536 / 50;
  p->frame = game_random(g) % 8;
  return slot;
}

void update_particle(GAME *g, PARTICLE *p)
{
  p->x += p->vx;
  p->y += p->vy;
  p->life -= 1;
  p->vy += 19661;
  if (game_random(g) % 5 == 1)
    p->frame = game_random(g) % 8;
}

void clear_particles(PARTICLE *list)
{
  for (int i = 0; i < MAX_PARTICLES; i++)
    list[i].life = 0;
}
