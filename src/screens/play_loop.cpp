// The play loop around the rules: setting up a game with its character, then one pass of
// the rules per tick with the screenshot key, the pause and exit screens or the viewer's
// keys, and one drawn and presented frame. The rules themselves live in game/play_rules.cpp.
#include "screens/screens.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "online/online.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <string.h>

// -1 from a successful new_game until its end_game.
static int game_loaded = 0;

// The game the player sees is the one whose rules write to the log and the state channel.
static GAME fresh_game(void)
{
  GAME g;
  init_game(&g);
  g.rules_logging = -1;
  return g;
}

GAME live_game = fresh_game();
int next_game_seed = -1;
int frame_count = 0;

void init_live_game(unsigned int seed)
{
  live_game = fresh_game();
  crt::srand(&live_game, seed);
}

static void poll_keys(void)
{
  if (keyboard_needs_poll())
    poll_keyboard();
}

int new_game(void)
{
  game_log(" init new game");
  if (current_replay) {
    new_replay_game(&live_game, current_replay);
  } else {
    current_replay = create_replay(REPLAY_RECORD_ENTRIES);
    if (!current_replay)
      return 0;
    // A race plays the ghost's shaft with its ReJump setting; a ranked seed (the daily's
    // ghost is of that very seed) goes first and keeps the game ranked.
    int race = current_ghost.active && next_game_seed < 0;
    new_live_game(&live_game, current_replay, race ? current_ghost.seed : next_game_seed,
                  race ? current_ghost.rejump : game_options.rejump);
    if (race)
      live_game.ranked_game = 0;
    next_game_seed = -1;
  }
  build_background_strip(&live_game);
  if (!character_list || selected_character < 0 || selected_character >= character_count) {
    game_log(" *** no character to load");
    return 0;
  }
  const CHARACTER_ENTRY *entry = &character_list[selected_character];
  game_log(" loading custom character: %s", entry->name);
  init_character(&current_character, entry->name, entry->from_datafile);
  if (!load_character_frames(&current_character)) {
    // The loop will not run, so end_game will not either: free what did load.
    destroy_character(&current_character);
    return 0;
  }
  load_character_sounds(&current_character);
  game_log(" cc done");
  memcpy(saved_game_palette, current_character.palette, sizeof(PALETTE));
  game_loaded = -1;
  return 1;
}

void end_game(void)
{
  if (!game_loaded)
    return;
  game_log(" freeing custom data");
  destroy_character(&current_character);
  game_loaded = 0;
}

// Waits for the game's next tick; in fun mode TAB holds each pass for eight ticks.
static void wait_for_next_pass(void)
{
  if (fun_mode && key[KEY_TAB]) {
    while (tick_counter < 8)
      rest(1);
  } else {
    wait_for_tick();
  }
}

// Darkens the last frame and writes a title and up to two lines over it.
static void show_pause_picture(const char *title, const char *line1, const char *line2)
{
  darken_with_mesh(back_buffer);
  textout_centre_ex(back_buffer, data_font(ITEM_FONT_LARGE), title, 320, 160, -1, -1);
  FONT *small = data_font(ITEM_FONT_TITLE);
  textout_centre_ex(back_buffer, small, line1, 320, 210, -1, -1);
  if (line2)
    textout_centre_ex(back_buffer, small, line2, 320, 240, -1, -1);
  present_frame(back_buffer);
  play_sound(&live_game, current_character.pause, 0, -1);
}

static int player_controls_active(void)
{
  poll_keys();
  poll_controls(&player_controls, 0);
  return control_any(&player_controls) || control_pause(&player_controls);
}

// Waits until no control (pause included) is held and, with esc_too, ESC neither.
static void wait_controls_released(int esc_too)
{
  while (player_controls_active() || (esc_too && back_held()))
    rest(1);
}

// Waits for a typed key, a control, pause or ESC (or the window's close button, which
// answers as ESC). Returns -1 when that was ESC.
static int wait_any_key(void)
{
  for (;;) {
    if (take_window_close())
      return -1;
    if (keypressed())
      return (readkey() >> 8) == KEY_ESC ? -1 : 0;
    // The pad's back button answers as ESC.
    if (player_controls_active() || key[KEY_ESC])
      return key[KEY_ESC] || control_back(&player_controls) ? -1 : 0;
    watch_gamepad();
    rest(1);
  }
}

