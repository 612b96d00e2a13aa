// The rules of one game: the set-up of a new game and of its loop, and one pass of the
// loop without drawing, waiting or the pause and exit keys. The play loop, the replay tool
// and the tests all run games through these functions.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"
#include "input/input.h"
#include "replay/replay.h"

#include <string.h>

static void rules_log(const GAME *g, const char *text)
{
  if (g->rules_logging)
    game_log("%s", text);
}

// The state channel hears of the shown game only, as the log does: not of the games that
// verification and rendering play headless.
#define rules_state(g, ...)     \
  do {                          \
    if ((g)->rules_logging)     \
      state_line(__VA_ARGS__);  \
  } while (0)

// Clock ticks in a whole number of the clock's turns, a little under the int range.
static const int CLOCK_WRAP_TICKS = 1500 * 1000000;

static int alive(const GAME *g)
{
  return g->player.death_counter == 0;
}

void init_game(GAME *g)
{
  memset(g, 0, sizeof *g);
  g->hurry_banner_y = 480;
  g->rules_decoration = -1;
  g->crt_state = 1;
}

// Everything from seeding crt on: the first floors, the player and the effects.
static void begin_game(GAME *g, int seed)
{
  crt::srand(g, (unsigned int)seed);
  rules_log(g, " creating map layout");
  init_floor_field(&g->floor_field);
  for (int i = 0; i < 30; i++)
    add_floor_row(g, &g->floor_field);

  PLAYER *p = &g->player;
  reset_player(p);
  p->vx = 0.001;
  p->jump_state = PLAYER_STANDING;
  p->x = 200.0;
  p->y = 431.0;

  g->combo_text_timer = 0;
  g->hurry_banner_y = 480;
  clear_particles(g->particles);
}

static void start_recording(GAME *g, REPLAY *log, int seed, int rejump_setting)
{
  rules_log(g, " setting up for replay recording");
  g->recording = 1;
  g->replay_lead_in = 0;
  g->log = log;
  g->replay = log;
  g->rejump = rejump_setting ? -1 : 0;
  if (log) {
    log->rejump = g->rejump;
    log->seed = seed;
  }
}

static void begin_set_up(GAME *g)
{
  seed_game_random(g, crt::rand(g) % 102392);
  g->replay_pos = 0;
  g->replay_taken = 0;
  g->replay_overrun = 0;
}

void new_replay_game(GAME *g, const REPLAY *r)
{
  begin_set_up(g);
  rules_log(g, " preparing to show replay");
  g->ranked_game = 0;
  g->recording = 0;
  g->log = nullptr;
  g->replay = r;
  g->rejump = r->rejump;
  // Playback reads the log two passes behind the recording: one pass finds no entry, the
  // next replays entry 0 once more. On both the player waits (see update_player).
  g->replay_lead_in = 2;
  begin_game(g, r->seed);
}

void new_live_game(GAME *g, REPLAY *log, int ranked_seed, int rejump_setting)
{
  begin_set_up(g);
  int seed = crt::rand(g);
  g->ranked_game = ranked_seed >= 0 ? -1 : 0;
  if (g->ranked_game)
    seed = ranked_seed;
  start_recording(g, log, seed, rejump_setting);
  begin_game(g, seed);
}

void new_recorded_game(GAME *g, REPLAY *log, int seed, int rejump_setting)
{
  begin_set_up(g);
  g->ranked_game = 0;
  start_recording(g, log, seed, rejump_setting);
  begin_game(g, seed);
}

void start_play_rules(GAME *g)
{
  rules_log(g, " setting up play data");
  g->floor_field.scroll = 0;
  g->run_ticks = 0;
  g->clock_ticks = 0;
  g->replay_fast = 0;
  g->replay_skip = 0;
  PLAY_STATE &play_state = g->play_state;

  play_state.keep_playing = -1;
  play_state.quit_requested = 0;
  play_state.speed_level = -1;
  play_state.hurry_count = 0;
  play_state.pass_count = 0;
  play_state.next_milestone = 50;
  play_state.splat_counter = 0;
  play_state.gameover_played = 0;
  play_state.shake_offset = 0;
  play_state.debug_latch = -1;
  play_state.let_go = 0;
  play_state.result = 0;

  tick_effects(g);
}

// Wraps as the stored 32-bit score does rather than overflowing, for a game no player makes.
int current_score(const GAME *g)
{
  return (int)((uint32_t)g->player.floor * 10u + (uint32_t)g->player.combo_points);
}

