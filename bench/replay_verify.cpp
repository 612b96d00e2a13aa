// How fast replays are verified, as `vantrel-replay verify` decides them (the rules without
// decoration): the planner's long high-combo climb, played from its file; and a folder of
// 1,000 replays of many lengths, each loaded and decided. Reports passes per second (goal:
// 2,000,000 on the long climb) and replays per second.
//
// The long climb (seed 4, through all five hurry-ups to floor 2,054) takes the planner
// minutes to find, so it is kept with the tests' replays (tests/replay/data). When it is
// missing or no longer plays to its result (the rules changed), it is recorded again into a
// scratch folder; `bench_replay_verify --record-long-climb FILE` writes a new one.
#include "base/base.h"
#include "game/game.h"
#include "planner.h"
#include "replay/replay.h"
#include "../tests/replay/climber.h"
#include "ui/ui.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

static std::string folder;
static std::string long_game;
static std::vector<std::string> many;

// Decides one replay file; -1 when it plays to its recorded result.
static int verify_file(const std::string &path, GAME_OUTCOME *out)
{
  REPLAY *r = load_replay(path.c_str());
  if (!r)
    return 0;
  bool same = verify_replay(r, out);
  destroy_replay(r);
  return same ? -1 : 0;
}

static void BM_VerifyLongClimb(benchmark::State &state)
{
  GAME_OUTCOME out = {};
  long long passes = 0;
  for (auto _ : state) {
    if (!verify_file(long_game, &out)) {
      state.SkipWithError("the long climb does not verify");
      return;
    }
    passes += out.passes;
  }
  state.counters["passes"] = out.passes;
  state.counters["floor"] = out.floor;
  state.counters["combo"] = out.combo;
  state.counters["passes_per_second"] =
      benchmark::Counter((double)passes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyLongClimb)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_VerifyFolderOf1000(benchmark::State &state)
{
  long long passes = 0, files = 0;
  for (auto _ : state) {
    for (const std::string &path : many) {
      GAME_OUTCOME out = {};
      if (!verify_file(path, &out)) {
        state.SkipWithError(("does not verify: " + path).c_str());
        return;
      }
      passes += out.passes;
      files++;
    }
  }
  state.counters["replays_per_second"] = benchmark::Counter((double)files, benchmark::Counter::kIsRate);
  state.counters["passes_per_second"] = benchmark::Counter((double)passes, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyFolderOf1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder: ten of the planner's climbs stopped at floors 50 to 150 and the reckless
// climber's short games, 1,000 files in all.
// The game the folder's replays are recorded in, without decoration.
static GAME game;
static REPLAY *log_of(void)
{
  static REPLAY *log = nullptr;
  destroy_replay(log);
  log = create_replay(REPLAY_RECORD_ENTRIES);
  if (!log)
    abort();
  return log;
}

static void record_long_climb(const std::string &path)
{
  init_game(&game);
  game.rules_decoration = 0;
  int passes = record_planned_climb(&game, log_of(), 4, 2100);
  if (!save_recorded_game(&game, path.c_str(), "Planner"))
    abort();
  printf("long climb recorded: floor %d, best combo %d, score %d, %d passes\n",
         game.player.floor, game.player.best_combo, current_score(&game), passes);
}

static void make_folder(void)
{
  char dir[] = "/tmp/vantrel-verify-bench-XXXXXX";
  if (!mkdtemp(dir))
    abort();
  folder = dir;
  GAME_OUTCOME out = {};
  long_game = VANTREL_LONG_CLIMB;
  if (!verify_file(long_game, &out)) {
    printf("%s is missing or does not verify: recording it again (minutes)\n", VANTREL_LONG_CLIMB);
    long_game = folder + "/long_climb.kvl";
    record_long_climb(long_game);
    verify_file(long_game, &out);
  }
  printf("long climb: floor %d, best combo %d, score %d, %d passes\n", out.floor, out.combo,
         out.score, out.passes);

  for (int i = 0; i < 1000; i++) {
    char name[64];
    snprintf(name, sizeof name, "/game_%04d.kvl", i);
    std::string path = folder + name;
    init_game(&game);
    game.rules_decoration = 0;
    if (i % 100 == 0) {
      record_planned_climb(&game, log_of(), 1000 + i, 50 + i / 10);
    } else {
      new_recorded_game(&game, log_of(), 1000 + i, i % 2 ? -1 : 0);
      start_play_rules(&game);
      CLIMBER bot;
      climber_start(&bot, i);
      for (int pass = 0; game.play_state.keep_playing && pass < 200000; pass++)
        play_pass(&game, climber_keys(&bot, &game));
    }
    if (!game.play_state.keep_playing && save_recorded_game(&game, path.c_str(), "Bench"))
      many.push_back(path);
  }
  printf("folder: %zu replays\n", many.size());
}

int main(int argc, char **argv)
{
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 2;
  reset_options(&game_options);
  init_controls(&player_controls);
  if (argc == 3 && strcmp(argv[1], "--record-long-climb") == 0) {
    record_long_climb(argv[2]);
    return 0;
  }
  make_folder();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string &path : many)
    remove(path.c_str());
  if (long_game != VANTREL_LONG_CLIMB)
    remove(long_game.c_str());
  rmdir(folder.c_str());
  return 0;
}