static void wait_pause_released(int esc_too)
{
  for (;;) {
    player_controls_active();
    if (!control_pause(&player_controls) && !(esc_too && back_held()))
      return;
    rest(1);
  }
}

static void exit_dialog(void)
{
  game_log("  game paused with esc");
  state_line("game paused by=esc");
  int saved_clock = live_game.clock_ticks;
  int saved_run = live_game.run_ticks;
  show_pause_picture("DO YOU REALLY WANT TO EXIT?", "Press any key to resume", "Press ESC to exit");
  wait_controls_released(1);
  clear_keybuf();
  // A tap of ESC so short that it is over before the next poll still counts as ESC.
  int esc = wait_any_key();
  wait_pause_released(0);
  if (esc || key[KEY_ESC]) {
    game_log("  game quit from esc pause");
    live_game.play_state.keep_playing = 0;
    live_game.play_state.quit_requested = -1;
  }
  clear_keybuf();
  live_game.clock_ticks = saved_clock;
  live_game.run_ticks = saved_run;
  game_log("  game unpaused");
  if (live_game.play_state.keep_playing)
    state_line("game resumed");
}

// by: what paused the game, for the state channel (pause, focus, unplugged).
static void pause_screen(const char *by)
{
  game_log("  game paused");
  state_line("game paused by=%s", by);
  int saved_clock = live_game.clock_ticks;
  int saved_run = live_game.run_ticks;
  show_pause_picture("Game Paused", "Press any key to resume", nullptr);
  wait_controls_released(0);
  clear_keybuf();
  wait_any_key();
  wait_pause_released(1);
  // The key that resumed must not reach whatever reads the keyboard next.
  clear_keybuf();
  live_game.clock_ticks = saved_clock;
  live_game.run_ticks = saved_run;
  game_log("  game unpaused");
  state_line("game resumed");
}

// Passes the game-over card has stood with jump held since the fall, for the state channel.
static int card_held_passes = 0;

static void live_game_keys(void)
{
  const PLAYER *p = &live_game.player;
  if (p->death_counter <= 250 || live_game.play_state.let_go)
    card_held_passes = 0;
  else if (control_jump(&player_controls) && ++card_held_passes == HELD_REPORT_FRAMES)
    state_line("held screen=game-over");
  watch_gamepad();
  // A pad pulled out, or the window left for another, would leave the player running blind.
  int pulled = take_gamepad_pulled(), unfocused = take_focus_lost();
  if (pulled || unfocused) {
    if (p->death_counter == 0) {
      game_log(pulled ? "  gamepad pulled out in a game" : "  window lost the focus in a game");
      pause_screen(pulled ? "unplugged" : "focus");
      return;
    }
  }
  // The window's close button and the pad's back button ask as ESC does.
  if (back_held() || take_window_close()) {
    if (p->death_counter == 0) {
      exit_dialog();
    } else {
      game_log("  player quit after dying");
      live_game.play_state.keep_playing = 0;
    }
  }
  if (live_game.play_state.keep_playing && p->death_counter == 0 && control_pause(&player_controls))
    pause_screen("pause");
}

static void leave_replay(const char *why)
{
  game_log("%s", why);
  live_game.play_state.keep_playing = 0;
  live_game.play_state.quit_requested = -1;
}

// The viewer's keys on a pad: pause (Start) pauses, right fast-forwards, up skips ahead and
// back leaves, as Space, Right, Up and Esc do.
static int viewer_pause(void) { return key[KEY_SPACE] || (gamepad_state() & CTRL_PAUSE); }
static int viewer_fast(void) { return key[KEY_RIGHT] || (gamepad_state() & CTRL_RIGHT); }
static int viewer_skip(void) { return key[KEY_UP] || (gamepad_state() & CTRL_UP); }

// The sign a paused replay shows in the middle of the shaft: "PAUSED" over the keys that
// go on. It goes on the screen only: the frame under it is kept and put back at once when
// the replay goes on, and a screenshot taken while paused is of the game alone.
struct PAUSE_SIGN {
  BITMAP *under;  // the frame's pixels the sign covers
  int x, y;
};
enum { PAUSE_SIGN_W = 260, PAUSE_SIGN_H = 70, PAUSE_SIGN_TOP = 170 };

