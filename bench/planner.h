// A planning climber for long benchmark games: before every jump it tries a handful of
// run-ups and air steerings on a copy of the game, and plays the one that lands highest.
// The game it records is an ordinary recorded game (the plans are tried and then undone);
// it climbs for minutes through all five hurry-ups, with big combos, as a strong player does.
#pragma once
#include "game/game.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <string.h>

#include <vector>

// Everything the rules change in a pass, to try a plan and undo it.
struct PLANNER_SAVE {
  PLAYER player;
  FLOOR_FIELD floors;
  PLAY_STATE state;
  int run_ticks, clock_ticks, hurry_banner_y, scroll_amount, replay_pos;
  std::vector<REPLAY_ENTRY> log_tail;
};

// The number of crt draws that made the rows up to the top row's serial: the generator is
// set back by drawing again from the seed.
inline void planner_restore_crt(int seed, int top_serial)
{
  crt::srand((unsigned int)seed);
  for (int s = 0; s < top_serial; s++) {
    if ((s % 250 == 0 && s / 5 <= 1000) || s % 2500 == 0 || s % 5 != 0)
      continue;
    crt::rand();
    if (s / 5 < 600)
      crt::rand();
  }
}

inline void planner_save(PLANNER_SAVE *s, int lookahead)
{
  s->player = *current_player;
  s->floors = floor_field;
  s->state = play_state;
  s->run_ticks = run_ticks;
  s->clock_ticks = clock_ticks;
  s->hurry_banner_y = hurry_banner_y;
  s->scroll_amount = scroll_amount;
  s->replay_pos = replay_pos;
  REPLAY_ENTRY *e = current_replay->entries;
  s->log_tail.assign(e + replay_pos, e + replay_pos + 3);
  (void)lookahead;
}

inline void planner_load(const PLANNER_SAVE *s, int seed, int lookahead)
{
  *current_player = s->player;
  floor_field = s->floors;
  play_state = s->state;
  run_ticks = s->run_ticks;
  clock_ticks = s->clock_ticks;
  hurry_banner_y = s->hurry_banner_y;
  scroll_amount = s->scroll_amount;
  // Entries a tried plan wrote are cleared again, as the recorder found them.
  REPLAY_ENTRY *e = current_replay->entries;
  int end = s->replay_pos + lookahead + 3;
  if (end > current_replay->capacity + REPLAY_HEADROOM)
    end = current_replay->capacity + REPLAY_HEADROOM;
  for (int i = s->replay_pos; i < end; i++)
    e[i] = REPLAY_ENTRY{0, 0};
  for (size_t i = 0; i < s->log_tail.size(); i++)
    e[s->replay_pos + i] = s->log_tail[i];
  replay_pos = s->replay_pos;
  planner_restore_crt(seed, floor_field.rows[FLOOR_ROWS - 1].serial);
}

inline void planner_press(int bits)
{
  key[KEY_LEFT] = (bits & CTRL_LEFT) != 0;
  key[KEY_RIGHT] = (bits & CTRL_RIGHT) != 0;
  key[KEY_SPACE] = (bits & CTRL_JUMP) != 0;
}

// One plan: run `run_up` passes towards `dir` without jumping, then jump and steer `steer`
// (0 for none) for `steer_for` passes, then `after` until the player lands.
struct PLAN {
  int dir, run_up, steer, steer_for, after;
};

inline int plan_bits(const PLAN &p, int t, int jumped)
{
  if (!jumped)
    return t < p.run_up ? p.dir : p.dir | CTRL_JUMP;
  return t < p.steer_for ? p.steer : p.after;
}

// Plays a plan until the player has jumped and landed again (or fell out, or the horizon).
// Returns the passes it took; *landed_floor is the floor after it, -1 when the player fell.
inline int planner_run(const PLAN &p, int horizon, int *landed_floor, double *height)
{
  int jumped = 0, since = 0;
  for (int t = 0; t < horizon; t++) {
    planner_press(plan_bits(p, since, jumped));
    int was_standing = current_player->jump_state == PLAYER_STANDING;
    play_pass_rules();
    since++;
    if (!jumped && was_standing && current_player->jump_state == PLAYER_RISING) {
      jumped = 1;
      since = 0;
    }
    if (current_player->death_counter) {
      *landed_floor = -1;
      return t + 1;
    }
    if (jumped && current_player->jump_state == PLAYER_STANDING) {
      *landed_floor = current_player->floor;
      *height = current_player->y;
      return t + 1;
    }
  }
  *landed_floor = current_player->floor;
  *height = current_player->y;
  return horizon;
}

