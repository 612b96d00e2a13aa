// The rules of one game: the set-up of a new game and of its loop, and one pass of the
// loop without drawing, waiting or the pause and exit keys. The play loop, the replay tool
// and the tests all run games through these functions.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"
#include "input/input.h"
#include "replay/replay.h"

#include <string.h>

int run_ticks = 0;
int clock_ticks = 0;
int hurry_banner_y = 480;
int scroll_amount = 0;
int frame_count = 0;
int rules_logging = -1;
int rules_decoration = -1;
PLAY_STATE play_state;

static void rules_log(const char *text)
{
  if (rules_logging)
    game_log("%s", text);
}

// The state channel hears of the shown game only, as the log does: not of the games that
// verification and rendering play headless.
#define rules_state(...)        \
  do {                          \
    if (rules_logging)          \
      state_line(__VA_ARGS__);  \
  } while (0)

// Clock ticks in a whole number of the clock's turns, a little under the int range.
static const int CLOCK_WRAP_TICKS = 1500 * 1000000;

static int alive(void)
{
  return current_player->death_counter == 0;
}

// Everything from seeding crt on: the first floors, the player and the effects.
static void begin_game(int seed)
{
  crt::srand((unsigned int)seed);
  rules_log(" creating map layout");
  init_floor_field(&floor_field);
  for (int i = 0; i < 30; i++)
    add_floor_row(&floor_field);

  PLAYER *p = current_player;
  reset_player(p);
  p->vx = 0.001;
  p->jump_state = PLAYER_STANDING;
  p->x = 200.0;
  p->y = 431.0;

  combo_text_timer = 0;
  hurry_banner_y = 480;
  clear_particles(particles);
}

static int start_recording(int seed, int rejump_setting)
{
  rules_log(" setting up for replay recording");
  recording = 1;
  replay_lead_in = 0;
  destroy_replay(current_replay);
  current_replay = create_replay(REPLAY_RECORD_ENTRIES);
  if (!current_replay)
    return 0;
  rejump = rejump_setting ? -1 : 0;
  current_replay->rejump = rejump;
  current_replay->seed = seed;
  return 1;
}

int next_game_seed = -1;
int ranked_game = 0;

int new_game_rules(void)
{
  if (!create_player_record())
    return 0;
  seed_game_random(crt::rand() % 102392);
  replay_pos = 0;
  replay_overrun = 0;
  int seed;
  if (current_replay) {
    rules_log(" preparing to show replay");
    ranked_game = 0;
    recording = 0;
    rejump = current_replay->rejump;
    seed = current_replay->seed;
    // Playback reads the log two passes behind the recording: one pass finds no entry, the
    // next replays entry 0 once more. On both the player waits (see update_player).
    replay_lead_in = 2;
  } else {
    seed = crt::rand();
    // A ranked game plays the server's seed; the draw above still happens, so that what
    // follows a ranked game draws as it would after any other.
    ranked_game = next_game_seed >= 0 ? -1 : 0;
    if (ranked_game)
      seed = next_game_seed;
    next_game_seed = -1;
    if (!start_recording(seed, game_options.rejump))
      return 0;
  }
  begin_game(seed);
  return 1;
}

int new_recorded_game_rules(int seed, int rejump_setting)
{
  if (!create_player_record())
    return 0;
  seed_game_random(crt::rand() % 102392);
  replay_pos = 0;
  replay_overrun = 0;
  if (!start_recording(seed, rejump_setting))
    return 0;
  begin_game(seed);
  return 1;
}

void start_play_rules(void)
{
  rules_log(" setting up play data");
  floor_field.scroll = 0;
  run_ticks = 0;
  clock_ticks = 0;
  replay_fast = 0;
  replay_skip = 0;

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

  tick_effects();
}

// Wraps as the stored 32-bit score does rather than overflowing, for a game no player makes.
int current_score(void)
{
  return (int)((uint32_t)current_player->floor * 10u + (uint32_t)current_player->combo_points);
}