static void show_pause_sign(PAUSE_SIGN *sign)
{
  sign->x = 320 - PAUSE_SIGN_W / 2;
  sign->y = PAUSE_SIGN_TOP;
  if (!sign->under)
    sign->under = create_bitmap(PAUSE_SIGN_W, PAUSE_SIGN_H);
  if (!sign->under)
    return;
  blit(back_buffer, sign->under, sign->x, sign->y, 0, 0, PAUSE_SIGN_W, PAUSE_SIGN_H);
  int x2 = sign->x + PAUSE_SIGN_W - 1, y2 = sign->y + PAUSE_SIGN_H - 1;
  rectfill(back_buffer, sign->x, sign->y, x2, y2, makecol(0, 0, 0));
  rect(back_buffer, sign->x + 2, sign->y + 2, x2 - 2, y2 - 2, makecol(255, 255, 255));
  textout_centre_ex(back_buffer, data_font(ITEM_FONT_LARGE), "PAUSED", 320, sign->y + 6, -1, -1);
  textout_centre_ex(back_buffer, data_font(ITEM_FONT_SMALL), "Space: play   Right: fast   Up: skip",
                    320, sign->y + PAUSE_SIGN_H - 22, makecol(255, 255, 255), -1);
  present_frame(back_buffer);
}

// Puts the frame back under the sign; with present, shows it at once.
static void hide_pause_sign(PAUSE_SIGN *sign, int present)
{
  if (!sign->under)
    return;
  blit(sign->under, back_buffer, 0, 0, sign->x, sign->y, PAUSE_SIGN_W, PAUSE_SIGN_H);
  if (present)
    present_frame(back_buffer);
}

// Space (or the pad's pause) stops the replay until it again, Right, Up or Esc; the close
// button ends the wait too, and the next tick leaves the program.
static void pause_replay(CONTROLS *viewer)
{
  game_log("  replay paused");
  state_line("game paused by=pause");
  PAUSE_SIGN sign = { nullptr, 0, 0 };
  show_pause_sign(&sign);
  state_line("replay sign=paused");
  while (viewer_pause() && !close_pending()) {
    poll_keys();
    poll_controls(viewer, 0);
    rest(1);
  }
  while (!viewer_pause() && !viewer_fast() && !back_held() && !viewer_skip() && !close_pending()) {
    poll_keys();
    poll_controls(viewer, 0);
    watch_gamepad();
    if (key[KEY_F1]) {
      hide_pause_sign(&sign, 0);
      take_screenshot(back_buffer);
      show_pause_sign(&sign);
      while (key[KEY_F1]) {
        poll_keys();
        rest(1);
      }
    }
    rest(1);
  }
  hide_pause_sign(&sign, -1);
  if (sign.under)
    destroy_bitmap(sign.under);
  state_line("replay sign=none");
  while (viewer_pause() && !close_pending()) {
    poll_keys();
    poll_controls(viewer, 0);
    rest(1);
  }
  live_game.replay_fast = 0;
  live_game.replay_skip = 0;
  game_log("  replay unpaused");
  state_line("game resumed");
}

void replay_viewer_keys(CONTROLS *viewer, int *skip_target)
{
  const PLAYER *p = &live_game.player;
  poll_keys();
  poll_controls(viewer, 0);
  if (p->death_counter && control_jump(viewer))
    leave_replay("  quit from replay after death");
  watch_gamepad();
  if (back_held())
    leave_replay("  quit from replay");
  if (viewer_pause() && p->death_counter == 0)
    pause_replay(viewer);

  if (viewer_fast()) {
    live_game.replay_fast += 1;
    live_game.replay_skip = 0;
  } else {
    live_game.replay_fast = 0;
  }

  int last_floor = current_replay ? current_replay->floor : 0;
  if (viewer_skip()) {
    if (p->death_counter == 0 && p->floor < last_floor - 10) {
      live_game.replay_skip += 1;
      live_game.replay_fast = 0;
      int target = ((p->floor + 100) / 100) * 100;
      *skip_target = target < last_floor - 10 ? target : last_floor - 10;
    } else {
      live_game.replay_skip = 0;
      *skip_target = -1;
    }
  } else if (!(p->death_counter == 0 && p->floor < *skip_target)) {
    live_game.replay_skip = 0;
    *skip_target = -1;
  }
}

// The input of one pass: the player's controls while the game is recorded (a replay
// playing back has its own), and fun mode's reward and foot-path keys.
static int pass_input(void)
{
  int bits = 0;
  if (live_game.recording) {
    poll_controls(&player_controls, 0);
    bits = player_controls.state;
  }
  if (fun_mode) {
    static const int keys[10] = {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5,
                                 KEY_6, KEY_7, KEY_8, KEY_9, KEY_0};
    for (int i = 0; i < 10; i++) {
      if (key[keys[i]])
        bits |= PASS_REWARD_KEY(i);
    }
    if (key[KEY_F2])
      bits |= PASS_FOOT_PATHS;
  }
  return bits;
}

