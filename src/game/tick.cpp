// The 20 ms game tick, the per-second counters and the decorative random source.
#include "game/game.h"

volatile int tick_counter = 0;
volatile int ticks_this_second = 0;
volatile int ticks_last_second = 0;
volatile int frames_this_second = 0;
volatile int frames_last_second = 0;

static double random_state = 0.0;

void on_second_timer(void)
{
  frames_last_second = frames_this_second;
  frames_this_second = 0;
  ticks_last_second = ticks_this_second;
  ticks_this_second = 0;
}
END_OF_FUNCTION(on_second_timer)

void on_tick_timer(void)
{
  tick_counter = tick_counter + 1;
}
END_OF_FUNCTION(on_tick_timer)

int install_game_timers(void)
{
  install_timer();
  LOCK_VARIABLE(tick_counter);
  LOCK_VARIABLE(ticks_this_second);
  LOCK_VARIABLE(ticks_last_second);
  LOCK_VARIABLE(frames_this_second);
  LOCK_VARIABLE(frames_last_second);
  LOCK_FUNCTION(on_second_timer);
  LOCK_FUNCTION(on_tick_timer);
  install_int(on_second_timer, 1000);
  frames_last_second = 0;
  frames_this_second = 0;
  tick_counter = 0;
  install_int(on_tick_timer, 20);
  return -1;
}

void (*tick_wait_hook)(void) = nullptr;

void wait_for_tick(void)
{
  if (tick_wait_hook)
    tick_wait_hook();
  // rest(1) costs a few percent of a core and still sees the tick within about half a
  // millisecond; a tight loop would hold a whole core for the same result.
  while (tick_counter == 0)
    rest(1);
}

void seed_game_random(int seed)
{
  random_state = (double)seed;
}

int game_random(void)
{
  double x = 1.4294484665 * random_state;
  while (x > 65535.0)
    x -= 65535.0;
  random_state = x;
  int i = (int)x;
  return (int)((x - i) * 65535.0);
}
