// The player: its record, steering and jumping, and one step of movement with the speed
// limits, the wall bounces and gravity.
#include "game/game.h"

#include "content/content.h"
#include "input/input.h"


void reset_player(PLAYER *p)
{
  p->jump_state = PLAYER_STANDING;
  p->vx = 0.0;
  p->vy = 0.0;
  // Starts non-zero, so without rejump a jump key already held does nothing until a pass sees it
  // released.
  p->jump_latch = 1;
  p->floor = 0;
  p->combo_points = 0;
  p->best_combo = 0;
  p->anim_counter = 0;
  p->combo_timer = 0;
  p->combo_floors = 0;
  p->combo_jumps = 0;
  p->death_counter = 0;
  p->spinning = 0;
  p->spin_angle = 0;
  p->on_edge = 0;
  p->edge_timer = 0;
  p->shake = 0;
  p->last_combo = 0;
}

int start_jump(PLAYER *p)
{
  if (p->jump_state != PLAYER_STANDING)
    return 0;
  p->jump_state = PLAYER_RISING;
  // Take-off speed is twice the sideways speed but at least PLAYER_SPEED_LIMIT: a vx of 11.5
  // either way gives -23, past the -22 that starts a spin.
  double a = -2.0 * (p->vx < 0.0 ? -p->vx : p->vx);
  if (a >= -PLAYER_SPEED_LIMIT)
    p->vy = -PLAYER_SPEED_LIMIT;
  else
    p->vy = a;
  if (p->vy < -22.0)
    p->spinning = 1;
  p->spin_angle = 0;
  return -1;
}

void play_jump_sound(GAME *g)
{
  if (g->player.vy < -22.0)
    play_sound(g, game_character(g)->jump_hi, 1, 1);
  else if (g->player.vy < -15.0)
    play_sound(g, game_character(g)->jump_med, 1, 1);
  else
    play_sound(g, game_character(g)->jump_lo, 1, 1);
}

int update_player(GAME *g, int bits)
{
  PLAYER *p = &g->player;
  // Runs before the lead-in check because it sets g->input and moves the replay cursor on every
  // pass.
  replay_input_step(g, bits);
  // The first two passes of a replay only catch up with the log: the recorded game had
  // not started yet, so the player keeps the state the set-up gave it.
  if (g->replay_lead_in > 0) {
    g->replay_lead_in--;
    // Returning 0 makes play_pass skip move_player too.
    return 0;
  }
  const int left = g->input & CTRL_LEFT, right = g->input & CTRL_RIGHT;
  const int jump = g->input & CTRL_JUMP;

  // Left wins when both are held. Turning brakes first: a vx of 5 becomes 3.5, then 3.2.
  if (left) {
    if (p->vx > 0.0)
      p->vx *= 0.7;
    p->vx -= 0.3;
  } else if (right) {
    if (p->vx < 0.0)
      p->vx *= 0.7;
    p->vx += 0.3;
  } else {
    p->vx *= 0.9;
  }

  if (g->rejump) {
    if (jump) {
      if (start_jump(p))
        play_jump_sound(g);
    }
  } else {
    // The latch is set only by a jump that starts, so jump pressed in mid-air and still held fires
    // on landing.
    if (jump && p->jump_latch == 0) {
      if (start_jump(p)) {
        p->jump_latch = -1;
        play_jump_sound(g);
      }
    }
    if (!jump)
      p->jump_latch = 0;
  }
  return -1;
}

void move_player(PLAYER *p)
{
  const double limit = PLAYER_SPEED_LIMIT;
  // Negated so that a NaN also ends up at the limit.
  if (!(p->vy < limit))
    p->vy = limit;
  if (p->vy < -100.0)
    p->vy = -100.0;

  double h = p->vx;
  if (h > limit)
    h = limit;
  if (h < -limit)
    h = -limit;

  p->x += h;
  p->y += p->vy;
  if (p->y > 1000.0)
    p->y = 1000.0;

  if (p->x > 555.0) {
    p->x = 555.0;
    p->vx = -0.9 * h;
  } else if (p->x < 85.0) {
    p->x = 85.0;
    p->vx = -0.9 * h;
  } else {
    p->vx = h;
  }

  // Gravity comes after the move, so a take-off at -20 rises the full 20 before slowing to -19.2.
  if (p->jump_state != PLAYER_STANDING)
    p->vy += 0.8;
  if (p->jump_state == PLAYER_RISING && p->vy > 0.0)
    p->jump_state = PLAYER_FALLING;
}

void tick_effects(GAME *g)
{
  PLAYER *p = &g->player;
  if (g->combo_text_timer)
    animate_combo_text(g);
  // play_pass starts this at 1; steps of 8 carry it past 250, where jump may end the game, and
  // stop it at 305.
  if (p->death_counter != 0 && p->death_counter < 300)
    p->death_counter += 8;
  if (p->on_edge != 0)
    p->edge_timer += 1;
  if (g->second_ticks % 10 == 0)
    p->anim_counter += 1;
}
