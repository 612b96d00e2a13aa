// Program entry and the main menu loop around start-up and shutdown.
#include "app/app.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Takes the program from entry to exit: vantrel_main sets up the working folder, log and game,
// then main_menu_loop acts on the codes handle_main_menu returns until Exit is chosen. The drawing
// and the key handling share main_menu_cursor, which keeps its place between visits to the menu. A
// game, the instructions or a replay leaves the screen faded out, so the loop draws the menu first
// and then fades it in. Credits and clean-up follow the loop.
enum { MC_START = 101, MC_SUBMENU = 103, MC_INSTRUCTIONS = 104, MC_EXIT = 107, MC_LOAD_REPLAY = 122 };

// The order matters: main_menu_loop sets the cursor by position (0, 1, 2), exit_index takes the
// last entry, and the menu benchmark presses Down three times to reach Options.
static const struct {
  const char *label;
  int code;
} main_menu_entries[] = {
  { "Start Game", MC_START },
  { "Load Replay", MC_LOAD_REPLAY },
  { "Instructions", MC_INSTRUCTIONS },
  { "Options", MC_SUBMENU },
  { "Exit", MC_EXIT },
};
static const int main_menu_count = (int)(sizeof main_menu_entries / sizeof main_menu_entries[0]);
static const int exit_index = main_menu_count - 1;

static int main_menu_cursor = 0;

// Frames the main menu has drawn. With VANTREL_MENU_STATS naming a file, the count is
// written there once a second for the idle benchmark.
static long menu_frames = 0;
static const char *menu_stats_path = nullptr;

static void count_menu_frame(void)
{
  menu_frames++;
  // Opening with "w" replaces the old total, so the file holds one running count; the benchmark
  // reads it twice and divides the difference by the elapsed time.
  if (menu_stats_path && menu_frames % 50 == 0) {
    if (FILE *f = fopen(menu_stats_path, "w")) {
      fprintf(f, "%ld\n", menu_frames);
      fclose(f);
    }
  }
}

static void start_menu_music(void)
{
  // At volume 0 the looping sample is not started at all; menu_to_options starts it when the
  // volume rises from 0.
  if (sound_set.bg_meny && game_options.music_volume != 0)
    play_sample(sound_set.bg_meny, game_options.music_volume, 128, 1000, 1);
}

static void draw_title_backdrop(BITMAP *bmp)
{
  blit(data_bitmap(ITEM_TITLE_BACKGROUND), bmp, 0, 0, 0, 0, 640, 480);
  draw_sprite(bmp, data_bitmap(ITEM_LOGO), 250, 20);
}

// The main menu: the title backdrop with the five entries from (40, 270); the cursor picture
// marks the chosen one.
static void draw_main_menu(BITMAP *bmp, int x, int y)
{
  FONT *f = data_font(ITEM_FONT_LARGE);
  BITMAP *cursor = data_bitmap(ITEM_CURSOR);
  int line = text_height(f) + 4;
  for (int i = 0; i < main_menu_count; i++) {
    int ty = y + i * line;
    // Every label is indented by the cursor's width plus 8, so text does not shift as the
    // selection moves. Colour -1 keeps the font's own colours and background -1 lets the backdrop
    // show through.
    textout_ex(bmp, f, main_menu_entries[i].label, x + cursor->w + 8, ty, -1, -1);
    if (i == main_menu_cursor)
      draw_sprite(bmp, cursor, x, ty + (text_height(f) - cursor->h) / 2);
  }
}

static void play_menu_sound(SAMPLE *s)
{
  play_sound(s, 0, 0);
}

// Waits for one menu choice, one frame per tick. Up and Down move, Enter or Space choose,
// Esc moves to "Exit" and a second Esc chooses it.
static int handle_main_menu(void)
{
  // Drops keys typed during a fade or another screen, which would otherwise choose an entry at
  // once.
  clear_keybuf();
  for (;;) {
    tick_counter = 0;
    draw_title_backdrop(back_buffer);
    draw_main_menu(back_buffer, 40, 270);
    present_frame(back_buffer);
    count_menu_frame();
    while (keypressed()) {
      // Allegro's readkey puts the scan code in the high byte and the character in the low one.
      int k = readkey() >> 8;
      if (k == KEY_UP || k == KEY_DOWN) {
        // Up adds count - 1 instead of subtracting 1, so the remainder never goes negative: from
        // 0, (0 + 4) % 5 gives 4, the last entry.
        main_menu_cursor = (main_menu_cursor + (k == KEY_UP ? main_menu_count - 1 : 1)) % main_menu_count;
        play_menu_sound(sound_set.menu_change);
      } else if (k == KEY_ENTER || k == KEY_SPACE || k == KEY_ENTER_PAD) {
        play_menu_sound(sound_set.menu_choose);
        return main_menu_entries[main_menu_cursor].code;
      } else if (k == KEY_ESC) {
        if (main_menu_cursor == exit_index)
          return MC_EXIT;
        main_menu_cursor = exit_index;
        play_menu_sound(sound_set.menu_change);
      }
    }
    wait_for_tick();
  }
}

