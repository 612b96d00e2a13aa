// How long `vantrel-replay` takes to start and answer, beside bare programs (/bin/true, and
// our own that do nothing in C and in C++): info, verify and simulate on a short replay,
// a client command that fails at once (tables from a server that is not there) beside a C
// program that only starts libcurl, which such a command opens, and --help; and the
// renderer, which alone loads the video encoders' libraries. Median of 200 runs each; the
// goal is 5 ms for every command but render.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char **environ;

static double median_ms(const std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back((char *)a.c_str());
  argv.push_back(nullptr);
  std::vector<double> times;
  for (int i = 0; i < 200; i++) {
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0)
      return -1;
    int status;
    waitpid(pid, &status, 0);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    posix_spawn_file_actions_destroy(&quiet);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int main()
{
  const std::string run = VANTREL_RUN_DIR, tool = run + "/vantrel-replay";
  const std::string replay = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/held_jump_42.kvl";
  const std::string bench = VANTREL_BENCH_DIR;
  double bare = median_ms({"/bin/true"});
  printf("bare program (/bin/true): %.2f ms\n", bare);
  printf("bare C program:           %.2f ms\n", median_ms({bench + "/bench_bare_c"}));
  printf("bare C++ program:         %.2f ms\n", median_ms({bench + "/bench_bare_cpp"}));
  printf("C program starting libcurl: %.2f ms\n", median_ms({bench + "/bench_curl_start"}));
  const struct {
    const char *what;
    std::vector<std::string> args;
    bool light;
  } cases[] = {
    {"--help", {tool, "--help"}, true},
    {"info", {tool, "info", replay}, true},
    {"verify", {tool, "verify", replay}, true},
    {"simulate", {tool, "simulate", replay}, true},
    {"tables (no server)", {tool, "tables", "--server", "http://127.0.0.1:9"}, true},
    {"renderer's start (usage)", {run + "/vantrel-replay-render"}, false},
  };
  int status = 0;
  double load[1] = {0};
  getloadavg(load, 1);
  printf("load average %.1f\n", load[0]);
  for (const auto &c : cases) {
    double ms = median_ms(c.args);
    bool good = !c.light || ms <= 5.0;
    printf("%-26s %6.2f ms, %5.2f ms above the bare program%s\n", c.what, ms, ms - bare,
           c.light ? (good ? " (goal 5 ms)" : " (goal 5 ms)  ABOVE THE GOAL") : "");
    status |= good ? 0 : 1;
  }
  return status;
}
