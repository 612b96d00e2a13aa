// Combos and scoring: the floor reached, the running combo and its countdown, and the
// reward of a finished combo (rating picture, praise sound, particle fountain).
#include "game/game.h"
#include "base/base.h"
#include "content/content.h"

// Turns landings into combos and pays them out. While the player stands, update_combo compares the
// floor under them with the last one, and gains of two or more floors feed a running combo. When
// its countdown runs out after at least two jumps, the squared floor total is added to the points
// and combo_reward picks the rating that animate_combo_text then scales.
int combo_rating(int floors)
{
  static const int limits[] = {7, 15, 25, 35, 50, 70, 100, 140, 200};
  int rating = 0;
  while (rating < 9 && floors >= limits[rating])
    rating++;
  return rating;
}

void combo_reward(GAME *g, int floors)
{
  if (!g->rules_decoration)
    return;
  g->combo_text_timer = 80;
  g->combo_text_scale = 0;
  int rating = combo_rating(floors);
  g->combo_text_rating = rating;
  if (rating > 2 && game_options.eye_candy == EYE_CANDY_LOTS) {
    // Rating 3 gives 16 particles, rating 9 gives 112.
    int n = 16 * rating - 32;
    for (int i = 0; i < n; i++) {
      int k = add_particle(g, 320, 360);
      int up = game_random(g) % 500 + 500;
      g->particles[k].vy = -up * 65536 / 100;
      int side = game_random(g) % 1000 - 500;
      g->particles[k].vx = side * 65536 * (rating - 2) / 100;
    }
  }
  play_sound(g, sound_set.praise_sounds[rating], 0, 0);
}

void animate_combo_text(GAME *g)
{
  // Twenty steps of 3277 grow the scale to 65540, about 1.0 in 16.16 fixed point; the shrink steps
  // are twice as large.
  if (g->combo_text_timer > 60)
    g->combo_text_scale += 3277;
  if (g->combo_text_timer < 10)
    g->combo_text_scale -= 6554;
  g->combo_text_timer -= 1;
}

void update_combo(GAME *g)
{
  PLAYER *p = &g->player;
  if (p->combo_timer != 0) {
    p->combo_timer -= 1;
    if (p->combo_timer == 0 && p->combo_jumps > 1) {
      // Wrapping like the stored score, never overflowing, however long a combo runs.
      p->combo_points = (int)((uint32_t)p->combo_points +
                              (uint32_t)p->combo_floors * (uint32_t)p->combo_floors);
      combo_reward(g, p->combo_floors);
      p->last_combo = p->combo_floors;
      if (p->combo_floors > p->best_combo)
        p->best_combo = p->combo_floors;
    }
  }

  if (p->jump_state != PLAYER_STANDING)
    return;
  // Five rows make one floor: serials 1 to 5 give 0, serial 6 gives 1.
  int f = (row_serial_at(&g->floor_field, (int)p->y) - 1) / 5;
  if (f < p->floor) {
    // Leaving one tick makes the countdown above end the combo, and pay it, on the next call.
    if (p->combo_timer != 0)
      p->combo_timer = 1;
    p->floor = f;
    return;
  }
  int d = f - p->floor;
  if (d >= 2) {
    if (p->combo_timer == 0) {
      p->combo_floors = d;
      p->combo_jumps = 1;
    } else {
      p->combo_floors += d;
      p->combo_jumps += 1;
    }
    p->combo_timer = 100;
  } else if (d == 1) {
    if (p->combo_timer != 0)
      p->combo_timer = 1;
  }
  p->floor = f;
}
