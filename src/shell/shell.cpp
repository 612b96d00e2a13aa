// Program entry and the main menu loop around start-up and shutdown: the one place that
// decides which screen comes next.
#include "shell/shell.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "online/online.h"
#include "replay/replay.h"
#include "screens/screens.h"
#include "ui/ui.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

// Frames the main menu has drawn. With VANTREL_MENU_STATS naming a file, the count is
// written there once a second for the idle benchmark.
static long menu_frames = 0;
static const char *menu_stats_path = nullptr;

static void count_menu_frame(void)
{
  menu_frames++;
  if (menu_stats_path && menu_frames % 50 == 0) {
    if (FILE *f = fopen(menu_stats_path, "w")) {
      fprintf(f, "%ld\n", menu_frames);
      fclose(f);
    }
  }
}

// With VANTREL_FRAME_STATS naming a file, every wait for a tick (one per frame on every
// screen) is timed, and once every 50 frames the file gets: frames so far, frames that took
// longer than 25 ms (a tick missed), and the longest frame of those 50 in microseconds.
// Only the benchmarks set it.
static const char *frame_stats_path = nullptr;

static void time_frame(void)
{
  static long frames = 0, late = 0;
  static double longest = 0, last = 0;
  double now = online_clock();
  if (last > 0) {
    double took = now - last;
    frames++;
    late += took > 0.025;
    longest = took > longest ? took : longest;
  }
  last = now;
  if (frames > 0 && frames % 50 == 0) {
    if (FILE *f = fopen(frame_stats_path, "w")) {
      fprintf(f, "%ld %ld %.0f\n", frames, late, longest * 1e6);
      fclose(f);
    }
    longest = 0;
  }
}

// With VANTREL_START_STATS naming a file, the moments the first menu frame went to the
// window and the fade-in ended are added to it as "first_frame SECONDS" and "faded_in
// SECONDS" on the monotonic clock, for the start-up benchmark.
static const char *start_stats_path = nullptr;

static void note_start_moment(const char *what)
{
  if (!start_stats_path)
    return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE *f = fopen(start_stats_path, "a")) {
    fprintf(f, "%s %ld.%09ld\n", what, (long)now.tv_sec, now.tv_nsec);
    fclose(f);
  }
}

static void start_menu_music(void)
{
  if (sound_set.bg_meny && game_options.music_volume != 0)
    content_play_sample(sound_set.bg_meny, game_options.music_volume, 128, 1000, 1);
}

// The screen behind the main menu and its submenus: the title screen, counted. The title
// is the background of every option menu, so what they changed applies here, every frame.
static int offer_daily(void);

// Where the main menu's item of that code is now (0 when it is not there).
static int main_menu_item(int code)
{
  for (int k = 0; k < MAIN_MENU_ROOM; k++) {
    if (main_menu[k].choose_code == code)
      return k;
    if (main_menu[k].flags & MI_LAST)
      break;
  }
  return 0;
}

static void draw_menu_background(void)
{
  // A menu that changed here is drawn whole, over a title drawn whole.
  if (offer_daily())
    allow_frame_changes(0);
  draw_title_screen();
  menu_to_options();
  count_menu_frame();
}

// The after-game menu and what it leads to: "Watch Replay" shows the last game and comes
// back to the menu. 1 when the player chose "Play Again", 0 for "Main Menu".
static int replay_menu(void)
{
  open_after_game_menu();
  int choice;
  while ((choice = run_after_game_menu()) == AFTER_WATCH)
    watch_last_game();
  close_after_game_menu();
  return choice == AFTER_PLAY_AGAIN;
}

// One live game after new_game: the play loop, the end of the game and, for a game that
// earned it, the after-game menu. Non-zero when the player asked for another game.
static int play_live_game(void)
{
  play_game();
  if (end_of_game())
    live_game.play_state.result = replay_menu();
  return leave_game();
}

