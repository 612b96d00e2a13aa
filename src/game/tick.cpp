// The 20 ms game tick and the per-second counters, on Allegro's timer thread.
#include "game/game.h"

#include <allegro.h>

#include <pthread.h>
#include <time.h>

volatile int tick_counter = 0;
volatile int ticks_this_second = 0;
volatile int ticks_last_second = 0;
volatile int frames_this_second = 0;
volatile int frames_last_second = 0;

// The tick callback runs on Allegro's timer thread; it wakes wait_for_tick through this.
static pthread_mutex_t tick_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t tick_arrived = PTHREAD_COND_INITIALIZER;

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
  pthread_mutex_lock(&tick_lock);
  tick_counter = tick_counter + 1;
  pthread_cond_signal(&tick_arrived);
  pthread_mutex_unlock(&tick_lock);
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
  // Asleep until the timer thread signals the tick: no polling, so an idle screen costs
  // next to nothing and the tick is seen at once. The timeout only guards against a
  // counter raised without the signal (the tick is never further off than 20 ms).
  pthread_mutex_lock(&tick_lock);
  while (tick_counter == 0) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 25 * 1000 * 1000;
    if (until.tv_nsec >= 1000 * 1000 * 1000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000 * 1000 * 1000;
    }
    pthread_cond_timedwait(&tick_arrived, &tick_lock, &until);
  }
  pthread_mutex_unlock(&tick_lock);
}
