// Applying the options: the graphics mode of the start-up and of the Fullscreen option, the
// exchange between the options record and the option menus' value records, and what the
// player changed: screen mode, volumes and menu music, character, start floor, eye candy.
#include "shell/shell.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The desktop's size: the room for the window, and the size of full screen.
static void desktop_size(int *w, int *h)
{
  if (get_desktop_resolution(w, h) != 0 || *w <= 0 || *h <= 0) {
    *w = 640;
    *h = 480;
  }
}

// The graphics mode of the start-up and of the Fullscreen option: full screen at the
// desktop's own size, or a window at the scale of the settings file; a refused full screen
// falls back to the window, a refused window to full screen. -1 when a mode is set.
int set_screen_mode(int fullscreen)
{
  int w, h;
  desktop_size(&w, &h);
  if (fullscreen) {
    game_log("Setting fullscreen mode %dx%d", w, h);
    if (open_game_screen(1, w, h)) {
      windowed_now = 0;
      return -1;
    }
    // The option follows what the player got, so the menu does not retry every frame.
    game_log(" *** failed, trying a window");
    game_options.fullscreen = 0;
  }
  game_log("Setting windowed mode 640x480");
  if (open_game_screen(0, w, h)) {
    windowed_now = 1;
    if (picture_w > 640)
      game_log(" shown at %dx%d", picture_w, picture_h);
    return -1;
  }
  if (fullscreen)
    return 0;
  game_log(" *** failed");
  game_log("Setting fullscreen mode %dx%d", w, h);
  if (open_game_screen(1, w, h)) {
    windowed_now = 0;
    game_options.fullscreen = -1;
    return -1;
  }
  return 0;
}

int screen_mode_lost = 0;

void options_to_menu(void)
{
  sound_slider.value = game_options.sound_volume;
  music_slider.value = game_options.music_volume;
  eye_candy_choice.index = game_options.eye_candy;
  start_floor_range.max = game_options.start_floor_limit;
  start_floor_range.value = game_options.start_floor;
}

// Switches between window and full screen when the Fullscreen switch asks for the other.
// Full screen fills the desktop at its own size; a refused mode falls back to the other
// (set_screen_mode logs each try), and the switch follows what the screen really is.
static void apply_screen_mode(void)
{
  int want_windowed = game_options.fullscreen == 0;
  if (!screen || want_windowed == windowed_now)
    return;
  game_log(want_windowed ? "Switching to window (640x480)" : "Switching to fullscreen (640x480)");
  if (set_screen_mode(!want_windowed)) {
    game_options.fullscreen = windowed_now ? 0 : -1;
    set_window_title("Vantrel v" VANTREL_VERSION);
    set_close_button_callback(on_close_button);
    set_display_switch_mode(SWITCH_BACKGROUND);
    watch_window_focus();
    set_palette_range(menu_palette, 0, PAL_SIZE - 1, FALSE);
    state_line("screen mode=%s", windowed_now ? "window" : "fullscreen");
    return;
  }
  // Neither mode can be set any more: nothing can be shown, so the game ends at the next
  // wait for a tick, the way Exit ends it (shell.cpp).
  game_log(" *** no graphics mode can be set");
  state_line("screen mode=none");
  screen_mode_lost = -1;
}

void menu_to_options(void)
{
  apply_screen_mode();

  game_options.sound_volume = slider_value(&sound_slider);
  int old_music = game_options.music_volume;
  game_options.music_volume = slider_value(&music_slider);

  int c = character_choice.index;
  if (c >= 0 && c < character_count && character_list[c].preview) {
    memcpy(character_choice.palette, character_list[c].palette, sizeof(PALETTE));
    selected_character = c;
    character_choice.picture = character_list[c].preview;
    snprintf(game_options.character_name, sizeof game_options.character_name, "%.63s",
             character_list[c].name);
  }

  start_floor_range.max = game_options.start_floor_limit;
  game_options.start_floor = start_floor_range.value;
  main_menu_state.picture_index = ITEM_FLOOR_TILES + 3 * game_options.start_floor;

  SAMPLE *music = sound_set.bg_meny;
  if (music && game_options.music_volume != old_music) {
    if (game_options.music_volume == 0)
      stop_sample(music);
    else if (old_music == 0)
      content_play_sample(music, game_options.music_volume, 128, 1000, 1);
  }
  game_options.eye_candy = choice_index(&eye_candy_choice);
  if (music)
    adjust_sample(music, game_options.music_volume, 128, 1000, 1);
}