// A ranked game starts its challenge first, which shows its seed. The game waits for that
// at most ONLINE_START_WAIT_MS, keeping the menu on the screen at its frame rate with a line
// that says it connects; without an answer by then it is an ordinary game at once, and the
// challenge waits for the next one. -1 with *seed for a ranked game.
static int start_ranked_game(int *seed, int menu_shown)
{
  if (fun_mode || !online_begin_start())
    return 0;
  double from = online_clock();
  int frames = 0, answer;
  // The last frame of the wait ends within it: the wait gives up a frame before its end.
  const double give_up_ms = ONLINE_START_WAIT_MS - 20;
  while (!(answer = online_start_poll(seed, (online_clock() - from) * 1000 >= give_up_ms))) {
    if (menu_shown) {
      draw_menu_background();
      draw_menu(back_buffer, main_menu, &main_menu_state, 40, 270);
    } else {
      clear_bitmap(back_buffer);
    }
    textout_centre_ex(back_buffer, font, "Connecting to the world tables...", 320, 460, 255, -1);
    present_frame(back_buffer);
    tick_counter = 0;
    wait_for_tick();
    frames++;
  }
  int ms = (int)((online_clock() - from) * 1000);
  state_line("online start-wait frames=%d ms=%d game=%s", frames, ms,
             answer == 1 ? "ranked" : "ordinary");
  return answer == 1 ? -1 : 0;
}

// Live games one after another while the player asks for another. With a ghost, every
// game races it on its own shaft; otherwise a challenge fetched while the menus showed
// makes a game ranked (without one the game starts at once all the same).
static void play_games(int menu_shown, int daily)
{
  int seed = -1, ranked = 0;
  if (daily)
    ranked = online_use_daily_challenge() ? start_ranked_game(&seed, menu_shown) : 0;
  else if (!current_ghost.active)
    ranked = start_ranked_game(&seed, menu_shown);
  fade_palette_out(8);
  if (sound_set.bg_meny)
    stop_sample(sound_set.bg_meny);
  int again;
  do {
    if (current_replay) {
      destroy_replay(current_replay);
      current_replay = nullptr;
    }
    // A race plays the ghost's seed (new_game takes it from the ghost). A challenge taken
    // while the menus showed and started now makes a game ranked; the first game of a
    // round asked while the menu still showed. Every attempt at the daily climb is a
    // ranked game on a daily challenge of its own.
    if (ranked > 0 && daily)
      ranked = online_use_daily_challenge() ? start_ranked_game(&seed, 0) : 0;
    else if (ranked > 0 && !current_ghost.active)
      ranked = start_ranked_game(&seed, 0);
    if (daily && !ranked) {
      game_log(" *** the daily climb cannot start now");
      message_box("Today's climb cannot start now.", "Try again in a moment.", 0);
      break;
    }
    if (ranked)
      next_game_seed = seed;
    ranked = 1;
    if (!new_game()) {
      next_game_seed = -1;
      online_end_game(0, LAST_GAME_PATH);
      fade_palette_out(8);
      break;
    }
    again = play_live_game();
    end_game();
    fade_palette_out(8);
  } while (again);
  start_menu_music();
}

// A race against a replay chosen in the browser (taken over): games on its seed and ReJump
// setting with it as the ghost, until the player leaves for the main menu.
static void race_replay(REPLAY *chosen)
{
  game_log(" race against %.32s selected", chosen->name);
  if (!start_ghost(&current_ghost, chosen)) {
    game_log("  *** the replay does not play: no race");
    message_box("This replay cannot be raced.", "It does not play as a game.", 0);
    return;
  }
  play_games(0, 0);
  stop_ghost(&current_ghost);
}

// "Daily Climb" is in the main menu while the server has announced today's climb and the
// game is online; it comes and goes as that changes, the cursor staying on its item.
static const MENU_ITEM daily_item = { "Daily Climb", MC_DAILY, 0, 0, 0, nullptr };

// Non-zero when the menu changed.
static int offer_daily(void)
{
  if (menu_shown != main_menu)
    return 0;
  int at = -1;
  for (int k = 0; main_menu[k].choose_code != MC_EXIT; k++)
    if (main_menu[k].choose_code == MC_DAILY)
      at = k;
  int wanted = online.configured && online.registered && online.daily.present && !fun_mode;
  if (wanted && at < 0) {
    insert_menu_item(main_menu, 1, &daily_item);
    if (main_menu_state.cursor_index >= 1)
      main_menu_state.cursor_index++;
    return 1;
  }
  if (!wanted && at >= 0) {
    remove_menu_item(main_menu, at);
    if (main_menu_state.cursor_index > at)
      main_menu_state.cursor_index--;
    return 1;
  }
  return 0;
}

