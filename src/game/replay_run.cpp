// Headless games: a replay played through the rules as watching plays it, and a scripted
// game recorded as a live game is recorded. The replay tool, the tests, the renderer, the
// score server and the benchmark run games through these, with no window, no sound and no
// waiting, each in a GAME of its own.
#include "game/game.h"

#include "input/input.h"
#include "replay/replay.h"

void take_snapshot(const GAME *g, PASS_SNAPSHOT *s, int pass)
{
  const PLAYER *p = &g->player;
  s->pass = pass;
  s->x = p->x;
  s->y = p->y;
  s->vx = p->vx;
  s->vy = p->vy;
  s->jump_state = p->jump_state;
  s->floor = p->floor;
  s->scroll = g->floor_field.scroll;
  s->combo_timer = p->combo_timer;
  s->combo_floors = p->combo_floors;
  s->combo_points = p->combo_points;
  s->best_combo = p->best_combo;
  s->death_counter = p->death_counter;
}

static void observe(const GAME *g, int pass, PASS_OBSERVER observer, void *context)
{
  if (!observer)
    return;
  PASS_SNAPSHOT s;
  take_snapshot(g, &s, pass);
  observer(g, &s, context);
}

static void fill_outcome(const GAME *g, GAME_OUTCOME *out, int passes, int finished)
{
  out->overrun = g->replay_overrun;
  out->passes = passes;
  out->score = current_score(g);
  out->floor = g->player.floor;
  out->combo = g->player.best_combo;
  out->finished = finished;
}

bool replay_played_out(const GAME *g)
{
  if (g->recording || !g->replay)
    return false;
  return g->replay_overrun || (g->replay_pos > g->replay->count && g->player.death_counter);
}

void simulate_replay(GAME *g, const REPLAY *r, GAME_OUTCOME *out, PASS_OBSERVER observer,
                     void *context)
{
  GAME_OUTCOME none = {};
  *out = none;
  if (!r)
    return;
  new_replay_game(g, r);
  start_play_rules(g);
  int count = r->count;
  long long idle = 0;
  int pass = 0;
  int finished = 0;
  while (pass < REPLAY_PASS_LIMIT) {
    play_pass(g, 0);
    pass++;
    observe(g, pass, observer, context);
    if (g->replay_overrun)
      break;
    if (g->replay_pos > count) {
      if (g->player.death_counter != 0) {
        finished = -1;
        break;
      }
      if (++idle >= REPLAY_IDLE_LIMIT)
        break;
    }
  }
  fill_outcome(g, out, pass, finished);
}

bool verify_replay(const REPLAY *r, GAME_OUTCOME *out)
{
  GAME_OUTCOME none = {};
  *out = none;
  if (!r)
    return false;
  // A verdict never depends on decoration, so verifying leaves it out.
  GAME g;
  init_game(&g);
  g.rules_decoration = 0;
  simulate_replay(&g, r, out, nullptr, nullptr);
  return out->finished && out->score == r->score && out->floor == r->floor &&
         out->combo == r->combo;
}

void record_scripted_game(GAME *g, REPLAY *log, int seed, int rejump_setting,
                          const INPUT_STEP *steps, int count, GAME_OUTCOME *out,
                          PASS_OBSERVER observer, void *context)
{
  GAME_OUTCOME none = {};
  *out = none;
  new_recorded_game(g, log, seed, rejump_setting);
  start_play_rules(g);
  const PLAY_STATE *s = &g->play_state;

  // The script plays no more passes than verification would play of its replay.
  int pass = 0;
  for (int i = 0; i < count && s->keep_playing && pass < REPLAY_PASS_LIMIT; i++) {
    for (int t = 0; t < steps[i].ticks && s->keep_playing && pass < REPLAY_PASS_LIMIT; t++) {
      play_pass(g, steps[i].bits & (CTRL_LEFT | CTRL_RIGHT | CTRL_JUMP));
      pass++;
      observe(g, pass, observer, context);
    }
  }

  long long after = 0;
  while (s->keep_playing && pass < REPLAY_PASS_LIMIT) {
    if (g->player.death_counter == 0 && after >= REPLAY_IDLE_LIMIT)
      break;
    play_pass(g, g->player.death_counter > 250 ? CTRL_JUMP : 0);
    pass++;
    after++;
    observe(g, pass, observer, context);
  }
  fill_outcome(g, out, pass, s->keep_playing ? 0 : -1);
}
