// The clip worker at its default budget (one core, nice 19): the top runs of a SQLite
// database rendered by vantrel-replay render to MP4, WebM and a poster, as the server does.
// Prints clips per CPU-minute of the renders and per minute of wall time, beside the
// length of play each clip holds.
//
//   bench_server_clips [--runs N] [--cores N]
#include "server/clip_worker.h"
#include "server/verify.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <unistd.h>

using namespace vantrel_server;

int main(int argc, char **argv)
{
  int runs = 6, cores = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--runs")
      runs = std::max(1, std::min(30, atoi(argv[i + 1])));
    else if (a == "--cores")
      cores = std::max(1, std::min(64, atoi(argv[i + 1])));
  }
  if (!start_headless_rules())
    return 1;
  std::string dir = make_scratch_dir("bench-clips");
  auto storage = open_sqlite_storage(dir + "/scores.db", 0);
  int64_t now = (int64_t)time(nullptr) * 1000;
  std::string replay = fixture_replay();
  for (int i = 0; i < runs; i++) {
    std::string name = "Climber " + std::to_string(i);
    int64_t p = *storage->add_player(name, "climber " + std::to_string(i), std::string(64, '0'), now);
    NewRun r;
    r.player_id = p;
    r.challenge_id = storage->add_challenge(p, FIXTURE_SEED, now);
    r.score = 1000 + i, r.floor = 17, r.combo = 4, r.passes = FIXTURE_PASSES;
    r.replay_hash = "clip-" + std::to_string(i);
    r.replay = replay;
    r.submitted_ms = now - 1000 + i;
    storage->add_run(r);
  }
  ClipOptions o;
  o.folder = dir + "/clips";
  o.renderer = find_clip_renderer(std::string(VANTREL_RUN_DIR) + "/vantrel-replay");
  o.server_name = "Bench";
  o.cores = cores;
  o.check_ms = 100;
  ClipWorker worker(*storage, o, [] {
    return (int64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
  });
  auto t0 = std::chrono::steady_clock::now();
  worker.start();
  while (worker.rendered() < runs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(20)) {
      fprintf(stderr, "only %lld of %d clips in 20 minutes\n", (long long)worker.rendered(), runs);
      return 1;
    }
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = worker.cpu_seconds();
  double play = FIXTURE_PASSES / 50.0 + 4;  // the play with its title and end cards
  printf("clip worker, %d core(s) at nice 19: %d clips (MP4 + WebM + poster, at most %.1f s each) in "
         "%.1f s wall, %.1f CPU s: %.1f clips per CPU-minute, %.1f per minute; %.2f CPU s per "
         "second of clip (anchor: 1.0 is real time on one core)\n",
         cores, runs, play, wall, cpu, runs / (cpu / 60), runs / (wall / 60),
         cpu / (runs * play));
  fflush(stdout);
  end_program_scratch_dirs(false);  // _exit skips what exit would run
  _exit(0);
}
