// Input to display, as a player sees it: starts the real game on a 1920x1080 desktop of its
// own (the window at 2x), presses keys through the X server with the XTEST extension at a
// random moment of the game's 20 ms tick, and times each press to the first capture of the
// window in which the picture answered. Two cases: Down in the main menu until the hand
// moves, then jump in a game until the player moves. Prints median, 90th percentile,
// smallest and largest, in milliseconds.
// Goal: Down in the main menu to a moved hand at most 30 ms median (play: about 16 ms plus
// the time to the next tick).
//
// bench_input_latency [SAMPLES [RUN_FOLDER]]: SAMPLES presses per case (default 60); the
// game of RUN_FOLDER (default the build's run folder), for measuring another build.
#include "process_stats.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
// Last: Xlib's macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using clock_type = std::chrono::steady_clock;

static double ms_between(clock_type::time_point a, clock_type::time_point b)
{
  return std::chrono::duration<double, std::milli>(b - a).count();
}

static Window find_window(Display *dpy, Window w, const char *prefix)
{
  char *name = nullptr;
  if (XFetchName(dpy, w, &name) && name) {
    bool match = strncmp(name, prefix, strlen(prefix)) == 0;
    XFree(name);
    if (match)
      return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; i++)
      found = find_window(dpy, kids[i], prefix);
    if (kids)
      XFree(kids);
  }
  return found;
}

// A part of the window, in window pixels.
struct AREA {
  int x, y, w, h;
};

static std::vector<char> capture(Display *dpy, Window win, const AREA &a)
{
  std::vector<char> bytes;
  XImage *img = XGetImage(dpy, win, a.x, a.y, (unsigned)a.w, (unsigned)a.h, AllPlanes, ZPixmap);
  if (img) {
    bytes.assign(img->data, img->data + (size_t)img->bytes_per_line * (size_t)img->height);
    XDestroyImage(img);
  }
  return bytes;
}

// Waits until the area shows the same picture in three captures 125 ms apart (at most 5 s),
// so that a blink every few ticks is not taken for stillness; returns that picture, or an
// empty one when it never stood still.
static std::vector<char> still_picture(Display *dpy, Window win, const AREA &a)
{
  std::vector<char> last = capture(dpy, win, a);
  int same = 0;
  for (int i = 0; i < 40; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(125));
    std::vector<char> now = capture(dpy, win, a);
    same = !now.empty() && now == last ? same + 1 : 0;
    if (same == 2)
      return now;
    last = now;
  }
  return {};
}

// One press of key: down at a random moment within a tick, up again once the area has
// changed. Returns the milliseconds from the press to the capture that first showed the
// change, or -1 when the area was never still or did not change within a second.
static double timed_press(Display *dpy, Window win, const AREA &a, KeySym key, std::mt19937 &rng)
{
  std::vector<char> before = still_picture(dpy, win, a);
  if (before.empty())
    return -1;
  std::uniform_int_distribution<int> phase(0, 19999);
  std::this_thread::sleep_for(std::chrono::microseconds(phase(rng)));
  KeyCode code = XKeysymToKeycode(dpy, key);
  auto pressed = clock_type::now();
  XTestFakeKeyEvent(dpy, code, True, 0);
  XSync(dpy, False);
  double latency = -1;
  while (ms_between(pressed, clock_type::now()) < 1000) {
    std::vector<char> now = capture(dpy, win, a);
    if (!now.empty() && now != before) {
      latency = ms_between(pressed, clock_type::now());
      break;
    }
  }
  XTestFakeKeyEvent(dpy, code, False, 0);
  XSync(dpy, False);
  return latency;
}