// The ghost of a daily climb: [online] daily_ghost = leader in vantrel.ini races the day's
// leader, otherwise the player's own best attempt today. Its replay is downloaded unless
// it is cached, the menu's picture still drawn meanwhile (Esc climbs without a ghost).
static void start_daily_ghost(void)
{
  char value[16];
  read_setting(settings_path, "online", "daily_ghost", "best", value, sizeof value);
  int leader = strcmp(value, "leader") == 0;
  char run[64], path[160];
  if (!online_daily_ghost(leader, run, sizeof run))
    return;
  world_replay_path(run, path, sizeof path);
  // A world replay is kept only once the worker has played it to its result.
  REPLAY *r = load_replay(path);
  if (!r) {
    online_fetch_run(run);
    while (online.fetch_done == 0 && strcmp(online.fetch_run, run) == 0) {
      tick_counter = 0;
      if (keypressed() && (readkey() >> 8) == KEY_ESC)
        return;
      draw_menu_background();
      present_frame(back_buffer);
      wait_for_tick();
    }
    r = online.fetch_done == 1 ? load_replay(path) : nullptr;
    if (!r) {
      game_log("  *** the daily ghost %s cannot be had", run);
      return;
    }
  }
  if (r && r->seed != online.daily.seed) {
    game_log("  *** the daily ghost %s is not of today's climb", run);
    destroy_replay(r);
    return;
  }
  if (!start_ghost(&current_ghost, r))
    return;
  // The ghost goes by the name the day's table gives its player, not the one in its file.
  for (int i = 0; i < online.daily.rows; i++)
    if (strcmp(online.daily.table[i].run, run) == 0)
      snprintf(current_ghost.name, sizeof current_ghost.name, "%s", online.daily.table[i].name);
  if (strcmp(online.daily.own_run, run) == 0)
    snprintf(current_ghost.name, sizeof current_ghost.name, "%s", online.account.name);
  game_log("  daily ghost: run %s of %s", run, current_ghost.name);
}

static void daily_climb(void)
{
  game_log(" daily climb of %s selected", online.daily.day);
  state_line("daily started day=%s seed=%d", online.daily.day, online.daily.seed);
  start_daily_ghost();
  play_games(1, -1);
  stop_ghost(&current_ghost);
}

static void main_menu_loop(void)
{
  int fade_pending = 1;
  for (;;) {
    if (fade_pending)
      state_line("screen enter=title");
    draw_menu_background();
    reset_menu(main_menu, &main_menu_state, main_menu_state.cursor_index);
    draw_menu(back_buffer, main_menu, &main_menu_state, 40, 270);
    present_frame(back_buffer);
    static int started = 0;
    if (!started)
      note_start_moment("first_frame");
    if (fade_pending) {
      fade_palette_in(menu_palette, 8);
      fade_pending = 0;
    }
    if (!started)
      note_start_moment("faded_in");
    started = 1;
    int code = handle_menu(main_menu, &main_menu_state, &player_controls, back_buffer,
                           draw_menu_background, 40, 270);
    if (code == MC_START || code == MC_INSTRUCTIONS || code == MC_LOAD_REPLAY || code == MC_EXIT ||
        code == MC_DAILY)
      state_line("screen leave=title");
    switch (code) {
    case MC_START:
      game_log(" new game selected");
      play_games(1, 0);
      main_menu_state.cursor_index = main_menu_item(MC_START);
      fade_pending = 1;
      break;
    case MC_DAILY:
      daily_climb();
      main_menu_state.cursor_index = main_menu_item(MC_DAILY);
      fade_pending = 1;
      break;
    case MC_INSTRUCTIONS:
      game_log(" instructions selected");
      fade_palette_out(8);
      show_instructions();
      main_menu_state.cursor_index = main_menu_item(MC_INSTRUCTIONS);
      fade_pending = 1;
      break;
    case MC_LOAD_REPLAY: {
      game_log(" load replay selected");
      REPLAY *chosen = replay_browser(&player_controls, replay_folder);
      main_menu_state.cursor_index = main_menu_item(MC_LOAD_REPLAY);
      if (!chosen)
        state_line("screen enter=title");
      if (chosen && replay_browser_race) {
        race_replay(chosen);
        fade_pending = 1;
      } else if (chosen) {
        if (current_replay)
          destroy_replay(current_replay);
        current_replay = chosen;
        fade_palette_out(8);
        if (sound_set.bg_meny)
          stop_sample(sound_set.bg_meny);
        watch_replay(nullptr);
        fade_palette_out(8);
        start_menu_music();
        fade_pending = 1;
      }
      break;
    }
    case MC_EXIT:
      return;
    default:
      break;
    }
  }
}

