// `vantrel-replay verify -j N` over a folder of 2,000 replays, on 1, 2, 4 and all cores:
// replays and passes verified per second, each beside the one-core figure of the same run
// (the anchor) and the goal of 0.8 x N times it. The replays are three-minute games
// recorded here on 2,000 seeds: the player stands for most of three minutes (the view
// waits for the first climb) and then the reckless climber plays until it falls. Each
// figure is the best of three runs of the tool.
#include "../tests/replay/climber.h"
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

// Records the folder; the passes its games take to verify.
static long long record_folder(const std::string &folder, int count,
                               std::vector<std::string> *paths)
{
  static GAME game;
  long long passes = 0;
  for (int i = 0; (int)paths->size() < count && i < 4 * count; i++) {
    REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
    if (!log)
      abort();
    init_game(&game);
    game.rules_decoration = 0;
    new_recorded_game(&game, log, 3000 + i, i % 2 ? -1 : 0);
    start_play_rules(&game);
    CLIMBER bot;
    climber_start(&bot, i);
    int pass = 0;
    const int idle = 8500 + i % 500;
    for (; game.play_state.keep_playing && pass < 200000; pass++)
      play_pass(&game, pass < idle ? 0 : climber_keys(&bot, &game));
    char name[64];
    snprintf(name, sizeof name, "/game_%04d.kvl", i);
    if (!game.play_state.keep_playing && save_recorded_game(&game, (folder + name).c_str(), "Bench")) {
      paths->push_back(folder + name);
      passes += pass + 2;
    }
    destroy_replay(log);
  }
  return passes;
}

// Seconds one run of the tool takes, or -1 when it fails.
static double run_tool(const std::string &tool, int jobs, const std::vector<std::string> &paths)
{
  std::string j = std::to_string(jobs);
  std::vector<char *> argv = {(char *)tool.c_str(), (char *)"verify", (char *)"-j",
                              (char *)j.c_str()};
  for (const std::string &p : paths)
    argv.push_back((char *)p.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int err = posix_spawn(&pid, tool.c_str(), &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (err)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

int main()
{
  reset_options(&game_options);
  char dir[] = "/tmp/vantrel-verify-jobs-XXXXXX";
  if (!mkdtemp(dir))
    return 2;
  std::string folder = dir;
  std::vector<std::string> paths;
  long long passes = record_folder(folder, 2000, &paths);
  printf("folder: %zu replays, %.1f M passes in all\n", paths.size(), passes / 1e6);
  double load[1] = {0};
  if (getloadavg(load, 1) == 1)
    printf("load average before: %.1f on %u cores (other programs take cores from the "
           "figures)\n", load[0], std::thread::hardware_concurrency());
  std::string tool = std::string(VANTREL_RUN_DIR) + "/vantrel-replay";
  int cores = (int)std::thread::hardware_concurrency();
  std::vector<int> counts = {1, 2, 4};
  if (cores > 4)
    counts.push_back(cores);
  double one = 0;
  int status = 0;
  for (int n : counts) {
    if (n > cores)
      continue;
    double best = -1;
    for (int round = 0; round < 3; round++) {
      double s = run_tool(tool, n, paths);
      if (s > 0 && (best < 0 || s < best))
        best = s;
    }
    if (best < 0) {
      printf("-j %d: the tool failed\n", n);
      status = 1;
      continue;
    }
    double rate = paths.size() / best;
    if (n == 1)
      one = rate;
    printf("verify -j %-2d: %7.0f replays/s, %6.1f M passes/s; %5.2f x the one-core %0.f/s "
           "(goal %.1f x)%s\n",
           n, rate, passes / best / 1e6, rate / one, one, 0.8 * n,
           rate / one >= 0.8 * n ? "" : "  BELOW THE GOAL");
  }
  for (const std::string &p : paths)
    remove(p.c_str());
  rmdir(folder.c_str());
  return status;
}
