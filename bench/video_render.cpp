// How fast `vantrel-replay render` makes clips, as a multiple of real time (seconds of game
// per second of rendering), for a 3-minute and a 10-minute replay at scale 1 and 2, as MP4
// and GIF; and its memory while it runs (resident size at each quarter and the peak), which
// must stay flat however long the replay; the CPU time of all its threads beside the wall
// time shows how much of the machine a render keeps busy. Goals: MP4 at scale 1 at least 8x
// real time, at scale 2 at least 3x, on a 2-core machine (on a bigger one, run it under
// `taskset -c` with two quiet cores).
//
// The replays: the planner's long climb (tests/replay/data/long_climb_4.kvl, 8.7 minutes)
// cut at 3 minutes with --to, and the same climb after 80 more seconds of standing still at
// the start (the first log entry held longer), which plays the same game 10 minutes long.
#include "process_stats.h"
#include "replay/replay.h"
#include "game/game.h"

#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

static const std::string tool = std::string(VANTREL_RUN_DIR) + "/vantrel-replay";

static long resident_kb(pid_t pid)
{
  std::istringstream in(slurp("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmRSS:") == 0)
      return atol(line.c_str() + 6);
  return -1;
}

struct RESULT {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system, every thread
  long peak_kb = 0;
  std::vector<long> samples;  // resident size every 0.25 s
  int code = -1;
};

static RESULT render(const std::vector<std::string> &args)
{
  RESULT r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    argv.push_back((char *)tool.c_str());
    for (const std::string &a : args)
      argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage use;
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &use);
    if (done == pid)
      break;
    long kb = resident_kb(pid);
    // Nothing to read once the process is on its way out.
    if (kb > 0)
      r.samples.push_back(kb);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = use.ru_maxrss;
  r.cpu_seconds = use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + use.ru_stime.tv_sec +
                  use.ru_stime.tv_usec / 1e6;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

static std::string output_of(const std::string &command)
{
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

// The long climb with `extra` more passes of standing still at the start.
static std::string lengthened(const std::string &from, const std::string &to, int extra)
{
  REPLAY *r = load_replay(from.c_str());
  if (!r)
    return "";
  r->entries[0].run += extra;
  int ok = save_replay(to.c_str(), r, r->count, 0) == 0;
  destroy_replay(r);
  return ok ? to : "";
}

int main(int argc, char **argv)
{
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 2;
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  std::string climb = std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl";
  std::string ten = lengthened(climb, dir + "/ten_minutes.kvl", 4000);
  std::string check = output_of(tool + " verify '" + ten + "'");
  printf("%s", check.c_str());
  if (check.find(": match") == std::string::npos)
    return 1;

  struct CASE {
    const char *name;
    std::string replay;
    double game_seconds;
    const char *to;
  } replays[] = {
    {"3 minutes", climb, 180.0, "180"},
    {"10 minutes", ten, (26230 + 4000) / 50.0, nullptr},
  };
  printf("%-10s %-4s %5s %8s %8s %8s %9s  %s\n", "replay", "fmt", "scale", "render s", "x real",
         "CPU s", "peak MB", "resident MB at each quarter");
  for (const CASE &c : replays) {
    for (const char *format : {"mp4", "gif"}) {
      for (int scale : {1, 2}) {
        std::string out = dir + "/bench." + format;
        std::vector<std::string> args = {"render", c.replay, "-o", out, "--quiet",
                                         "--character", "dorvik", "--scale",
                                         std::to_string(scale)};
        if (c.to) {
          args.push_back("--to");
          args.push_back(c.to);
        }
        RESULT r = render(args);
        std::string quarters;
        for (int q = 1; q <= 4 && !r.samples.empty(); q++) {
          size_t at = std::min(r.samples.size() - 1, r.samples.size() * q / 4);
          char text[32];
          snprintf(text, sizeof text, " %.0f", r.samples[at] / 1024.0);
          quarters += text;
        }
        printf("%-10s %-4s %5d %8.1f %8.2f %8.1f %9.1f %s%s\n", c.name, format, scale, r.seconds,
               c.game_seconds / r.seconds, r.cpu_seconds, r.peak_kb / 1024.0, quarters.c_str(),
               r.code == 0 ? "" : "  FAILED");
        fflush(stdout);
        remove(out.c_str());
      }
    }
  }
  remove(ten.c_str());
  return 0;
}