// Without a system driver nothing of Allegro may be called (not even to find the program's
// folder or to show a message box), so the one way to say why is a line on stderr.
static void report_no_display(void)
{
  const char *display = getenv("DISPLAY");
  if (display && *display)
    fprintf(stderr, "vantrel: cannot open the X11 display \"%s\"; Vantrel needs an X11 display "
                    "(or Xwayland) to open its window\n", display);
  else
    fprintf(stderr, "vantrel: no X11 display (DISPLAY is not set); Vantrel needs an X11 display "
                    "(or Xwayland) to open its window\n");
}

// ---- The X server going away ----

void save_what_can_be_saved(void)
{
  // A game whose player has fallen out is finished: its replay is what the end of the game
  // would have saved as the last game. One still being played is not.
  if (live_game.recording && live_game.log && live_game.play_state.keep_playing &&
      live_game.player.death_counter != 0) {
    if (save_recorded_game(&live_game, LAST_GAME_PATH, fun_mode ? "FUNMODE" : "Dorvik"))
      game_log(" saved %s", LAST_GAME_PATH);
  }
  // As at shutdown: only after a complete start-up.
  if (init_complete == 1)
    save_config();
}

// Xlib calls this when the connection to the X server is lost (a log-out, a crashed
// Xwayland), on whichever thread noticed, and would exit without a word once it returns.
// Nothing here touches X again. What the player would lose is saved, one line goes to
// standard error, and the process ends at once: Allegro's own exit handler talks to the
// server and can hang there, so it is not run.
static int on_display_lost(Display *)
{
  static std::atomic<int> entered(0);
  if (entered.exchange(1)) {
    // A second thread that noticed waits for the first to end the process.
    for (;;)
      pause();
  }
  game_log("\n*** the X server went away");
  save_what_can_be_saved();
  game_log("Done...");
  fprintf(stderr, "vantrel: lost the connection to the X server; %s, exiting\n",
          init_complete == 1 ? "options and highscores saved" : "nothing to save");
  _exit(1);
}

static void print_help(void)
{
  printf("Usage: vantrel [REPLAY.kvl]\n"
         "Vantrel %s, an arcade climbing game: run, jump from floor to floor and climb\n"
         "the endless shaft before the view scrolls you out.\n"
         "\n"
         "  REPLAY.kvl    watch this replay first, then go on to the main menu\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "Keys: Left/Right run, Space jump, P pause, Esc leave, F1 screenshot.\n"
         "The window scale is set in vantrel.ini ([vantrel] scale = auto, fit, 1, 2, 3 or 4),\n"
         "beside the game, or in $XDG_CONFIG_HOME/vantrel/ when it is installed; fit shows\n"
         "the largest 4:3 picture that fits the desktop.\n",
         VANTREL_VERSION);
}

void on_close_button(void)
{
  window_close_requested = -1;
  state_line("window close");
}

// Leaves the program from wherever it waits, the way Exit does minus the credits: the
// configuration is saved and everything released.
static void leave_through_close_button(void)
{
  game_log("\nWindow closed");
  if (sound_set.bg_meny)
    stop_sample(sound_set.bg_meny);
  online_stop(ONLINE_EXIT_WAIT_MS);
  uninit_game();
  game_log("\nDone...");
  exit(0);
}

// Leaves the program when no screen mode can be set any more: what the player changed since
// the last save is kept and everything is released in order, as Exit does, and once the
// screen is gone a message says why.
static void leave_without_screen(void)
{
  if (sound_set.bg_meny)
    stop_sample(sound_set.bg_meny);
  online_stop(ONLINE_EXIT_WAIT_MS);
  uninit_game_saying("Failed to set graphics mode.");
  game_log("\nDone...");
  exit(1);
}

// Allegro's alert and file selector close as with Esc when the program is to leave; the
// next wait for a tick then leaves.
static int close_button_escapes_dialog(void)
{
  return close_pending();
}

// With VANTREL_FRAME_CHECK set, every frame of the title's menus is drawn again whole
// (title, menu and the window's scaling) after it was presented, and the state channel
// hears "frame n=N same=yes|no sent=PIXELS drawn=parts|whole": whether the back buffer and
// the window held that picture, the pixels sent to the window so far, and whether the frame
// was drawn and sent in the parts that changed. Only the tests set it.
static int frame_check = 0;
static BITMAP *check_picture = nullptr;

