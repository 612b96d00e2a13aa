// Start-up and shutdown: every resource that lives for the whole run is made here, in a
// fixed order that the log and the loading bar follow, and released again by uninit_game.
#include "shell/shell.h"

#include "base/base.h"
#include "content/content.h"
#include "gfx/gfx.h"
#include "game/game.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "screens/screens.h"
#include "ui/ui.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

static char eye_candy_names[3][8];

// Leaves the graphics mode and shows one start-up failure.
static void show_failure(const char *text)
{
  close_game_screen();
  allegro_message("%s", text);
}

static int fail(const char *text)
{
  game_log(" *** failed");
  show_failure(text);
  return 0;
}

static void step(const char *line)
{
  game_log("%s", line);
  progress_step();
}

static int load_command_line_replay(const char *path)
{
  game_log("Loading %s", path);
  current_replay = load_replay(path);
  if (current_replay)
    return 1;
  struct stat st;
  bool missing = stat(path, &st) != 0 && errno == ENOENT;
  close_game_screen();
  if (missing)
    allegro_message("The file\n<%s>\ndoes not exist.", get_filename(path));
  else
    allegro_message("The file\n<%s>\nis not a valid Vantrel replay.", get_filename(path));
  game_log(missing ? "*** Failed! (no such file)" : "*** Failed!");
  error_reported = 1;
  return 0;
}

int load_main_data(void)
{
  set_data_password();
  main_data = load_checked_datafile("data/data.dat", datafile_progress);
  clear_data_password();
  if (!main_data)
    return 0;
  // The game draws from these items by position without further checks, so a file of the
  // wrong shape is refused here instead of crashing the first screen that uses it.
  const char *problem = check_main_data(main_data);
  if (problem) {
    game_log(" *** data/data.dat %s", problem);
    unload_datafile(main_data);
    main_data = nullptr;
    return 0;
  }
  return 1;
}

int init_game(int argc, char **argv)
{
  init_complete = 0;
  game_log("\nINIT GAME");
  set_close_button_callback(on_close_button);
  packfile_password(nullptr);
  set_window_title("Vantrel v" VANTREL_VERSION);

  static const char *choice_texts[3] = { "Lots", "Some", "None" };
  eye_candy_choice.index = 0;
  eye_candy_choice.count = 3;
  for (int i = 0; i < 3; i++) {
    snprintf(eye_candy_names[i], sizeof eye_candy_names[i], "%s", choice_texts[i]);
    eye_candy_choice.names[i] = eye_candy_names[i];
  }
  character_choice.index = 0;
  character_choice.max = 0;
  character_choice.picture = nullptr;

  if (argc == 2) {
    if (!load_command_line_replay(argv[1]))
      return 0;
  } else if (argc == 3) {
    if (ustricmp(argv[2], "-check") != 0) {
      close_game_screen();
      allegro_message("<%s>\nis not a valid option.", argv[2]);
      game_log("*** Erroneous option (%s)", argv[2]);
      error_reported = 1;
      return 0;
    }
    if (!load_command_line_replay(argv[1]))
      return 0;
  } else if (argc > 3) {
    // The game starts as without them, but says that it did not use them.
    game_log("*** %d arguments ignored (usage: vantrel [REPLAY.kvl])", argc - 1);
    fprintf(stderr, "vantrel: %d arguments ignored; usage: vantrel [REPLAY.kvl]\n",
            argc - 1);
  }

  game_log("Creating hiscore tables");
  score_table = create_hiscore_table();
  floor_table = create_hiscore_table();
  combo_table = create_hiscore_table();
  if (!score_table || !floor_table || !combo_table)
    return fail("Failed reserve memory for highscore table.");
  reset_hiscore_table(score_table, "QMX", 1000, 0);
  reset_hiscore_table(floor_table, "QMX", 1000, 0);
  reset_hiscore_table(combo_table, "QMX", 1000, 0);

  game_log("Initiating controls");
  init_controls(&player_controls);

  game_log("Loading config file");
  load_config();

  snprintf(replay_folder, sizeof replay_folder, "%s", "replays");
  options_to_menu();

  set_color_depth(8);
  scale_setting = read_scale_setting(settings_path);
  if (!set_screen_mode(game_options.fullscreen))
    return fail("Failed to set graphics mode.");
  state_line("screen mode=%s", windowed_now ? "window" : "fullscreen");

  set_palette(desktop_palette);
  RGB black = { 0, 0, 0, 0 };
  set_color(0, &black);
  set_display_switch_mode(SWITCH_BACKGROUND);
  watch_window_focus();
  clear_to_color(screen, makecol(0, 0, 0));
  // Colour 16 is black in this palette: the heading is there but cannot be seen.
  textprintf_centre_ex(screen, font, 320, 200, 16, 0, ".: VANTREL %s :.", VANTREL_VERSION);
  textprintf_centre_ex(screen, font, 320, 220, 8, 0, "please wait");

  init_live_game((unsigned int)time(nullptr));
  shown_game = &live_game;

  step("Installing timers");
  install_game_timers();

  step("Installing keyboard");
  install_keyboard();

  step("Installing sound");
  install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);

  setup_joystick();

  step("Reserving memory");
  back_buffer = create_bitmap(640, 480);
  background_strip = create_bitmap(640, 64);
  if (!back_buffer || !background_strip)
    return fail("Failed reserve memory screen buffers.");

  step("Loading data");
  if (!load_main_data())
    return fail("Failed to load datafile.");

  step("Initiating player");

  RGB *main_palette = (RGB *)main_data[ITEM_PALETTE].dat;
  main_palette[0].r = main_palette[0].g = main_palette[0].b = 0;

  step("Creating color maps");
  create_rgb_table(&rgb_table, main_palette, table_progress);
  rgb_map = &rgb_table;
  // Darkening keeps each colour's hue (Allegro's create_light_table takes the nearest
  // entry by RGB distance, which strays into other ramps of this palette).
  build_light_table(&light_table, main_palette, table_progress);

  step("Checking available characters");
  if (!scan_characters()) {
    game_log(" *** no characters available");
    show_failure("No characters available.\nPlease reinstall game or add custom characters.\nRefer to readme.txt.");
    return 0;
  }
  game_log(" getting palette from <(%d) %s>", selected_character, character_list[selected_character].name);
  for (int i = 0; i < 256; i++)
    menu_palette[i] = character_list[selected_character].palette[i];

  begin_sound_set();

  step("Cleaning up");
  detect_fun_mode();

  // From here on every text is drawn with a transparent background (each call passes -1).
  seed_game_random(&live_game, crt::rand(&live_game) % 2367);
  clear_bitmap(screen);
  vsync();
  set_palette(menu_palette);
  init_complete = 1;
  return -1;
}

