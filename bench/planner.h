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

// The game as it was before a tried plan, to undo the plan: the game is a value, its log
// the one thing it points at.
struct PLANNER_SAVE {
  GAME game;
  std::vector<REPLAY_ENTRY> log_tail;
};

inline void planner_save(const GAME *g, PLANNER_SAVE *s)
{
  s->game = *g;
  REPLAY_ENTRY *e = g->log->entries;
  s->log_tail.assign(e + g->replay_pos, e + g->replay_pos + 3);
}

inline void planner_load(GAME *g, const PLANNER_SAVE *s, int lookahead)
{
  *g = s->game;
  // Entries a tried plan wrote are cleared again, as the recorder found them.
  REPLAY *log = g->log;
  REPLAY_ENTRY *e = log->entries;
  int end = g->replay_pos + lookahead + 3;
  if (end > log->capacity + REPLAY_HEADROOM)
    end = log->capacity + REPLAY_HEADROOM;
  for (int i = g->replay_pos; i < end; i++)
    e[i] = REPLAY_ENTRY{0, 0};
  for (size_t i = 0; i < s->log_tail.size(); i++)
    e[g->replay_pos + i] = s->log_tail[i];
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
inline int planner_run(GAME *g, const PLAN &p, int horizon, int *landed_floor, double *height)
{
  const PLAYER *current_player = &g->player;
  int jumped = 0, since = 0;
  for (int t = 0; t < horizon; t++) {
    int bits = plan_bits(p, since, jumped);
    int was_standing = current_player->jump_state == PLAYER_STANDING;
    play_pass(g, bits);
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
inline double planner_value(const GAME *g, int floors, double y, int took)
{
  double low = y > 220.0 ? y - 220.0 : 0.0;
  double speed = g->player.vx < 0 ? -g->player.vx : g->player.vx;
  return 100.0 * floors - 1.25 * y - 2.0 * low - 0.2 * took + 8.0 * speed;
}

// The best first plan by what it and then one of `follow` lead to; *best_score is raised
// when a better one is found (and *best set to its index).
inline void planner_search(GAME *g, int horizon, const std::vector<PLAN> &plans,
                           const std::vector<PLAN> &follow, int *best, double *best_score)
{
  static PLANNER_SAVE save, second;
  planner_save(g, &save);
  for (size_t i = 0; i < plans.size(); i++) {
    int floor;
    double y = 0.0;
    int took = planner_run(g, plans[i], horizon, &floor, &y);
    if (floor >= 0) {
      planner_save(g, &second);
      for (const PLAN &f : follow) {
        int floor2;
        double y2 = 0.0;
        int took2 = planner_run(g, f, horizon, &floor2, &y2);
        if (floor2 >= 0) {
          double score = planner_value(g, floor2 - save.game.player.floor, y2, took + took2);
          if (score > *best_score) {
            *best_score = score;
            *best = (int)i;
          }
        }
        planner_load(g, &second, horizon);
      }
    }
    planner_load(g, &save, 2 * horizon);
  }
}

// Records a planned climb of seed in g into log until the player falls out and ends
// the game, or reaches target_floor and then lets go. Each jump is chosen by trying every
// plan and, after each, the best of a few follow-ups; where none of those gains much (a
// player who lost its speed on a narrow floor), every plan is tried as the follow-up.
// Returns the passes played.
inline int record_planned_climb(GAME *g, REPLAY *log, int seed, int target_floor)
{
  const int horizon = 160;
  new_recorded_game(g, log, seed, -1);
  start_play_rules(g);
  const PLAYER *current_player = &g->player;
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
  while (g->play_state.keep_playing && passes < 3000000) {
    if (current_player->death_counter || current_player->floor >= target_floor) {
      // Let go and, once allowed, end the game with jump as a player does.
      play_pass(g, current_player->death_counter > 250 ? CTRL_JUMP : 0);
      passes++;
      continue;
    }
    int best = -1;
    double best_score = -1e18;
    planner_search(g, horizon, plans, follow, &best, &best_score);
    if (best_score < 150.0)
      planner_search(g, horizon, plans, plans, &best, &best_score);
    if (best < 0)
      best = 0;
    // Play the chosen plan for real, through the same passes.
    int floor;
    double y;
    passes += planner_run(g, plans[best], horizon, &floor, &y);
  }
  return passes;
}
