// How fast the rules run headless: a recorded game of more than 30,000 passes (ten minutes
// of play) is loaded and played through the rules as verifying it does, with eye candy
// "None" and "Lots". Reports passes per second; the goal is a million with "None".
#include "../tests/replay/climber.h"
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

static std::string game_path;
static int recorded_passes = 0;

// Records the game once: ten minutes of running and hopping between the two lowest floors
// (slow jumps only, so the view does not start to scroll), then the climber's full game until it falls.
static void record_long_game(void)
{
  char dir[] = "/tmp/vantrel-bench-XXXXXX";
  if (!mkdtemp(dir))
    abort();
  game_path = std::string(dir) + "/long.kvl";
  static GAME game;
  init_game(&game);
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  new_recorded_game(&game, log, 20240, -1);
  start_play_rules(&game);
  const PLAYER *p = &game.player;
  CLIMBER bot;
  climber_start(&bot, 1);
  int pass = 0;
  while (game.play_state.keep_playing) {
    int bits = climber_keys(&bot, &game);
    double speed = p->vx < 0 ? -p->vx : p->vx;
    if (pass < 30000 && (p->floor >= 1 || speed > 3.0))
      bits &= ~CTRL_JUMP;
    play_pass(&game, bits);
    pass++;
  }
  recorded_passes = pass;
  if (!save_recorded_game(&game, game_path.c_str(), "Bench"))
    abort();
  destroy_replay(log);
}

static void BM_VerifyRecordedGame(benchmark::State &state)
{
  game_options.eye_candy = (int)state.range(0);
  GAME_OUTCOME out = {};
  long long passes = 0;
  static GAME game;
  for (auto _ : state) {
    REPLAY *r = load_replay(game_path.c_str());
    if (!r) {
      state.SkipWithError("the recorded game does not load");
      return;
    }
    init_game(&game);
    simulate_replay(&game, r, &out, 0, 0);
    destroy_replay(r);
    passes += out.passes;
  }
  if (!out.finished)
    state.SkipWithError("the replay did not end as recorded");
  state.counters["passes"] = out.passes;
  state.counters["floor"] = out.floor;
  state.counters["passes_per_second"] =
      benchmark::Counter((double)passes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyRecordedGame)
    ->Arg(EYE_CANDY_NONE)
    ->Arg(EYE_CANDY_LOTS)
    ->ArgNames({"eye_candy"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 2;
  reset_options(&game_options);
  record_long_game();
  printf("recorded game: %d passes\n", recorded_passes);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  remove(game_path.c_str());
  return 0;
}