// One pass of the live game, its animations kept in step with the one-second timer.
static void play_live_pass(void)
{
  tick_counter = 0;
  live_game.second_ticks = ticks_this_second;
  play_pass(&live_game, pass_input());
  ticks_this_second = live_game.second_ticks;
}

static void present_pass(void)
{
  frame_count += 1;
  int step = live_game.replay_skip ? 32 : live_game.replay_fast ? 4 : 1;
  if (live_game.play_state.quit_requested || frame_count % step != 0)
    return;
  draw_play_frame(back_buffer, nullptr, &live_game);
  present_frame(back_buffer);
  wait_for_next_pass();
}

// One pass of the ghost beside a live game; the state channel hears of each floor it
// reaches and of its fall.
static void follow_ghost(int *announced_floor)
{
  GHOST *g = &current_ghost;
  GHOST_POSE pose;
  step_ghost(g);
  if (!ghost_pose(g, &pose))
    return;
  if (g->fell < 0 && pose.floor != *announced_floor) {
    *announced_floor = pose.floor;
    state_line("ghost floor=%d pass=%d", pose.floor, g->pass);
  }
  if (g->fell >= 0 && g->pass == g->fell)
    state_line("ghost fell floor=%d pass=%d", pose.floor, g->pass);
}

void play_game(void)
{
  live_game.second_ticks = ticks_this_second;
  start_play_rules(&live_game);
  // The viewer's keys are polled into a copy, so the replayed input in player_controls
  // stays as the replay set it.
  CONTROLS viewer_controls = player_controls;
  int skip_target = -1;
  // A live game answers the close button itself, with its exit dialog.
  int answers_close = live_game.recording;
  if (answers_close) {
    close_handled_here++;
    take_window_close();
  }

  draw_play_screen(back_buffer, &live_game);
  present_frame(back_buffer);
  fade_palette_in(current_character.palette, 8);
  play_sound(&live_game, current_character.greeting, 0, 0);
  start_play_music(&live_game);
  tick_counter = 0;
  game_log(" play started");
  state_line("screen enter=%s", live_game.recording ? "game" : "replay");
  state_line("game started mode=%s seed=%d", live_game.recording ? "live" : "replay",
             current_replay ? (int)current_replay->seed : 0);
  // Only what happens from now on pauses this game.
  take_focus_lost();
  take_gamepad_pulled();
  // A ghost climbs beside live games only, from the start of its run in every game.
  int ghost_floor = -1;
  if (live_game.recording && current_ghost.active) {
    restart_ghost(&current_ghost);
    state_line("ghost started name=%s score=%d floor=%d combo=%d", current_ghost.name,
               current_ghost.score, current_ghost.floor, current_ghost.combo);
  }

  do {
    play_live_pass();
    if (live_game.recording && current_ghost.active)
      follow_ghost(&ghost_floor);
    if (key[KEY_F1]) {
      take_screenshot(back_buffer);
      while (key[KEY_F1]) {
        poll_keys();
        rest(1);
      }
    }
    // The log is closed on the pass after the fall: a ranked run is complete and goes out
    // now, while the game shows the fall and the initials.
    if (live_game.recording && live_game.log && live_game.player.death_counter != 0 &&
        (live_game.log->entries[live_game.replay_pos + 1].bits & REPLAY_END))
      online_player_fell(&live_game);
    if (live_game.recording)
      live_game_keys();
    else
      replay_viewer_keys(&viewer_controls, &skip_target);
    present_pass();
  } while (live_game.play_state.keep_playing);

  if (answers_close)
    close_handled_here--;
  state_line("game ended quit=%s score=%d floor=%d combo=%d",
             live_game.play_state.quit_requested ? "yes" : "no", current_score(&live_game), live_game.player.floor,
             live_game.player.best_combo);
  if (live_game.recording && current_ghost.active && !live_game.play_state.quit_requested) {
    int by = current_score(&live_game) - current_ghost.score;
    state_line("race result=%s by=%d floors=%d", by > 0 ? "beat" : by < 0 ? "behind" : "level",
               by < 0 ? -by : by, live_game.player.floor - current_ghost.floor);
  }
}
