// Start-up and idle cost of the game beside a bare Allegro program (bench_bare_window, built
// with this benchmark), both on the same X server in the same run: its own Xvfb when
// $DISPLAY is unset, else the given display.
//  - start-up: from exec to the first frame in the window and, for the game, to the end of
//    the main menu's fade-in; the median of several starts at 1x and at 2x.
//    Goal: the first frame within 3 times the bare program's.
//  - idle: the process's CPU use while nothing is pressed, as a share of one core, in the
//    main menu (the title with its highscore cycle behind it) and in the replay browser, at
//    1x and at 2x, and the frames each drew per second.
//    Goal: within 1.5 times the bare program's at the same scale, at 50 frames a second.
// Arguments: seconds of each idle measurement (10), starts per program and scale (7), and
// another run folder to measure another build of the game the same way.
#include "process_stats.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

static double monotonic_now(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static pid_t start(const std::string &program, const std::string &arg, const std::string &dir,
                   const std::string &stats_variable, const std::string &stats)
{
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0)
      _exit(127);
    setenv(stats_variable.c_str(), stats.c_str(), 1);
    FILE *quiet = freopen("/dev/null", "w", stderr);
    (void)quiet;
    if (arg.empty())
      execl(program.c_str(), program.c_str(), (char *)nullptr);
    else
      execl(program.c_str(), program.c_str(), arg.c_str(), (char *)nullptr);
    _exit(127);
  }
  return pid;
}