static void check_menu_frame(int in_parts)
{
  static int checked = -1;
  if (checked == title_frame || !menu_shown || !game_screen_is_open())
    return;
  checked = title_frame;
  if (!check_picture)
    check_picture = create_bitmap_ex(8, 640, 480);
  if (!check_picture || !draw_title_whole(check_picture))
    return;
  draw_menu(check_picture, menu_shown, &main_menu_state, 40, 270);
  int same = window_shows(check_picture);
  for (int y = 0; y < 480 && same; y++)
    same = memcmp(check_picture->line[y], back_buffer->line[y], 640) == 0;
  state_line("frame n=%d same=%s sent=%ld drawn=%s", title_frame, same ? "yes" : "no",
             window_pixels_sent, in_parts ? "parts" : "whole");
}

// Runs at the start of every wait for the next tick.
static void while_waiting(void)
{
  // A frame presented with its changes alone is on the window already.
  int in_parts = frame_shown;
  if (frame_shown)
    frame_shown = 0;
  else
    show_game_screen();
  if (frame_check)
    check_menu_frame(in_parts);
  if (frame_stats_path)
    time_frame();
  online_pump();
  if (screen_mode_lost)
    leave_without_screen();
  if (close_pending())
    leave_through_close_button();
}

int vantrel_main(int argc, char **argv)
{
  // Answered before Allegro starts, so that they work without a display too.
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    print_help();
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("vantrel %s\n", VANTREL_VERSION);
    return 0;
  }
  if (allegro_init() != 0) {
    report_no_display();
    return 1;
  }
  XSetIOErrorHandler(on_display_lost);
  menu_stats_path = getenv("VANTREL_MENU_STATS");
  frame_stats_path = getenv("VANTREL_FRAME_STATS");
  start_stats_path = getenv("VANTREL_START_STATS");
  frame_check = getenv("VANTREL_FRAME_CHECK") != nullptr;
  const char *whole = getenv("VANTREL_WHOLE_FRAMES");
  whole_frames_only = whole && strcmp(whole, "1") == 0;
  // Room for any path, so that one too long for the game is refused by name, not cut.
  // Allegro's answer is only the fallback where /proc cannot tell.
  char program[4096];
  if (!read_program_path(program, sizeof program))
    get_executable_name(program, sizeof program);
  // Before the log exists, a failure can only be said on standard error.
  if (!choose_folders(program, getenv("XDG_DATA_HOME"), getenv("XDG_CONFIG_HOME"), getenv("HOME"))) {
    fprintf(stderr, "vantrel: %s\n", folder_problem);
    return 1;
  }
  if (installed_copy && !prepare_user_folder()) {
    allegro_message("Cannot create the folder %s for the log, options and replays.", user_folder);
    return 1;
  }
  if (chdir(user_folder) != 0) {
    fprintf(stderr, "vantrel: cannot work in %s: %s\n", user_folder, strerror(errno));
    return 1;
  }
  create_log();
  open_state_channel();
  game_log("Game started with the following commands:");
  for (int i = 0; i < argc; i++)
    game_log("   %s", argv[i]);
  game_log("Working directory is:\n   %s", user_folder);
  if (installed_copy)
    game_log("Game data is read from:\n   %s", content_folder);
  tick_wait_hook = while_waiting;
  progress_shown = show_game_screen;
  close_button_escapes = close_button_escapes_dialog;

  if (!init_game(argc, argv)) {
    if (!error_reported) {
      game_log("* Failed to initialize the game *");
      allegro_message("Failed to initialize the game.");
    }
    game_log("Cleaning up Allegro");
    uninit_game();
    game_log("Done...");
    return 1;
  }

  online_start(settings_path);
  setup_online_option();
  set_palette(black_palette);
  game_log("Initiating scroller");
  init_scroller(&greeting_scroller, data_font(ITEM_FONT_TITLE), greeting_text, 640, 30, SCROLLER_HORIZONTAL);
  main_menu_state.font = data_font(ITEM_FONT_LARGE);
  main_menu_state.cursor = data_bitmap(ITEM_CURSOR);
  main_menu_state.data = main_data;
  main_menu_state.cursor_index = 0;
  game_log("Initiating menu controls");
  init_controls(&main_menu_state.menu_controls);
  init_controls(&menu_controls);
  game_log("Resetting menu");
  reset_menu(main_menu, &main_menu_state, 0);

  if (current_replay)
    watch_replay(nullptr);

  start_menu_music();

  game_log("\nMAIN MENU LOOP");
  main_menu_loop();
  online_stop(ONLINE_EXIT_WAIT_MS);

  fade_palette_out(16);
  game_log("\nShowing credits");
  show_credits();
  if (sound_set.bg_meny)
    stop_sample(sound_set.bg_meny);
  uninit_game();
  game_log("\nDone...");
  return 0;
}
