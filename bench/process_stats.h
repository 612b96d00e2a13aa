// What the benchmarks that run the real game read about its process: a file's text, the
// CPU seconds a process has used, and a shell command.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/types.h>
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
