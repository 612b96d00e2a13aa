// What the benchmarks that run the real game share: a file's text, the CPU seconds a process
// has used, a shell command, and starting the game up to its main menu.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

inline std::string slurp(const std::string &path)
{
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// User plus system time of pid from /proc, in seconds; -1 when it cannot be read.
inline double cpu_seconds(pid_t pid)
{
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14)
      utime = std::stoul(field);
    if (i == 15)
      stime = std::stoul(field);
  }
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

inline int sh(const std::string &cmd)
{
  return system(cmd.c_str());
}

// Starts the game copied into dir with stats_variable naming the file it writes its frame
// statistics to (its standard error silenced), and waits up to a minute for its main menu.
// Returns its process id, or -1 (the game killed) when the menu never came.
inline pid_t start_game_to_menu(const std::string &dir, const char *stats_variable,
                                const std::string &stats)
{
  pid_t game = fork();
  if (game == 0) {
    setenv(stats_variable, stats.c_str(), 1);
    FILE *quiet = freopen("/dev/null", "w", stderr);
    (void)quiet;
    std::string prog = dir + "/vantrel";
    execl(prog.c_str(), prog.c_str(), (char *)nullptr);
    _exit(127);
  }
  for (int i = 0; i < 600; i++) {
    if (slurp(dir + "/log.txt").find("MAIN MENU LOOP") != std::string::npos)
      return game;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fprintf(stderr, "the game did not reach the main menu\n");
  kill(game, SIGKILL);
  return -1;
}
