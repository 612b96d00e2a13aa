// What a render needs of the game's content, loaded without a window: the main data file,
// the screen buffers, the characters with the one to show, and the sound set. The working
// directory must be the game's own (as the game makes it at start-up).
#include "video/video.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "replay/replay.h"

#include <string.h>

#include <string>

// The main data file as start-up loads it: checked and loaded from the same bytes, then of
// the shape the drawing expects.
static int load_data_file(void)
{
  set_data_password();
  main_data = load_checked_datafile("data/data.dat", nullptr);
  clear_data_password();
  if (main_data && check_main_data(main_data)) {
    unload_datafile(main_data);
    main_data = nullptr;
  }
  return main_data != nullptr;
}

int load_video_content(const char *character, int sound, char *error, int error_size)
{
  if (!main_data && !load_data_file()) {
    snprintf(error, error_size, "cannot load the game's data (data/data.dat)");
    return 0;
  }
  RGB *main_palette = (RGB *)main_data[ITEM_PALETTE].dat;
  main_palette[0].r = main_palette[0].g = main_palette[0].b = 0;
  if (!back_buffer)
    back_buffer = create_bitmap_ex(8, 640, 480);
  if (!background_strip)
    background_strip = create_bitmap_ex(8, 640, 64);
  if (!back_buffer || !background_strip) {
    snprintf(error, error_size, "out of memory");
    return 0;
  }
  if (character) {
    memset(game_options.character_name, 0, sizeof game_options.character_name);
    snprintf(game_options.character_name, sizeof game_options.character_name, "%s", character);
  }
  if (!scan_characters()) {
    snprintf(error, error_size, "no character can be loaded (characters/)");
    return 0;
  }
  const CHARACTER_ENTRY *entry = &character_list[selected_character];
  if (character && ustricmp(entry->name, character) != 0) {
    snprintf(error, error_size, "no character named %s", character);
    return 0;
  }
  destroy_character(&current_character);
  init_character(&current_character, entry->name, entry->from_datafile);
  if (!load_character_frames(&current_character)) {
    destroy_character(&current_character);
    snprintf(error, error_size, "the character %s cannot be loaded", entry->name);
    return 0;
  }
  if (sound) {
    load_character_sounds(&current_character);
    load_sound_set();
  }
  return -1;
}

void unload_video_content(void)
{
  destroy_character(&current_character);
  destroy_character_list();
  destroy_sound_set();
}
