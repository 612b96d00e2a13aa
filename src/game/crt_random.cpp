// The Microsoft C run-time generator, written out so that a replay's seed gives the same
// floors on every platform.
#include "game/game.h"

#include <cstdint>

static uint32_t crt_state = 1;

void crt::srand(unsigned int seed)
{
  crt_state = seed;
}

int crt::rand(void)
{
  crt_state = crt_state * 214013u + 2531011u;
  return (int)((crt_state >> 16) & 32767);
}
