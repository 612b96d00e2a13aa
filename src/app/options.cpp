// The options record and its defaults, and the exchange with the option menus' value
// records. The configuration file that stores it is read and written by the shell.
#include "app/app.h"
#include "gfx/gfx.h"
#include "content/content.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

GAME_OPTIONS game_options;
int windowed_now = 0;

void reset_options(GAME_OPTIONS *o)
{
  o->music_volume = 150;
  o->sound_volume = 150;
  o->eye_candy = EYE_CANDY_LOTS;
  o->rejump = 1;
  o->fullscreen = 0;
  o->start_floor = 0;
  o->start_floor_limit = 0;
  o->reserved = 0;
  memset(o->character_name, 0, sizeof o->character_name);
  strcpy(o->character_name, "dorvik");
  o->replay_sort = 1;
}

static int clamp_int(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

void clamp_options(GAME_OPTIONS *o)
{
  // The checksum only shows an edit made without recomputing it; values that pass it can
  // still index past the menus' names and the data file's floor pictures.
  o->music_volume = clamp_int(o->music_volume, 0, 250);
  o->sound_volume = clamp_int(o->sound_volume, 0, 250);
  o->eye_candy = clamp_int(o->eye_candy, EYE_CANDY_LOTS, EYE_CANDY_NONE);
  o->start_floor_limit = clamp_int(o->start_floor_limit, 0, 9);
  o->start_floor = clamp_int(o->start_floor, 0, o->start_floor_limit);
  o->replay_sort = clamp_int(o->replay_sort, 1, 4);
  o->character_name[sizeof o->character_name - 1] = 0;
}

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
    set_palette_range(menu_palette, 0, PAL_SIZE - 1, FALSE);
    return;
  }
  // Neither mode can be set any more: nothing can be shown, so the game ends here.
  close_game_screen();
  allegro_message("Failed to set graphics mode.");
  exit(1);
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
      play_sample(music, game_options.music_volume, 128, 1000, 1);
  }
  game_options.eye_candy = choice_index(&eye_candy_choice);
  if (music)
    adjust_sample(music, game_options.music_volume, 128, 1000, 1);
}