// Fun mode: keys 1 to 9 and 0 show the reward of a combo of these sizes.
static void debug_rewards(void)
{
  static const int keys[10] = {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5,
                               KEY_6, KEY_7, KEY_8, KEY_9, KEY_0};
  static const int floors[10] = {5, 7, 15, 25, 35, 50, 70, 100, 140, 200};
  int held = 0;
  for (int i = 0; i < 10; i++) {
    if (!key[keys[i]])
      continue;
    held = 1;
    if (play_state.debug_latch)
      combo_reward(floors[i]);
  }
  play_state.debug_latch = held ? 0 : -1;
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
static void scroll_view(int *prev_y)
{
  PLAYER *p = current_player;
  FLOOR_FIELD *f = &floor_field;
  int old_phase = f->scroll % 16;
  int moved = 0;

  int a = push_up_amount(p->y);
  if (a) {
    f->scroll += a;
    p->y += a;
    *prev_y += a;
    moved += a;
  }

  if (alive())
    clock_ticks += 1;

  if (alive() && f->scroll > 100) {
    if (play_state.speed_level == -1) {
      play_state.speed_level = 0;
      rules_log(" the view starts to scroll");
      rules_state("game scroll level=0");
    }
    int step = play_state.speed_level;
    if (step == 0)
      step = (play_state.pass_count & 1) ? 1 : 0;
    f->scroll += step;
    p->y += step;
    *prev_y += step;
    moved += step;
  } else if (alive()) {
    clock_ticks = 0;
    run_ticks = 0;
  }

  scroll_amount = moved;

  move_hurry_banner();

  if (alive() && play_state.speed_level < 5 &&
      run_ticks > 1500 * (play_state.hurry_count + 1)) {
    play_state.speed_level += 1;
    play_state.hurry_count += 1;
    hurry_banner_y = 479;
    play_sound(sound_set.hurryup, 0, 0);
    play_sound(sound_set.ring, 0, 0);
    rules_state("game scroll level=%d", play_state.speed_level);
  }

  if (play_state.speed_level == 5) {
    run_ticks -= 45;
    if (alive())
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
    add_floor_row(f);
}

void move_hurry_banner(void)
{
  if (hurry_banner_y >= -99 && hurry_banner_y <= 479)
    hurry_banner_y -= 2;
}

void splat_countdown(void)
{
  PLAY_STATE *s = &play_state;
  PLAYER *p = current_player;
  if (s->splat_counter < 1)
    return;
  s->splat_counter += 1;
  if (s->splat_counter > 5 * p->floor || s->splat_counter > 250) {
    play_sound(sound_set.splat, 0, 1);
    if (current_character.death)
      content_stop_sample(current_character.death);
    s->splat_counter = 0;
    p->shake = 24;
  }
}

static void launch_milestone_rockets(int count)
{
  for (int i = 0; i < count; i++) {
    int x = game_random() % 600 + 20;
    int k = add_particle(particles, x, 480);
    int up = game_random() % 200;
    particles[k].vy = -up * 65536 / 10;
  }
}

void play_pass_rules(void)
{
  PLAYER *p = current_player;
  PLAY_STATE *s = &play_state;
  const int lots = game_options.eye_candy == EYE_CANDY_LOTS;

  // Kept below 2^31 by wrapping at an even number: its parity paces the slowest scroll and
  // its bit 2 blinks the initials, and neither changes.
  s->pass_count = (int)(((unsigned)s->pass_count + 1u) & 0x7FFFFFFFu);
  tick_counter = 0;
  run_ticks += 1;
  ticks_this_second = ticks_this_second + 1;

  if (rules_decoration)
    adjust_play_music();

  if (fun_mode)
    debug_rewards();

  int prev_x = (int)p->x;
  int prev_y = (int)p->y;

  if (update_player(&player_controls))
    move_player(p);

  if (rules_decoration) {
    if (p->spinning && p->combo_timer && lots)
      add_particle(particles, (int)p->x, (int)p->y - 16);
    for (int i = 0; i < MAX_PARTICLES; i++) {
      if (particles[i].life != 0)
        update_particle(&particles[i]);
    }
  }

  scroll_view(&prev_y);

  land_player(prev_x, prev_y);
  // The head check sees the head as feet: the player really is lowered by 64 and raised
  // again, and that round trip is part of the rules.
  p->y -= 64;
  bump_head(prev_x, prev_y - 64);
  p->y += 64;

  // Allegro's angles repeat every 256 units (1 << 24 in 16.16): the angle wraps there, so
  // it draws exactly as an ever-growing angle would, and a player who spins while falling
  // out and waiting never runs it past the range of an int.
  if (p->spinning)
    p->spin_angle = (int)(((unsigned int)p->spin_angle + (unsigned int)itofix(8)) & 0xFFFFFFu);

  update_combo(p);

  if (p->y > 540.0 && p->death_counter == 0) {
    p->combo_timer = 0;
    p->death_counter = 1;
    play_sound(current_character.death, 0, 1);
    s->splat_counter = 1;
    rules_log(" player fell out");
    rules_state("game fell floor=%d", p->floor);
  }

  if (p->y > 900.0 && !s->gameover_played) {
    play_sound(sound_set.gameover, 0, 0);
    s->gameover_played = -1;
  }

  splat_countdown();

  if (p->floor >= s->next_milestone) {
    play_sound(sound_set.aight, 0, 0);
    if (lots && rules_decoration)
      launch_milestone_rockets(s->next_milestone / 2);
    if (s->next_milestone < 1000)
      s->next_milestone += 50;
    else
      s->next_milestone += 500;
  }

  if (p->on_edge == 0)
    p->edge_timer = 0;
  if (p->edge_timer == 11 && p->jump_state == PLAYER_STANDING)
    play_sound(current_character.edge, 1, 1);
  if (p->edge_timer == 50)
    p->edge_timer = 0;

  // Jump held through the fall is no request to stop: only a press after everything was let
  // go ends the game, as the player who falls out holding jump has not yet seen the card.
  if (p->death_counter != 0 && !control_any(&player_controls))
    s->let_go = -1;
  if ((fun_mode || recording) && s->let_go && control_jump(&player_controls) &&
      p->death_counter > 250)
    s->keep_playing = 0;

  if (p->shake > 0) {
    p->shake -= 1;
    if (rules_decoration)
      s->shake_offset = game_random() % 8;
  }

  tick_effects();
}

int save_recorded_game(const char *path, const char *name)
{
  REPLAY *r = current_replay;
  PLAYER *p = current_player;
  if (!r)
    return -1;
  r->score = current_score();
  r->floor = p->floor;
  r->combo = p->best_combo;
  r->rejump = rejump ? -1 : 0;
  memset(r->name, 0, sizeof r->name);
  strncpy(r->name, name, sizeof r->name - 1);
  return save_replay(path, r, replay_pos + 2, -1);
}