// Fun mode: keys 1 to 9 and 0 show the reward of a combo of these sizes.
static void debug_rewards(GAME *g, int bits)
{
  static const int floors[10] = {5, 7, 15, 25, 35, 50, 70, 100, 140, 200};
  int held = 0;
  for (int i = 0; i < 10; i++) {
    if (!(bits & PASS_REWARD_KEY(i)))
      continue;
    held = 1;
    if (g->play_state.debug_latch)
      combo_reward(g, floors[i]);
  }
  g->play_state.debug_latch = held ? 0 : -1;
}

int push_up_amount(double y)
{
  if (!(y < 160.0))
    return 0;
  static const double steps[] = {160.0, 140.0, 120.0, 100.0, 80.0, 60.0};
  int a = 0;
  for (double limit : steps) {
    if (y < limit)
      a += 1;
  }
  if (y < 40.0)
    a += 2;
  if (y < 20.0)
    a += 2;
  if (y < 0.0)
    a += 3;
  return a;
}

// The scroll of one pass: the push-up, the clock, the automatic scroll and its hurry-ups,
// and the new row when the scroll crossed a row.
static void scroll_view(GAME *g, int *prev_y)
{
  PLAYER *p = &g->player;
  FLOOR_FIELD *f = &g->floor_field;
  PLAY_STATE &play_state = g->play_state;
  int &clock_ticks = g->clock_ticks;
  int &run_ticks = g->run_ticks;
  int old_phase = f->scroll % 16;
  int moved = 0;

  int a = push_up_amount(p->y);
  if (a) {
    f->scroll += a;
    p->y += a;
    *prev_y += a;
    moved += a;
  }

  if (alive(g))
    clock_ticks += 1;

  if (alive(g) && f->scroll > 100) {
    if (play_state.speed_level == -1) {
      play_state.speed_level = 0;
      rules_log(g, " the view starts to scroll");
      rules_state(g, "game scroll level=0");
    }
    int step = play_state.speed_level;
    if (step == 0)
      step = (play_state.pass_count & 1) ? 1 : 0;
    f->scroll += step;
    p->y += step;
    *prev_y += step;
    moved += step;
  } else if (alive(g)) {
    clock_ticks = 0;
    run_ticks = 0;
  }

  g->scroll_amount = moved;

  move_hurry_banner(g);

  if (alive(g) && play_state.speed_level < 5 &&
      run_ticks > 1500 * (play_state.hurry_count + 1)) {
    play_state.speed_level += 1;
    play_state.hurry_count += 1;
    g->hurry_banner_y = 479;
    play_sound(g, sound_set.hurryup, 0, 0);
    play_sound(g, sound_set.ring, 0, 0);
    rules_state(g, "game scroll level=%d", play_state.speed_level);
  }

  if (play_state.speed_level == 5) {
    run_ticks -= 45;
    if (alive(g))
      clock_ticks -= 45;
    // Running backwards for good, both would pass the smallest int after some 48 million
    // passes, within what verification plays. Moved back by a whole number of clock turns
    // (1500 ticks) while still negative, the clock shows the same and nothing overflows.
    if (run_ticks < -CLOCK_WRAP_TICKS)
      run_ticks += CLOCK_WRAP_TICKS;
    if (clock_ticks < -CLOCK_WRAP_TICKS)
      clock_ticks += CLOCK_WRAP_TICKS;
  }

  if (f->scroll % 16 < old_phase || moved > 15)
    add_floor_row(g, f);
}

void move_hurry_banner(GAME *g)
{
  if (g->hurry_banner_y >= -99 && g->hurry_banner_y <= 479)
    g->hurry_banner_y -= 2;
}

void splat_countdown(GAME *g)
{
  PLAY_STATE *s = &g->play_state;
  PLAYER *p = &g->player;
  if (s->splat_counter < 1)
    return;
  s->splat_counter += 1;
  if (s->splat_counter > 5 * p->floor || s->splat_counter > 250) {
    play_sound(g, sound_set.splat, 0, 1);
    if (game_character(g)->death)
      stop_sound(g, game_character(g)->death);
    s->splat_counter = 0;
    p->shake = 24;
  }
}