static void stop(pid_t pid)
{
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Seconds from `since` to the moment noted as `what` in the stats file, waiting up to 20 s
// for it; negative when it never came.
static double moment(const std::string &stats, const char *what, double since)
{
  for (int i = 0; i < 2000; i++) {
    std::string text = slurp(stats);
    size_t at = text.find(std::string(what) + " ");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      return atof(text.c_str() + at + strlen(what) + 1) - since;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

static double median(std::vector<double> v)
{
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

static void set_scale(const std::string &dir, int scale)
{
  sh("printf '[vantrel]\\nscale = " + std::to_string(scale) + "\\n' > '" + dir + "/vantrel.ini'");
}

// CPU share of one core over `seconds`, and frames per second read from a stats file whose
// text starts with the frame count (or, given `column` 1, has it second).
static double cpu_share(pid_t pid, double seconds, const std::string &stats, int column,
                        double *fps)
{
  auto frames = [&](void) {
    std::string t = slurp(stats);
    const char *p = t.c_str();
    if (column == 1) {
      p = strchr(p, ' ');
      if (!p)
        return 0L;
    }
    return atol(p);
  };
  long f0 = stats.empty() ? 0 : frames();
  double c0 = cpu_seconds(pid), t0 = monotonic_now();
  std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000)));
  double c1 = cpu_seconds(pid), t1 = monotonic_now();
  long f1 = stats.empty() ? 0 : frames();
  if (fps)
    *fps = (double)(f1 - f0) / (t1 - t0);
  return 100.0 * (c1 - c0) / (t1 - t0);
}

static void press(const std::string &key)
{
  sh("W=$(xdotool search --name '^Vantrel v' 2>/dev/null | head -n 1); "
     "xdotool windowfocus --sync $W >/dev/null 2>&1; xdotool keydown " + key +
     " >/dev/null 2>&1; sleep 0.1; xdotool keyup " + key + " >/dev/null 2>&1; sleep 0.1");
}

int main(int argc, char **argv)
{
  double seconds = argc > 1 ? atof(argv[1]) : 10.0;
  int starts = argc > 2 ? atoi(argv[2]) : 7;
  std::string run = argc > 3 ? argv[3] : VANTREL_RUN_DIR;
  std::string bare = VANTREL_BARE_WINDOW;
  // Output cut short (a pager, head) must still end the X server and the programs.
  signal(SIGPIPE, SIG_IGN);
  pid_t xvfb = -1;
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    // The first display number from 59 on that no X server holds.
    int number = 59;
    while (number < 99 && access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0)
      number++;
    std::string display = ":" + std::to_string(number);
    xvfb = fork();
    if (xvfb == 0) {
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "2048x1536x24", "-nolisten", "tcp",
             (char *)nullptr);
      _exit(127);
    }
    setenv("DISPLAY", display.c_str(), 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  sh("cp -r '" + run + "/.' '" + dir + "/' && rm -f '" + dir + "/vantrel.cfg' '" + dir +
     "/log.txt'");
  std::string stats = dir + "/start-stats.txt";
  std::string game = dir + "/vantrel";

  for (int scale = 1; scale <= 2; scale++) {
    set_scale(dir, scale);
    std::vector<double> bare_first, game_first, game_faded;
    for (int i = 0; i < starts; i++) {
      // One of each in turn, so that a noisy moment of the machine falls on both.
      unlink(stats.c_str());
      double t0 = monotonic_now();
      pid_t b = start(bare, std::to_string(scale), dir, "VANTREL_START_STATS", stats);
      double first = moment(stats, "first_frame", t0);
      stop(b);
      if (first > 0)
        bare_first.push_back(first * 1000);
      unlink(stats.c_str());
      t0 = monotonic_now();
      pid_t g = start(game, "", dir, "VANTREL_START_STATS", stats);
      first = moment(stats, "first_frame", t0);
      double faded = moment(stats, "faded_in", t0);
      stop(g);
      if (first > 0)
        game_first.push_back(first * 1000);
      if (faded > 0)
        game_faded.push_back(faded * 1000);
    }
    double b = median(bare_first), f = median(game_first), d = median(game_faded);
    printf("start-up at %dx, median of %d starts:\n", scale, starts);
    printf("  bare Allegro program: first frame after %.1f ms\n", b);
    printf("  game: first frame after %.1f ms = %.2f x bare (goal: at most 3 x)%s\n", f, f / b,
           f / b <= 3.0 ? "" : "  MISSED");
    printf("  game: main menu faded in after %.1f ms = %.2f x bare\n", d, d / b);
    fflush(stdout);
  }

  for (int scale = 1; scale <= 2; scale++) {
    set_scale(dir, scale);
    pid_t b = start(bare, std::to_string(scale), dir, "VANTREL_START_STATS", stats);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double bare_cpu = cpu_share(b, seconds, "", 0, nullptr);
    stop(b);
    printf("idle at %dx over %.0f s:\n  bare Allegro program: CPU %.2f %% of one core\n", scale,
           seconds, bare_cpu);
    fflush(stdout);

    unlink((dir + "/log.txt").c_str());
    std::string menu_stats = dir + "/menu-stats.txt", browser_stats = dir + "/browser-stats.txt";
    pid_t g = start_game_to_menu(dir, "VANTREL_MENU_STATS", menu_stats);
    if (g < 0)
      break;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the fade-in is over
    double fps = 0;
    double menu_cpu = cpu_share(g, seconds, menu_stats, 0, &fps);
    printf("  main menu: CPU %.2f %% of one core = %.2f x bare (goal: at most 1.5 x)%s, %.1f "
           "frames per second\n",
           menu_cpu, menu_cpu / bare_cpu, menu_cpu / bare_cpu <= 1.5 ? "" : "  MISSED", fps);
    fflush(stdout);
    stop(g);

    // The browser, through "Load Replay" (the second item), in a game that counts its frames.
    unlink((dir + "/log.txt").c_str());
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0)
        _exit(127);
      setenv("VANTREL_BROWSER_STATS", browser_stats.c_str(), 1);
      FILE *quiet = freopen("/dev/null", "w", stderr);
      (void)quiet;
      execl(game.c_str(), game.c_str(), (char *)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 600 && slurp(dir + "/log.txt").find("MAIN MENU LOOP") == std::string::npos; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    press("Down");
    press("Return");
    for (int i = 0; i < 100 && slurp(browser_stats).empty(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double browser_cpu = cpu_share(pid, seconds, browser_stats, 1, &fps);
    printf("  replay browser: CPU %.2f %% of one core = %.2f x bare (goal: at most 1.5 x)%s, "
           "%.1f frames per second\n",
           browser_cpu, browser_cpu / bare_cpu, browser_cpu / bare_cpu <= 1.5 ? "" : "  MISSED",
           fps);
    fflush(stdout);
    stop(pid);
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  sh("rm -rf '" + dir + "'");
  return 0;
}