void fun_marker_name(char *out)
{
  // Kept shifted by one so the name does not show up in a plain look at the program.
  static const char stored[] = "vhmmdq-plw";
  size_t i = 0;
  for (; stored[i]; i++)
    out[i] = (char)(stored[i] + 1);
  out[i] = 0;
}

void detect_fun_mode(void)
{
  char marker[32];
  fun_marker_name(marker);
  if (!exists(marker))
    return;
  fun_level = 1;
  if (exists("replays/funmode.kvl")) {
    REPLAY *r = load_replay("replays/funmode.kvl");
    if (r) {
      if (r->floor == FUN_MODE_FLOOR && ustricmp(r->name, "qmx") == 0) {
        fun_level = 2;
        fun_mode = -1;
      }
      destroy_replay(r);
    }
  }
  if (fun_level == 1)
    game_log("<!-- winner spells QMX -->");
}

void uninit_game(void)
{
  uninit_game_saying(nullptr);
}

void uninit_game_saying(const char *why)
{
  game_log("\nUNINIT");
  if (init_complete == 1) {
    game_log("Saving config");
    save_config();
  }
  game_log("Freeing sound memory");
  destroy_sound_set();
  game_log("Freeing custom character memory");
  destroy_character_list();
  game_log("Unloading datafile");
  if (main_data) {
    unload_datafile(main_data);
    main_data = nullptr;
  }
  game_log("Free buffer memory");
  if (back_buffer) {
    destroy_bitmap(back_buffer);
    back_buffer = nullptr;
  }
  if (background_strip) {
    destroy_bitmap(background_strip);
    background_strip = nullptr;
  }
  game_log("Free highscore tables");
  HISCORE_TABLE **tables[] = { &score_table, &floor_table, &combo_table };
  for (HISCORE_TABLE **t : tables) {
    if (*t) {
      destroy_hiscore_table(*t);
      *t = nullptr;
    }
  }
  game_log("Free player");
  game_log("Exiting Allegro");
  close_game_screen();
  if (why) {
    game_log("%s", why);
    allegro_message("%s", why);
  }
  allegro_exit();
  close_state_channel();
}
