// Loading replays far bigger than they look: files whose log is all zero entries (which add
// nothing to the checksum) and all a hole on disk. The longest log a game can make loads;
// a longer one, up to the 2 GiB and 10 GiB files a forger can make from a few kilobytes, is
// refused from its header. Reports, per file, the time load_replay takes and the peak
// resident memory of a process that does nothing else (each load runs in a child of its
// own), which is what a player's game pays when the browser selects the file.
#include "base/base.h"
#include "replay/replay.h"

#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

static std::string folder;

static void put_le32(unsigned char *p, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    p[i] = (unsigned char)(v >> (8 * i));
}

// A header for count zero entries, with the checksum such a file really has, then a hole
// for the log: a few kilobytes on disk.
static std::string sparse_replay(const char *name, long long count)
{
  std::string path = folder + "/" + name;
  REPLAY *r = create_replay(0);
  memset(r->name, 0, sizeof r->name);
  memset(r->date, 0, sizeof r->date);
  unsigned char h[REPLAY_HEADER_BYTES] = {};
  memcpy(h, "KVL130", 6);
  put_le32(h + 6, (uint32_t)count);
  put_le32(h + 94, (uint32_t)replay_checksum(r));
  destroy_replay(r);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(h, 1, sizeof h, f) != sizeof h || fclose(f) != 0 ||
      truncate(path.c_str(), REPLAY_HEADER_BYTES + count * REPLAY_ENTRY_BYTES) != 0)
    abort();
  return path;
}

struct LOAD_RUN {
  double seconds;  // wall time of load_replay
  double cpu;      // CPU seconds of the child, whatever else the machine is doing
  double peak_mb;
  int loaded;
};

static LOAD_RUN load_in_child(const std::string &path)
{
  int fds[2];
  if (pipe(fds) != 0)
    abort();
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    REPLAY *r = load_replay(path.c_str());
    clock_gettime(CLOCK_MONOTONIC, &b);
    double s = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    int loaded = r != 0;
    if (write(fds[1], &s, sizeof s) != (ssize_t)sizeof s ||
        write(fds[1], &loaded, sizeof loaded) != (ssize_t)sizeof loaded)
      _exit(3);
    _exit(0);
  }
  close(fds[1]);
  LOAD_RUN run = {0, 0, 0, 0};
  if (read(fds[0], &run.seconds, sizeof run.seconds) != (ssize_t)sizeof run.seconds ||
      read(fds[0], &run.loaded, sizeof run.loaded) != (ssize_t)sizeof run.loaded)
    run.loaded = -1;
  close(fds[0]);
  int status = 0;
  struct rusage ru;
  wait4(child, &status, 0, &ru);
  run.peak_mb = (double)ru.ru_maxrss / 1024.0;
  run.cpu = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return run;
}

static void BM_LoadSparseReplay(benchmark::State &state, const char *name, long long count)
{
  std::string path = sparse_replay(name, count);
  LOAD_RUN run = {0, 0, 0, 0};
  for (auto _ : state) {
    run = load_in_child(path);
    state.SetIterationTime(run.seconds);
  }
  state.counters["file_MB"] = (double)(REPLAY_HEADER_BYTES + count * REPLAY_ENTRY_BYTES) / 1e6;
  state.counters["peak_MB"] = run.peak_mb;
  state.counters["child_cpu_s"] = run.cpu;
  state.counters["loaded"] = run.loaded;
  unlink(path.c_str());
}

// The longest log a game can make, and just one entry more.
BENCHMARK_CAPTURE(BM_LoadSparseReplay, longest_game_log, "longest.kvl", (long long)REPLAY_MAX_ENTRIES)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadSparseReplay, one_entry_more, "longer.kvl", (long long)REPLAY_MAX_ENTRIES + 1)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// A 2 GiB file and the largest count a header can hold (10 GiB).
BENCHMARK_CAPTURE(BM_LoadSparseReplay, two_gib, "2g.kvl", (2147483647LL - REPLAY_HEADER_BYTES) / REPLAY_ENTRY_BYTES)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_LoadSparseReplay, ten_gib, "10g.kvl", 2147483647LL)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
  char dir[] = "/tmp/vantrel-sparse-bench-XXXXXX";
  if (!mkdtemp(dir))
    return 2;
  folder = dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rmdir(dir);
  return 0;
}