static void main_menu_loop(void)
{
  int fade_pending = 1;
  for (;;) {
    tick_counter = 0;
    draw_title_backdrop(back_buffer);
    draw_main_menu(back_buffer, 40, 270);
    present_frame(back_buffer);
    // Stays 0 when the screen was never faded out, as when no replay could be loaded.
    if (fade_pending) {
      fade_in(menu_palette, 8);
      fade_pending = 0;
    }
    int code = handle_main_menu();
    switch (code) {
    case MC_START: {
      game_log(" new game selected");
      fade_out(8);
      if (sound_set.bg_meny)
        stop_sample(sound_set.bg_meny);
      int again;
      do {
        if (current_replay) {
          destroy_replay(current_replay);
          current_replay = nullptr;
        }
        // This break leaves only the do loop, before the unset "again" is read, and the menu comes
        // back.
        if (!new_game()) {
          fade_out(8);
          break;
        }
        again = play_game();
        end_game();
        fade_out(8);
      } while (again);
      start_menu_music();
      main_menu_cursor = 0;
      fade_pending = 1;
      break;
    }
    case MC_INSTRUCTIONS:
      game_log(" instructions selected");
      fade_out(8);
      show_instructions();
      main_menu_cursor = 2;
      fade_pending = 1;
      break;
    case MC_LOAD_REPLAY:
      game_log(" load replay selected");
      // Released and nulled first, so a non-null pointer below means that this load succeeded.
      if (current_replay) {
        destroy_replay(current_replay);
        current_replay = nullptr;
      }
      if (exists("replays/last_game.kvl")) {
        current_replay = load_replay("replays/last_game.kvl");
      }
      main_menu_cursor = 1;
      if (current_replay) {
        fade_out(8);
        if (sound_set.bg_meny)
          stop_sample(sound_set.bg_meny);
        watch_replay(nullptr);
        fade_out(8);
        start_menu_music();
        fade_pending = 1;
      }
      break;
    case MC_EXIT:
      return;
    default:
      break;
    }
  }
}

int vantrel_main(int argc, char **argv)
{
  allegro_init();
  // A relative path here resolves against the program's folder, because the chdir below comes
  // before the first write.
  menu_stats_path = getenv("VANTREL_MENU_STATS");
  char folder[1024];
  get_executable_name(folder, sizeof folder);
  // An empty file name leaves just the folder. Relative names such as "vantrel.cfg" and
  // "replays/last_game.kvl" depend on the chdir that follows.
  replace_filename(folder, folder, "", sizeof folder);
  if (chdir(folder) != 0)
    return 1;
  create_log();
  game_log("Game started with the following commands:");
  for (int i = 0; i < argc; i++)
    game_log("   %s", argv[i]);
  game_log("Working directory is:\n   %s", folder);

  if (!init_game(argc, argv)) {
    // Skips the general message when a specific error has already been reported.
    if (!error_reported) {
      game_log("* Failed to initialize the game *");
      allegro_message("Failed to initialize the game.");
    }
    game_log("Cleaning up Allegro");
    uninit_game();
    game_log("Done...");
    return 1;
  }

  // Keeps the first menu picture invisible until fade_in raises the palette.
  set_palette(black_palette);
  game_log("Initiating scroller");
  init_scroller(&greeting_scroller, data_font(ITEM_FONT_TITLE), greeting_text, 640, 30, SCROLLER_HORIZONTAL);
  game_log("Initiating menu controls");
  init_controls(&menu_controls);
  game_log("Resetting menu");
  main_menu_cursor = 0;

  // A replay already loaded by start-up plays before the menu and its music begin.
  if (current_replay)
    watch_replay(nullptr);

  start_menu_music();

  game_log("\nMAIN MENU LOOP");
  main_menu_loop();

  fade_out(16);
  game_log("\nShowing credits");
  show_credits();
  if (sound_set.bg_meny)
    stop_sample(sound_set.bg_meny);
  uninit_game();
  game_log("\nDone...");
  return 0;
}
