// Cost of the menus: starts the real game in a copy of the run folder under X (its own
// Xvfb when $DISPLAY is unset), measures it idle in the main menu, then walks with real
// keys into the Game options menu, where the character's picture and palette are on
// screen every frame, and measures again. Prints the process's CPU use as a share of one
// core and the frames drawn per second for each.
// Goal: 50 frames per second at no more than 10 % of one core in either menu.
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

// Holds a key for 100 ms in the game's window: the menus read the key array once a tick.
static void press(const std::string &key)
{
  sh("W=$(xdotool search --name '^Vantrel v' 2>/dev/null | head -n 1); "
     "xdotool windowfocus --sync $W >/dev/null 2>&1; xdotool keydown " + key +
     " >/dev/null 2>&1; sleep 0.1; xdotool keyup " + key + " >/dev/null 2>&1; sleep 0.1");
}

static void measure(const char *what, pid_t game, const std::string &stats, double seconds)
{
  std::string before = slurp(stats);
  double cpu0 = cpu_seconds(game);
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000)));
  double cpu1 = cpu_seconds(game);
  auto t1 = std::chrono::steady_clock::now();
  std::string after = slurp(stats);
  double wall = std::chrono::duration<double>(t1 - t0).count();
  long frames0 = atol(before.c_str()), frames1 = atol(after.c_str());
  printf("%s over %.1f s: CPU %.1f %% of one core, %.1f frames per second\n", what, wall,
         100.0 * (cpu1 - cpu0) / wall, (double)(frames1 - frames0) / wall);
  fflush(stdout);
}

int main(int argc, char **argv)
{
  double seconds = argc > 1 ? atof(argv[1]) : 10.0;
  pid_t xvfb = -1;
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    xvfb = fork();
    if (xvfb == 0) {
      execlp("Xvfb", "Xvfb", ":58", "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    setenv("DISPLAY", ":58", 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string run = VANTREL_RUN_DIR;
  sh("cp -r '" + run + "/.' '" + dir + "/' && rm -f '" + dir + "/vantrel.cfg' '" + dir + "/log.txt'");
  std::string stats = dir + "/menu-stats.txt";
  pid_t game = start_game_to_menu(dir, "VANTREL_MENU_STATS", stats);
  if (game < 0)
    return 1;
  std::this_thread::sleep_for(std::chrono::seconds(2)); // let the fade-in finish
  measure("main menu", game, stats, seconds);
  // Options (fourth item), then Game Options (first).
  for (int i = 0; i < 3; i++)
    press("Down");
  press("Return");
  press("Return");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  measure("game options menu", game, stats, seconds);
  kill(game, SIGKILL);
  waitpid(game, nullptr, 0);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  sh("rm -rf '" + dir + "'");
  return 0;
}
