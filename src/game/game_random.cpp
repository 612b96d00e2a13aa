// A game's decorative random source: particles, sounds and the like draw from it, never
// what shapes the game.
#include "game/game.h"

void seed_game_random(GAME *g, int seed)
{
  g->random_state = (double)seed;
}

int game_random(GAME *g)
{
  double x = 1.4294484665 * g->random_state;
  while (x > 65535.0)
    x -= 65535.0;
  g->random_state = x;
  int i = (int)x;
  return (int)((x - i) * 65535.0);
}