static void report(const char *what, std::vector<double> ms)
{
  if (ms.empty()) {
    printf("%s: no press was answered\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  printf("%s, %zu presses: median %.1f ms, 90th percentile %.1f ms, smallest %.1f ms, "
         "largest %.1f ms\n",
         what, ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front(), ms.back());
  fflush(stdout);
}

static void press_and_release(Display *dpy, KeySym key)
{
  KeyCode code = XKeysymToKeycode(dpy, key);
  XTestFakeKeyEvent(dpy, code, True, 0);
  XSync(dpy, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeKeyEvent(dpy, code, False, 0);
  XSync(dpy, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

int main(int argc, char **argv)
{
  int samples = argc > 1 ? atoi(argv[1]) : 60;
  std::string run = argc > 2 ? argv[2] : VANTREL_RUN_DIR;
  if (samples < 1)
    samples = 1;

  // A desktop of our own, at the size the figures are quoted for.
  std::string display;
  for (int n = 70; n < 100 && display.empty(); n++) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(lock.c_str(), F_OK) != 0 && access(sock.c_str(), F_OK) != 0)
      display = ":" + std::to_string(n);
  }
  if (display.empty()) {
    fprintf(stderr, "no free display number\n");
    return 1;
  }
  pid_t xvfb = fork();
  if (xvfb == 0) {
    execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           (char *)nullptr);
    _exit(127);
  }
  setenv("DISPLAY", display.c_str(), 1);
  Display *dpy = nullptr;
  for (int i = 0; i < 50 && !dpy; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dpy = XOpenDisplay(display.c_str());
  }
  int event_base, error_base, major, minor;
  if (!dpy || !XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    fprintf(stderr, "no X display with the XTEST extension\n");
    kill(xvfb, SIGTERM);
    return 1;
  }

  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  sh("cp -r '" + run + "/.' '" + dir + "/' && rm -f '" + dir + "/vantrel.cfg' '" + dir + "/log.txt'");
  sh("printf '[vantrel]\\nscale = 2\\n' > '" + dir + "/vantrel.ini'");
  std::string stats = dir + "/menu-stats.txt";
  pid_t game = start_game_to_menu(dir, "VANTREL_MENU_STATS", stats);
  int status = 1;
  Window win = game > 0 ? find_window(dpy, DefaultRootWindow(dpy), "Vantrel v") : 0;
  if (win) {
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the fade-in
    std::mt19937 rng((unsigned)clock_type::now().time_since_epoch().count());

    // The hand left of the menu items: game pixels 0-39 across, 250-469 down.
    AREA hand = { 0, 500, 80, 440 };
    std::vector<double> menu;
    for (int i = 0; i < samples; i++) {
      double ms = timed_press(dpy, win, hand, XK_Down, rng);
      if (ms >= 0)
        menu.push_back(ms);
    }
    report("Down in the main menu to a moved hand", menu);

    // A fresh game, whose hand is on "Start Game".
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    sh("rm -f '" + dir + "/log.txt'");
    game = start_game_to_menu(dir, "VANTREL_MENU_STATS", stats);
    win = game > 0 ? find_window(dpy, DefaultRootWindow(dpy), "Vantrel v") : 0;
    if (win) {
      XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
      XSync(dpy, False);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    press_and_release(dpy, XK_Return);
    bool playing = false;
    for (int i = 0; i < 100 && !playing; i++) {
      playing = slurp(dir + "/log.txt").find(" play started") != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (playing) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      // The player starts standing at game x 200 on the ground (feet at y 431), and shuffles
      // in place while standing: the band just above the head changes only when it rises.
      AREA player = { 2 * 170, 2 * 320, 2 * 60, 2 * 60 };
      std::vector<double> jumps;
      for (int i = 0; i < samples; i++) {
        double ms = timed_press(dpy, win, player, XK_space, rng);
        if (ms >= 0)
          jumps.push_back(ms);
        else if (i > 0)
          break;  // the view has begun to scroll: the player cannot be watched standing
      }
      report("jump in play to a moved player", jumps);
      status = 0;
    } else {
      std::string log = slurp(dir + "/log.txt");
      fprintf(stderr, "the game did not start; the end of its log:\n%s\n",
              log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str());
    }
  } else {
    fprintf(stderr, "the game's window was not found\n");
  }

  if (game > 0) {
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
  }
  XCloseDisplay(dpy);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  sh("rm -rf '" + dir + "'");
  return status;
}
