// Idle cost of the main menu: starts the real game in a copy of the run folder under X
// (its own Xvfb when $DISPLAY is unset), lets it sit in the main menu, and prints the
// process's CPU use as a share of one core and the frames it drew per second.
// Goal: 50 frames per second at no more than 15 % of one core; with a second argument N
// the window is shown at scale N (goal at 2x: at most 5 % of one core). A third argument
// names another run folder, to measure another build of the game the same way.
#include "process_stats.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

int main(int argc, char **argv)
{
  double seconds = argc > 1 ? atof(argv[1]) : 10.0;
  pid_t xvfb = -1;
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    xvfb = fork();
    if (xvfb == 0) {
      execlp("Xvfb", "Xvfb", ":57", "-screen", "0", "2048x1536x24", "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    setenv("DISPLAY", ":57", 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string run = argc > 3 ? argv[3] : VANTREL_RUN_DIR;
  sh("cp -r '" + run + "/.' '" + dir + "/' && rm -f '" + dir + "/vantrel.cfg' '" + dir + "/log.txt'");
  if (argc > 2)
    sh("printf '[vantrel]\\nscale = %s\\n' '" + std::string(argv[2]) + "' > '" + dir + "/vantrel.ini'");
  std::string stats = dir + "/menu-stats.txt";
  pid_t game = start_game_to_menu(dir, "VANTREL_MENU_STATS", stats);
  if (game < 0)
    return 1;
  std::this_thread::sleep_for(std::chrono::seconds(2)); // let the fade-in finish
  std::string before = slurp(stats);
  double cpu0 = cpu_seconds(game);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000)));
  double cpu1 = cpu_seconds(game);
  auto t1 = std::chrono::steady_clock::now();
  std::string after = slurp(stats);
  double wall = std::chrono::duration<double>(t1 - t0).count();
  long frames0 = atol(before.c_str()), frames1 = atol(after.c_str());
  printf("scale %s: ", argc > 2 ? argv[2] : "auto");
  printf("main menu idle over %.1f s: CPU %.1f %% of one core, %.1f frames per second\n", wall,
         100.0 * (cpu1 - cpu0) / wall, (double)(frames1 - frames0) / wall);
  kill(game, SIGKILL);
  waitpid(game, nullptr, 0);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  sh("rm -rf '" + dir + "'");
  return 0;
}
