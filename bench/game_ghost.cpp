// What a ghost costs a live game: one pass of the rules and one drawn frame of the play
// screen, the CPU time of each frame, without a ghost (the anchor) and with a recorded run
// climbing beside the game. At 50 frames a second the goal is the same CPU within 10 %.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "replay/climber.h"
#include "replay/replay.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

static double cpu_seconds(void)
{
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

enum { SEED = 2024, FRAMES = 4000, ROUNDS = 5 };

// A climber's game on SEED, saved where start_ghost can load it.
static std::string record_run(const std::string &path)
{
  GAME g;
  init_game(&g);
  g.rules_decoration = 0;
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  new_recorded_game(&g, log, SEED, 0);
  start_play_rules(&g);
  CLIMBER bot;
  climber_start(&bot, 0);
  for (int n = 0; g.play_state.keep_playing && n < 200000; n++)
    play_pass(&g, climber_keys(&bot, &g));
  save_recorded_game(&g, path.c_str(), "GHOST");
  destroy_replay(log);
  return path;
}

// FRAMES frames of a live game played by the climber (started over when it ends): its CPU
// time per frame in microseconds.
static double frames_cost(const char *ghost_path)
{
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  if (ghost_path && !start_ghost(&current_ghost, load_replay(ghost_path))) {
    fprintf(stderr, "the ghost's run does not play\n");
    exit(1);
  }
  CLIMBER bot;
  int frames = 0;
  double from = cpu_seconds();
  while (frames < FRAMES) {
    GAME &g = game;
    init_game(&g);
    new_recorded_game(&g, log, SEED, 0);
    start_play_rules(&g);
    climber_start(&bot, 3);
    if (ghost_path)
      restart_ghost(&current_ghost);
    for (; g.play_state.keep_playing && frames < FRAMES; frames++) {
      play_pass(&g, climber_keys(&bot, &g));
      step_ghost(&current_ghost);
      draw_play_frame(back_buffer, nullptr, &g);
    }
  }
  double cost = (cpu_seconds() - from) / FRAMES * 1e6;
  stop_ghost(&current_ghost);
  destroy_replay(log);
  return cost;
}

int main(void)
{
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  install_fake_play_screen();
  set_data_password();
  DATAFILE *real = load_datafile(VANTREL_RUN_DIR "/data/data.dat");
  clear_data_password();
  if (real && check_main_data(real) == nullptr)
    main_data = real;
  game_options.eye_candy = EYE_CANDY_LOTS;
  char dir[] = "/tmp/vantrel-bench-ghost-XXXXXX";
  if (!mkdtemp(dir))
    return 1;
  std::string run = record_run(std::string(dir) + "/ghost.kvl");

  // Alternating rounds, so a machine that slows down meanwhile weighs on both alike.
  std::vector<double> alone, beside;
  for (int r = 0; r < ROUNDS; r++) {
    alone.push_back(frames_cost(nullptr));
    beside.push_back(frames_cost(run.c_str()));
  }
  std::sort(alone.begin(), alone.end());
  std::sort(beside.begin(), beside.end());
  double a = alone[ROUNDS / 2], b = beside[ROUNDS / 2];
  printf("data file: %s\n", main_data == real ? "the real one" : "the test stand-ins");
  printf("one pass and one drawn frame, median of %d rounds of %d frames:\n", ROUNDS, FRAMES);
  printf("  without a ghost (anchor): %7.1f us of CPU a frame = %5.2f %% of a core at 50 fps\n",
         a, a * 50 / 1e4);
  printf("  with a ghost:             %7.1f us of CPU a frame = %5.2f %% of a core at 50 fps\n",
         b, b * 50 / 1e4);
  printf("  with / without: %.3f (goal: at most 1.10)\n", b / a);
  unlink(run.c_str());
  rmdir(dir);
  remove_fake_play_screen();
  return b / a <= 1.10 ? 0 : 1;
}
