// Headless games: a replay played through the rules as watching plays it, and a scripted
// game recorded as a live game is recorded. The replay tool, the tests and the benchmark
// run games through these, with no window, no sound and no waiting.
#include "game/game.h"

#include "input/input.h"
#include "replay/replay.h"


// Runs whole games pass by pass without a display. simulate_replay feeds current_replay through
// the rules until its log is used up and the player has fallen out, or a limit is hit;
// verify_current_replay compares that result with the replay's stored figures.
// record_scripted_game presses keys from a list of steps instead. Both runners number passes from
// 1, report each one to the optional observer and restore rules_logging on every way out.
void take_snapshot(PASS_SNAPSHOT *s, int pass)
{
  const PLAYER *p = current_player;
  s->pass = pass;
  s->x = p->x;
  s->y = p->y;
  s->vx = p->vx;
  s->vy = p->vy;
  s->jump_state = p->jump_state;
  s->floor = p->floor;
  s->scroll = floor_field.scroll;
  s->combo_timer = p->combo_timer;
  s->combo_floors = p->combo_floors;
  s->combo_points = p->combo_points;
  s->best_combo = p->best_combo;
  s->death_counter = p->death_counter;
}

static void observe(int pass, PASS_OBSERVER observer, void *context)
{
  if (!observer)
    return;
  // The snapshot lives on this stack frame, so an observer that wants to keep it must copy it.
  PASS_SNAPSHOT s;
  take_snapshot(&s, pass);
  observer(&s, context);
}

static void fill_outcome(GAME_OUTCOME *out, int passes, int finished)
{
  out->overrun = replay_overrun;
  out->passes = passes;
  out->score = current_score();
  out->floor = current_player->floor;
  out->combo = current_player->best_combo;
  out->finished = finished;
}

void simulate_replay(GAME_OUTCOME *out, PASS_OBSERVER observer, void *context)
{
  int saved_logging = rules_logging;
  rules_logging = 0;
  // Cleared first, so a failed set-up leaves finished at 0 and verification fails.
  GAME_OUTCOME none = {};
  *out = none;
  if (!current_replay || !new_game_rules()) {
    rules_logging = saved_logging;
    return;
  }
  start_play_rules();
  int count = current_replay->count;
  long long idle = 0;
  int pass = 0;
  int finished = 0;
  while (pass < REPLAY_PASS_LIMIT) {
    play_pass_rules();
    pass++;
    observe(pass, observer, context);
    // Checked before the finish test: an overrun also pushes replay_pos past count, and would
    // otherwise pass for a finished game.
    if (replay_overrun)
      break;
    // replay_pos runs one ahead of the entry being played: with 3 entries, 4 means that entries 0
    // to 2 are used up.
    if (replay_pos > count) {
      if (current_player->death_counter != 0) {
        finished = -1;
        break;
      }
      if (++idle >= REPLAY_IDLE_LIMIT)
        break;
    }
  }
  fill_outcome(out, pass, finished);
  rules_logging = saved_logging;
}

int verify_current_replay(GAME_OUTCOME *out)
{
  GAME_OUTCOME none = {};
  *out = none;
  if (!current_replay)
    return 0;
  // Taken before the run, so the comparison uses the figures the replay held beforehand.
  int score = current_replay->score, floor = current_replay->floor;
  int combo = current_replay->combo;
  simulate_replay(out, 0, 0);
  return out->finished && out->score == score && out->floor == floor && out->combo == combo
           ? -1
           : 0;
}

// The script reaches the game through the key array, exactly where a player's keys do.
static void hold_keys(int bits)
{
  // All three keys are written each time, so a key missing from bits is released.
  key[player_controls.key_left] = (bits & CTRL_LEFT) ? 1 : 0;
  key[player_controls.key_right] = (bits & CTRL_RIGHT) ? 1 : 0;
  key[player_controls.key_jump] = (bits & CTRL_JUMP) ? 1 : 0;
}

void record_scripted_game(int seed, int rejump_setting, const INPUT_STEP *steps, int count,
                          GAME_OUTCOME *out, PASS_OBSERVER observer, void *context)
{
  int saved_logging = rules_logging;
  // init_controls overwrites the player's own key bindings, so they are put back on both exits.
  CONTROLS saved_controls = player_controls;
  rules_logging = 0;
  init_controls(&player_controls);
  GAME_OUTCOME none = {};
  *out = none;
  if (!new_recorded_game_rules(seed, rejump_setting)) {
    player_controls = saved_controls;
    rules_logging = saved_logging;
    return;
  }
  start_play_rules();

  // The script plays no more passes than verification would play of its replay.
  int pass = 0;
  for (int i = 0; i < count && play_state.keep_playing && pass < REPLAY_PASS_LIMIT; i++) {
    for (int t = 0; t < steps[i].ticks && play_state.keep_playing && pass < REPLAY_PASS_LIMIT;
         t++) {
      hold_keys(steps[i].bits);
      play_pass_rules();
      pass++;
      observe(pass, observer, context);
    }
  }

  long long after = 0;
  while (play_state.keep_playing && pass < REPLAY_PASS_LIMIT) {
    // The idle limit applies only while the player has not fallen out; after that, only
    // keep_playing or the pass limit ends the loop.
    if (current_player->death_counter == 0 && after >= REPLAY_IDLE_LIMIT)
      break;
    // Keys stay released until death_counter passes 250, then jump is held.
    hold_keys(current_player->death_counter > 250 ? CTRL_JUMP : 0);
    play_pass_rules();
    pass++;
    after++;
    observe(pass, observer, context);
  }
  // Must come before player_controls is restored, since hold_keys finds the keys through it;
  // otherwise the scripted keys could stay down.
  hold_keys(0);
  // A game cut short by a limit counts as unfinished.
  fill_outcome(out, pass, play_state.keep_playing ? 0 : -1);
  player_controls = saved_controls;
  rules_logging = saved_logging;
}