static void launch_milestone_rockets(GAME *g, int count)
{
  for (int i = 0; i < count; i++) {
    int x = game_random(g) % 600 + 20;
    int k = add_particle(g, x, 480);
    int up = game_random(g) % 200;
    g->particles[k].vy = -up * 65536 / 10;
  }
}

void play_pass(GAME *g, int bits)
{
  PLAYER *p = &g->player;
  PLAY_STATE *s = &g->play_state;
  const int lots = game_options.eye_candy == EYE_CANDY_LOTS;

  // Kept below 2^31 by wrapping at an even number: its parity paces the slowest scroll and
  // its bit 2 blinks the initials, and neither changes.
  s->pass_count = (int)(((unsigned)s->pass_count + 1u) & 0x7FFFFFFFu);
  g->run_ticks += 1;
  g->second_ticks += 1;
  g->foot_paths.shown = 0;

  if (g->rules_decoration)
    adjust_play_music(g);

  if (fun_mode)
    debug_rewards(g, bits);

  int prev_x = (int)p->x;
  int prev_y = (int)p->y;

  if (update_player(g, bits))
    move_player(p);

  if (g->rules_decoration) {
    if (p->spinning && p->combo_timer && lots)
      add_particle(g, (int)p->x, (int)p->y - 16);
    for (int i = 0; i < MAX_PARTICLES; i++) {
      if (g->particles[i].life != 0)
        update_particle(g, &g->particles[i]);
    }
  }

  scroll_view(g, &prev_y);

  land_player(g, prev_x, prev_y);
  // The head check sees the head as feet: the player really is lowered by 64 and raised
  // again, and that round trip is part of the rules.
  p->y -= 64;
  bump_head(g, prev_x, prev_y - 64);
  p->y += 64;

  // Allegro's angles repeat every 256 units (1 << 24 in 16.16): the angle wraps there, so
  // it draws exactly as an ever-growing angle would, and a player who spins while falling
  // out and waiting never runs it past the range of an int.
  if (p->spinning)
    p->spin_angle = (int)(((unsigned int)p->spin_angle + (unsigned int)(8 << 16)) & 0xFFFFFFu);

  update_combo(g);

  if (p->y > 540.0 && p->death_counter == 0) {
    p->combo_timer = 0;
    p->death_counter = 1;
    play_sound(g, game_character(g)->death, 0, 1);
    s->splat_counter = 1;
    rules_log(g, " player fell out");
    rules_state(g, "game fell floor=%d", p->floor);
  }

  if (p->y > 900.0 && !s->gameover_played) {
    play_sound(g, sound_set.gameover, 0, 0);
    s->gameover_played = -1;
  }

  splat_countdown(g);

  if (p->floor >= s->next_milestone) {
    play_sound(g, sound_set.aight, 0, 0);
    if (lots && g->rules_decoration)
      launch_milestone_rockets(g, s->next_milestone / 2);
    if (s->next_milestone < 1000)
      s->next_milestone += 50;
    else
      s->next_milestone += 500;
  }

  if (p->on_edge == 0)
    p->edge_timer = 0;
  if (p->edge_timer == 11 && p->jump_state == PLAYER_STANDING)
    play_sound(g, game_character(g)->edge, 1, 1);
  if (p->edge_timer == 50)
    p->edge_timer = 0;

  // Jump held through the fall is no request to stop: only a press after everything was let
  // go ends the game, as the player who falls out holding jump has not yet seen the card.
  // Everything is the controls' state byte but pause.
  if (p->death_counter != 0 && !(g->input & 0xFF & ~CTRL_PAUSE))
    s->let_go = -1;
  if ((fun_mode || g->recording) && s->let_go && (g->input & CTRL_JUMP) &&
      p->death_counter > 250)
    s->keep_playing = 0;

  if (p->shake > 0) {
    p->shake -= 1;
    if (g->rules_decoration)
      s->shake_offset = game_random(g) % 8;
  }

  tick_effects(g);
}

bool save_recorded_game(GAME *g, const char *path, const char *name)
{
  REPLAY *r = g->log;
  const PLAYER *p = &g->player;
  if (!r)
    return false;
  r->score = current_score(g);
  r->floor = p->floor;
  r->combo = p->best_combo;
  r->rejump = g->rejump ? -1 : 0;
  memset(r->name, 0, sizeof r->name);
  strncpy(r->name, name, sizeof r->name - 1);
  return save_replay(path, r, g->replay_pos + 2, -1) == 0;
}
