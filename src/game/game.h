// Gameplay: the game tick and the two random sources, the player, the floor field,
// collision, combos, the rules of one pass, recording and playback, the end of a game.
#pragma once
#include <allegro.h>

// ---- Game tick, timers and random sources (tick.cpp, crt_random.cpp) ----
extern volatile int tick_counter;
extern volatile int ticks_this_second;
extern volatile int ticks_last_second;
extern volatile int frames_this_second;
extern volatile int frames_last_second;

// Installs Allegro's timer and the 1000 ms and 20 ms callbacks. Returns -1.
int install_game_timers(void);
void on_second_timer(void);
void on_tick_timer(void);
// Ends a frame: waits until tick_counter is non-zero. Yields the processor between polls
// instead of spinning, so a loop capped at 50 frames per second stays light on the CPU.
void wait_for_tick(void);

// Decoration only (pitch, particles, shake, textures): never decides a game.
void seed_game_random(int seed);
int game_random(void);

// The generator that decides every game: the Microsoft C run-time's rand/srand, exactly,
// whatever the platform's own C library does. Replays store only the seed.
namespace crt {
void srand(unsigned int seed);
int rand(void);
}