// How good a position is: floors gained (the score), the height on the screen the plans
// leave the player at (the view scrolls on all the while, so a slow climb ends low), more so
// in the lower part, and the speed kept for the next jump.
inline double planner_value(int floors, double y, int took)
{
  double low = y > 220.0 ? y - 220.0 : 0.0;
  double speed = current_player->vx < 0 ? -current_player->vx : current_player->vx;
  return 100.0 * floors - 1.25 * y - 2.0 * low - 0.2 * took + 8.0 * speed;
}

// The best first plan by what it and then one of `follow` lead to; *best_score is raised
// when a better one is found (and *best set to its index).
inline void planner_search(int seed, int horizon, const std::vector<PLAN> &plans,
                           const std::vector<PLAN> &follow, int *best, double *best_score)
{
  PLANNER_SAVE save, second;
  planner_save(&save, 2 * horizon);
  for (size_t i = 0; i < plans.size(); i++) {
    int floor;
    double y = 0.0;
    int took = planner_run(plans[i], horizon, &floor, &y);
    if (floor >= 0) {
      planner_save(&second, horizon);
      for (const PLAN &f : follow) {
        int floor2;
        double y2 = 0.0;
        int took2 = planner_run(f, horizon, &floor2, &y2);
        if (floor2 >= 0) {
          double score = planner_value(floor2 - save.player.floor, y2, took + took2);
          if (score > *best_score) {
            *best_score = score;
            *best = (int)i;
          }
        }
        planner_load(&second, seed, horizon);
      }
    }
    planner_load(&save, seed, 2 * horizon);
  }
}

// Records a planned climb of seed into current_replay until the player falls out and ends
// the game, or reaches target_floor and then lets go. Each jump is chosen by trying every
// plan and, after each, the best of a few follow-ups; where none of those gains much (a
// player who lost its speed on a narrow floor), every plan is tried as the follow-up.
// Returns the passes played.
inline int record_planned_climb(int seed, int target_floor)
{
  const int horizon = 160;
  new_recorded_game_rules(seed, -1);
  start_play_rules();
  std::vector<PLAN> plans, follow;
  for (int dir : {(int)CTRL_LEFT, (int)CTRL_RIGHT})
    for (int run_up : {0, 4, 8, 14, 22, 30, 45})
      for (int steer : {0, (int)CTRL_LEFT, (int)CTRL_RIGHT})
        for (int steer_for : {4, 10, 20, 40})
          for (int after : {0, (int)CTRL_LEFT, (int)CTRL_RIGHT}) {
            plans.push_back(PLAN{dir, run_up, steer, steer_for, after});
            if (steer_for == 40 && after == 0 && run_up < 30 && run_up % 2 == 0)
              follow.push_back(PLAN{dir, run_up, steer, steer_for, after});
          }
  int passes = 0;
  while (play_state.keep_playing && passes < 3000000) {
    if (current_player->death_counter || current_player->floor >= target_floor) {
      // Let go and, once allowed, end the game with jump as a player does.
      planner_press(current_player->death_counter > 250 ? CTRL_JUMP : 0);
      play_pass_rules();
      passes++;
      continue;
    }
    int best = -1;
    double best_score = -1e18;
    planner_search(seed, horizon, plans, follow, &best, &best_score);
    if (best_score < 150.0)
      planner_search(seed, horizon, plans, plans, &best, &best_score);
    if (best < 0)
      best = 0;
    // Play the chosen plan for real, through the same passes.
    int floor;
    double y;
    passes += planner_run(plans[best], horizon, &floor, &y);
  }
  planner_press(0);
  return passes;
}
