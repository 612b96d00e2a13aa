// Ghosts: a recorded run climbing beside the live game in a GAME of its own, one pass of it
// for every pass of the live game. The two games share nothing: the ghost's rules, random
// sources and log are its own, it plays no sound and writes nothing, so the live game and
// its replay are exactly what they are without it.
#include "game/game.h"

#include "replay/replay.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

GHOST current_ghost;

bool start_ghost(GHOST *g, REPLAY *run)
{
  stop_ghost(g);
  if (!run)
    return false;
  memcpy(g->name, run->name, sizeof run->name);
  g->name[sizeof run->name] = 0;
  g->seed = run->seed;
  g->rejump = run->rejump;
  g->score = run->score;
  g->floor = run->floor;
  g->combo = run->combo;
  g->run = run;
  restart_ghost(g);
  if (replay_played_out(&g->game)) {
    stop_ghost(g);
    return false;
  }
  g->active = -1;
  return true;
}

void restart_ghost(GHOST *g)
{
  if (!g->run)
    return;
  init_game(&g->game);
  g->game.rules_decoration = 0;
  g->game.rules_logging = 0;
  new_replay_game(&g->game, g->run);
  start_play_rules(&g->game);
  // Playback runs two passes behind the recording (the lead-in); the live game does not.
  // Played ahead by those two, the ghost stands pass for pass where its player stood in
  // the same pass of the recorded game.
  play_pass(&g->game, 0);
  play_pass(&g->game, 0);
  g->pass = 0;
  g->fell = -1;
}

static void pose_of(const GAME *game, GHOST_POSE *out)
{
  const PLAYER *p = &game->player;
  out->x = (int)p->x;
  out->y = (int)p->y - game->floor_field.scroll;
  out->vx = p->vx;
  out->vy = p->vy;
  out->jump_state = p->jump_state;
  out->on_edge = p->on_edge;
  out->spinning = p->spinning;
  out->anim_counter = p->anim_counter;
  out->spin_angle = p->spin_angle;
  out->floor = p->floor;
  out->death_counter = p->death_counter;
}

void step_ghost(GHOST *g)
{
  if (!g->active)
    return;
  // The count goes on once the run is played out: a ghost that fell fades out by it.
  if (g->pass < 2 * REPLAY_PASS_LIMIT)
    g->pass++;
  if (replay_played_out(&g->game))
    return;
  play_pass(&g->game, 0);
  if (g->fell < 0 && g->game.player.death_counter != 0) {
    g->fell = g->pass;
    pose_of(&g->game, &g->fell_pose);
  }
}

bool ghost_pose(const GHOST *g, GHOST_POSE *out)
{
  if (!g->active)
    return false;
  if (g->fell >= 0)
    *out = g->fell_pose;
  else
    pose_of(&g->game, out);
  return true;
}

void stop_ghost(GHOST *g)
{
  destroy_replay(g->run);
  memset(g, 0, sizeof *g);
  g->fell = -1;
}

void ghost_race_text(const GHOST *g, int score, int floor, char *out, int size)
{
  int by = score - g->score;
  int floors = floor - g->floor;
  int apart = floors < 0 ? -floors : floors;
  const char *unit = apart == 1 ? "floor" : "floors";
  char height[48];
  if (floors == 0)
    snprintf(height, sizeof height, "on the same floor");
  else
    snprintf(height, sizeof height, "%d %s %s", apart, unit, floors > 0 ? "higher" : "lower");
  if (by > 0)
    snprintf(out, size, "You beat %s by %d points, %s", g->name, by, height);
  else if (by < 0)
    snprintf(out, size, "%s stays ahead by %d points, you %s", g->name, -by, height);
  else
    snprintf(out, size, "Level with %s on %d points, %s", g->name, score, height);
}
