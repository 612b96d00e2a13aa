// The end of a game, after its last pass, on the screen: the initials entry of a new
// highscore, the special-initials and start-floor unlock screens, and the last steps once
// the after-game menu (when there is one) has been answered.
#include "screens/screens.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "online/online.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "ui/ui.h"

#include <stdio.h>
#include <string.h>

// The darkening of the special screens: colour 100 through the light table.
static void darken_screen(void)
{
  COLOR_MAP *saved = color_map;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  color_map = &light_table;
  rectfill(screen, 0, 0, 639, 479, 100);
  solid_mode();
  color_map = saved;
}

static void poll_keys(void)
{
  if (keyboard_needs_poll())
    poll_keyboard();
}

// The waits on these screens look for the pad coming and going as the menus do: a pad pulled
// out with a button down would otherwise stay held.
static int controls_or_esc(void)
{
  poll_keys();
  watch_gamepad();
  poll_controls(&player_controls, 0);
  return control_any(&player_controls) || key[KEY_ESC];
}

// Any key or pad input held, with the pad watched as in controls_or_esc.
static int any_input_held(void)
{
  poll_keys();
  watch_gamepad();
  return input_held();
}

// "QMX" at fun level 1: a picture over the darkened screen until a control or ESC. The
// close button ends the wait as well; the next tick then leaves the program.
static void show_special_initials(void)
{
  darken_screen();
  stretch_sprite(screen, data_bitmap(ITEM_DIALOG), 250, 140, 140, 100);
  draw_sprite(screen, data_bitmap(ITEM_SPECIAL_INITIALS), 267, 170);
  // The waits below are no game ticks: the window gets the picture now.
  show_game_screen();
  state_line("screen enter=special-initials");
  while (any_input_held() && !close_pending())
    rest(1);
  while (!controls_or_esc() && !close_pending())
    rest(1);
  clear_keybuf();
  state_line("screen leave=special-initials");
}

// Esc, Enter, Space, or the jump, select or back control for a player with only a gamepad.
static int unlock_screen_key(void)
{
  poll_keys();
  watch_gamepad();
  poll_controls(&player_controls, 0);
  return key[KEY_ESC] || key[KEY_ENTER] || key[KEY_SPACE] || control_jump(&player_controls) ||
         control_select(&player_controls) || control_back(&player_controls);
}

static void show_unlock_screen(void)
{
  fade_palette_out(8);
  blit(data_bitmap(ITEM_TITLE_BACKGROUND), screen, 0, 0, 0, 0, 640, 480);
  darken_screen();
  BITMAP *mascot = data_bitmap(ITEM_MASCOT);
  draw_sprite(screen, mascot, 320 - mascot->w / 2, 20);
  FONT *large = data_font(ITEM_FONT_LARGE);
  textout_centre_ex(screen, large, "A new start floor", 320, 300, -1, -1);
  textout_centre_ex(screen, large, "has been unlocked!", 320, 350, -1, -1);
  // The small font has no colours of its own: white, as in the dialogs.
  textout_centre_ex(screen, data_font(ITEM_FONT_SMALL), "(Get it in the options menu)", 320, 440,
                    15, -1);
  play_sound(&live_game, sound_set.aight, 0, 0);
  fade_palette_in((RGB *)main_data[ITEM_PALETTE].dat, 16);
  state_line("screen enter=unlock");
  // The close button ends the waits as a key would; the next tick leaves the program.
  // Whatever is still held from the game must be let go first, not only the keys that
  // leave.
  while (any_input_held() && !close_pending())
    rest(1);
  while (!unlock_screen_key() && !close_pending())
    rest(1);
  fade_palette_out(32);
  clear_bitmap(screen);
  state_line("screen leave=unlock");
}

// Initials, rows and the configuration for a live game that earned a highscore.
static void enter_highscore(int tables)
{
  char banner[32];
  highscore_banner(tables, banner, sizeof banner);
  HISCORE_ENTRY e;
  finished_game_entry(&live_game, &e);
  char name[4];
  run_initials_entry(banner, name);
  memset(e.name, 0, sizeof e.name);
  memcpy(e.name, name, 4);
  store_highscore(&e, tables);
  if (strcmp(e.name, "QMX") == 0 && fun_level == 1)
    show_special_initials();
  save_config();
}

int end_of_game(void)
{
  game_log(" play ended");
  live_game.replay_fast = 0;
  live_game.replay_skip = 0;
  fun_hint = 0;
  PLAY_STATE *s = &live_game.play_state;

  if (live_game.recording && !s->quit_requested && !save_last_game(&live_game))
    message_box("Failed to save replay.", "(" LAST_GAME_PATH ")", 0);
  // A ranked game that was played to its end goes to the outbox before anything else can
  // happen to it; one left from the exit dialog is not sent.
  if (live_game.recording)
    online_end_game(!s->quit_requested && last_game_checksum != 0, LAST_GAME_PATH);

  if (!s->quit_requested) {
    HISCORE_ENTRY e;
    finished_game_entry(&live_game, &e);
    int tables = qualifying_tables(&e);
    // A watched replay, or a game in fun mode, earns nothing.
    if (live_game.recording && !fun_mode) {
      if (tables)
        enter_highscore(tables);
      if (unlock_start_floor(live_game.player.floor))
        show_unlock_screen();
    }
    restore_cycled_colours();
    set_palette_range(saved_game_palette, 0, 255, FALSE);
    stop_play_music(&live_game);
    if (live_game.recording && !fun_mode)
      return -1;
  }
  return 0;
}

int leave_game(void)
{
  PLAY_STATE *s = &live_game.play_state;
  restore_cycled_colours();
  if (live_game.recording)
    play_sound(&live_game, sound_set.tryagain, 0, 0);
  stop_play_music(&live_game);
  if (screen)
    clear_bitmap(screen);
  return s->result;
}
