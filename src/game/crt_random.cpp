// The Microsoft C run-time generator, written out so that a replay's seed gives the same
// floors on every platform. Its state is the game's own.
#include "game/game.h"

void crt::srand(GAME *g, unsigned int seed)
{
  g->crt_state = seed;
}

int crt::rand(GAME *g)
{
  g->crt_state = g->crt_state * 214013u + 2531011u;
  return (int)((g->crt_state >> 16) & 32767);
}
