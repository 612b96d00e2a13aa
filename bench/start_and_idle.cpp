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
// Arguments: seconds of each idle measurement (10), starts per program and scale (7; 0 skips
// the start-up), another run folder to measure another build of the game the same way (or
// "" for this build's), and rounds of the idle measurements (3), each round the menu and
// then the browser, each beside the bare program over the same seconds; the medians of the
// ratios are judged.
#include "process_stats.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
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

// CPU time of every thread of pid so far, to the nanosecond (the scheduler's own count, where
// /proc's user and system times go by whole ticks of 10 ms).
static double thread_seconds(pid_t pid)
{
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *d = opendir(tasks.c_str());
  if (!d)
    return cpu_seconds(pid);
  double sum = 0;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      sum += atof(slurp(tasks + "/" + e->d_name + "/schedstat").c_str()) * 1e-9;
  closedir(d);
  return sum;
}

// CPU shares of one core of the game and of the bare program over the same `seconds`, and
// the game's frames per second read from a stats file whose text starts with the frame
// count (or, given `column` 1, has it second).
static void cpu_shares(pid_t game, pid_t bare, double seconds, const std::string &stats,
                       int column, double *game_share, double *bare_share, double *fps)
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
  long f0 = frames();
  double g0 = thread_seconds(game), b0 = thread_seconds(bare), t0 = monotonic_now();
  std::this_thread::sleep_for(std::chrono::milliseconds((int)(seconds * 1000)));
  double g1 = thread_seconds(game), b1 = thread_seconds(bare), t1 = monotonic_now();
  long f1 = frames();
  *fps = (double)(f1 - f0) / (t1 - t0);
  *game_share = 100.0 * (g1 - g0) / (t1 - t0);
  *bare_share = 100.0 * (b1 - b0) / (t1 - t0);
}

static std::string load_average(void)
{
  std::string text = slurp("/proc/loadavg");
  size_t third = 0;
  for (int i = 0; i < 3 && third != std::string::npos; i++)
    third = text.find(' ', third + (i > 0));
  return text.substr(0, third);
}

static void press(const std::string &key)
{
  sh("W=$(xdotool search --name '^Vantrel v' 2>/dev/null | head -n 1); "
     "xdotool windowfocus --sync $W >/dev/null 2>&1; xdotool keydown " + key +
     " >/dev/null 2>&1; sleep 0.1; xdotool keyup " + key + " >/dev/null 2>&1; sleep 0.1");
}

struct IDLE_ROUND {
  double menu_bare, menu, menu_fps, browser_bare, browser, browser_fps;
};

// One measurement of the game's main menu and one of its replay browser, each over the same
// seconds as the bare program running beside it (its own window on the same X server), so
// that what else the machine does falls on both alike.
static bool idle_round(const std::string &dir, const std::string &game, const std::string &bare,
                       int scale, double seconds, IDLE_ROUND *r)
{
  std::string stats = dir + "/start-stats.txt";
  pid_t b = start(bare, std::to_string(scale), dir, "VANTREL_START_STATS", stats);
  unlink((dir + "/log.txt").c_str());
  std::string menu_stats = dir + "/menu-stats.txt", browser_stats = dir + "/browser-stats.txt";
  pid_t g = start_game_to_menu(dir, "VANTREL_MENU_STATS", menu_stats);
  if (g < 0) {
    stop(b);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the fade-in is over
  cpu_shares(g, b, seconds, menu_stats, 0, &r->menu, &r->menu_bare, &r->menu_fps);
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
  unlink(browser_stats.c_str());
  press("Down");
  press("Return");
  for (int i = 0; i < 100 && slurp(browser_stats).empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  cpu_shares(pid, b, seconds, browser_stats, 1, &r->browser, &r->browser_bare, &r->browser_fps);
  stop(pid);
  stop(b);
  return true;
}

int main(int argc, char **argv)
{
  double seconds = argc > 1 ? atof(argv[1]) : 10.0;
  int starts = argc > 2 ? atoi(argv[2]) : 7;
  std::string run = argc > 3 && *argv[3] ? argv[3] : VANTREL_RUN_DIR;
  int rounds = argc > 4 ? atoi(argv[4]) : 3;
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

  for (int scale = 1; scale <= 2 && starts > 0; scale++) {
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

  for (int scale = 1; scale <= 2 && rounds > 0; scale++) {
    set_scale(dir, scale);
    std::vector<double> bare_cpus, menu_ratios, browser_ratios;
    printf("idle at %dx, %d rounds of %.0f s each, the game and the bare program side by side:\n",
           scale, rounds, seconds);
    for (int round = 0; round < rounds; round++) {
      IDLE_ROUND r;
      if (!idle_round(dir, game, bare, scale, seconds, &r))
        break;
      printf("  round %d, load average %s: main menu %.2f %% beside bare %.2f %% = %.2f x "
             "(%.1f frames per second); replay browser %.2f %% beside bare %.2f %% = %.2f x "
             "(%.1f frames per second)\n",
             round + 1, load_average().c_str(), r.menu, r.menu_bare, r.menu / r.menu_bare,
             r.menu_fps, r.browser, r.browser_bare, r.browser / r.browser_bare, r.browser_fps);
      fflush(stdout);
      bare_cpus.push_back(r.menu_bare);
      bare_cpus.push_back(r.browser_bare);
      menu_ratios.push_back(r.menu / r.menu_bare);
      browser_ratios.push_back(r.browser / r.browser_bare);
    }
    if (menu_ratios.empty())
      break;
    double m = median(menu_ratios), w = median(browser_ratios);
    printf("  median: bare Allegro program %.2f %% of one core; main menu %.2f x bare (goal: at "
           "most 1.5 x)%s; replay browser %.2f x bare (goal: at most 1.5 x)%s\n",
           median(bare_cpus), m, m <= 1.5 ? "" : "  MISSED", w, w <= 1.5 ? "" : "  MISSED");
    fflush(stdout);
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  sh("rm -rf '" + dir + "'");
  return 0;
}
