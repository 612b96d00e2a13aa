// The replay browser on a big folder: fills the replays folder of a copy of the run folder
// with 10,000 replays (a number on the command line changes it), starts the real game under
// X (its own Xvfb when $DISPLAY is unset), opens "Load Replay", then presses Down 50 times
// a second, so that every frame selects and loads another replay. Prints the time from
// opening the browser to its first frame, and the frames per second and CPU share of one
// core while scrolling. Goal: first frame within 0.5 s, then 50 frames per second.
// Then V exports the 28-second climb (tests/tools/data/climb_123.kvl, the folder's first
// replay) to an MP4 beside the replays, and it prints the browser's frames per second and
// CPU share while the export runs, and how long the export took. Goal: the browser keeps its
// 50 frames a second (at least 47 measured) on a 2-core machine while it exports.
#include "process_stats.h"
#include "replay/replay.h"

#include <allegro.h>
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

static void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct STATS {
  double first_ms = -1;
  long frames = 0;
  double elapsed_ms = 0;
};

static STATS read_stats(const std::string &path)
{
  STATS s;
  std::istringstream in(slurp(path));
  in >> s.first_ms >> s.frames >> s.elapsed_ms;
  return s;
}

static void xdotool(const std::string &args)
{
  sh("w=$(xdotool search --name '^Vantrel v' 2>/dev/null | head -n 1); "
     "[ -n \"$w\" ] && xdotool windowfocus --sync $w >/dev/null 2>&1; xdotool " + args +
     " >/dev/null 2>&1");
}

int main(int argc, char **argv)
{
  int files = argc > 1 ? atoi(argv[1]) : 10000;
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 1;
  pid_t xvfb = -1;
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    xvfb = fork();
    if (xvfb == 0) {
      execlp("Xvfb", "Xvfb", ":58", "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char *)nullptr);
      _exit(127);
    }
    setenv("DISPLAY", ":58", 1);
    sleep_ms(1000);
  }
  char tmpl[] = "/tmp/vantrel-bench-browser-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string run = VANTREL_RUN_DIR;
  // The game exports on a thread of its own: no replay tool goes with it.
  sh("cp -r '" + run + "/.' '" + dir + "/' && rm -rf '" + dir + "/vantrel.cfg' '" + dir +
     "/log.txt' '" + dir + "/replays' '" + dir + "/vantrel-replay' '" + dir +
     "/vantrel-replay-render' && mkdir '" + dir + "/replays'");

  // Replays of a few hundred passes each, with results spread for sorting.
  REPLAY *r = create_replay(200);
  for (int j = 1; j < 199; j++) {
    r->entries[j].bits = (uint8_t)(j % 2 ? 2 : 16);
    r->entries[j].run = j % 7;
  }
  r->entries[199].bits = REPLAY_END;
  for (int i = 0; i < files; i++) {
    r->score = (i * 7919) % 20000;
    r->floor = (i * 131) % 1000;
    r->combo = (i * 17) % 90;
    char name[64];
    snprintf(name, sizeof name, "/replays/player%05d_%d.kvl", i, r->score);
    if (save_replay((dir + name).c_str(), r, 200, 0) != 0) {
      fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
  }
  destroy_replay(r);
  // The replay the export phase writes out: named to come first in the folder.
  sh("cp '" VANTREL_SOURCE_DIR "/tests/tools/data/climb_123.kvl' '" + dir +
     "/replays/climb_123.kvl'");
  // No videos folder of the user's: the game makes "videos" beside the replays.
  unsetenv("XDG_VIDEOS_DIR");
  setenv("XDG_CONFIG_HOME", (dir + "/.no-config").c_str(), 1);

  std::string stats = dir + "/browser-stats.txt";
  pid_t game = start_game_to_menu(dir, "VANTREL_BROWSER_STATS", stats);
  int status = 1;
  if (game >= 0) {
    sleep_ms(2000);  // the fade-in
    // The menu reads the key array once per pass: its keys are held for a moment.
    xdotool("keydown Down sleep 0.15 keyup Down");
    sleep_ms(200);
    for (int i = 0; i < 20 && read_stats(stats).frames == 0; i++) {
      xdotool("keydown Return sleep 0.15 keyup Return");
      sleep_ms(1000);
    }
    STATS first = read_stats(stats);
    if (first.frames == 0) {
      fprintf(stderr, "the browser did not open\n");
    } else {
      printf("replay browser on %d replays: first frame %.0f ms after opening\n", files, first.first_ms);

      // Export: sorted by name, the first replay below ".." is the climb; V exports it.
      xdotool("key n");
      sleep_ms(300);
      xdotool("key Down");
      sleep_ms(300);
      size_t logged = slurp(dir + "/log.txt").size();
      STATS c = read_stats(stats);
      double cpu2 = cpu_seconds(game);
      xdotool("key v");
      bool finished = false;
      for (int i = 0; i < 1800 && !finished; i++) {
        sleep_ms(100);
        finished = slurp(dir + "/log.txt").find("  export finished: ", logged) != std::string::npos;
      }
      STATS d = read_stats(stats);
      double cpu3 = cpu_seconds(game);
      double export_wall = (d.elapsed_ms - c.elapsed_ms) / 1000.0;
      if (!finished || slurp(dir + "/log.txt").find("climb_123.kvl", logged) == std::string::npos) {
        fprintf(stderr, "the export of climb_123.kvl did not finish\n");
      } else {
        printf("exporting the 28.5 s climb to MP4, about %.1f s: %.1f frames per second in the "
               "browser meanwhile, CPU %.1f %% of one core (the export's thread included)\n",
               export_wall, (double)(d.frames - c.frames) / export_wall,
               100.0 * (cpu3 - cpu2) / export_wall);
        status = 0;
      }

      sleep_ms(1000);
      STATS a = read_stats(stats);
      double cpu0 = cpu_seconds(game);
      // 250 presses, 20 ms apart: about five seconds with a new selection every frame.
      xdotool("key --repeat 250 --delay 20 Down");
      STATS b = read_stats(stats);
      double cpu1 = cpu_seconds(game);
      double wall = (b.elapsed_ms - a.elapsed_ms) / 1000.0;
      printf("scrolling, one new replay per frame, over %.1f s: %.1f frames per second, CPU %.1f %% of one core\n",
             wall, (double)(b.frames - a.frames) / wall, 100.0 * (cpu1 - cpu0) / wall);
    }
  }
  if (game > 0) {
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  sh("rm -rf '" + dir + "'");
  return status;
}
