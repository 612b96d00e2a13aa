// Frame times with online play: the real game in a copy of the run folder under X (its own
// Xvfb when $DISPLAY is unset), first with online play off, then on with a real
// vantrel-server behind a proxy that delays every byte by 40 ms (a very slow server). Each
// time it sits in the main menu, then plays a game (the player stands still), and prints
// per phase the frames per second, the frames that missed their 20 ms tick, the longest
// frame and the process's CPU use as a share of one core.
// Goal: online on costs nothing a player sees: 50 frames per second, no missed tick more
// than with online off, CPU within the menu's goal (15 % of one core at 1x).
// Usage: bench_online_frames [SECONDS per phase, default 8]
#include "process_stats.h"

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct FRAME_STATS {
  long frames = 0, late = 0;
  double longest_ms = 0;
};

FRAME_STATS read_stats(const std::string &path)
{
  FRAME_STATS s;
  std::istringstream in(slurp(path));
  double longest_us = 0;
  in >> s.frames >> s.late >> longest_us;
  s.longest_ms = longest_us / 1000.0;
  return s;
}

void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One phase: frames, missed ticks and the longest frame seen (sampled every quarter second,
// each sample covering the last 50 frames), and CPU, over `seconds`.
void measure(const char *config, const char *phase, pid_t game, const std::string &stats,
             double seconds)
{
  FRAME_STATS first = read_stats(stats);
  double cpu0 = cpu_seconds(game);
  auto t0 = std::chrono::steady_clock::now();
  double longest = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
    sleep_ms(250);
    FRAME_STATS now = read_stats(stats);
    longest = now.longest_ms > longest ? now.longest_ms : longest;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  FRAME_STATS last = read_stats(stats);
  double cpu1 = cpu_seconds(game);
  printf("%-24s %-5s %6.1f frames/s  %3ld missed ticks  longest frame %5.1f ms  CPU %5.1f %%\n",
         config, phase, (double)(last.frames - first.frames) / wall, last.late - first.late, longest,
         100.0 * (cpu1 - cpu0) / wall);
  fflush(stdout);
}

void key(const std::string &name)
{
  sh("w=$(xdotool search --onlyvisible --name '^Vantrel v' 2>/dev/null | head -n 1); "
     "[ -n \"$w\" ] && xdotool windowfocus --sync $w >/dev/null 2>&1; xdotool keydown " + name +
     " >/dev/null 2>&1; sleep 0.2; xdotool keyup " + name + " >/dev/null 2>&1");
}

// Passes every byte on alone after a delay.
struct SLOW_PROXY {
  int listener = -1, port = 0, target = 0, delay_ms = 40;
  std::atomic<bool> stop{false};
  std::thread accepting;
  std::vector<std::thread> links;

  static void relay(int a, int b, int delay, std::atomic<bool> *stop)
  {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!*stop) {
      if (poll(fds, 2, 100) <= 0)
        continue;
      for (int i = 0; i < 2; i++) {
        char c;
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        if (read(fds[i].fd, &c, 1) != 1 || (sleep_ms(delay), send(fds[1 - i].fd, &c, 1, MSG_NOSIGNAL)) != 1) {
          close(a);
          close(b);
          return;
        }
      }
    }
    close(a);
    close(b);
  }

  bool start()
  {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, (sockaddr *)&addr, sizeof addr) || listen(listener, 16) ||
        getsockname(listener, (sockaddr *)&addr, &len))
      return false;
    port = ntohs(addr.sin_port);
    accepting = std::thread([this] {
      while (!stop) {
        pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
          continue;
        int in = accept(listener, nullptr, nullptr);
        int out = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)target);
        if (in < 0 || connect(out, (sockaddr *)&to, sizeof to)) {
          close(in);
          close(out);
          continue;
        }
        links.emplace_back(relay, in, out, delay_ms, &stop);
      }
    });
    return true;
  }

  ~SLOW_PROXY()
  {
    stop = true;
    if (accepting.joinable())
      accepting.join();
    for (auto &t : links)
      t.join();
    close(listener);
  }
};

void run_config(const char *config, const std::string &dir, double seconds)
{
  std::string stats = dir + "/frame-stats.txt";
  pid_t game = start_game_to_menu(dir, "VANTREL_FRAME_STATS", stats);
  if (game < 0)
    return;
  sleep_ms(2000);  // the fade-in
  measure(config, "menu", game, stats, seconds);
  key("Return");
  sleep_ms(2000);  // the fade and the game's start
  measure(config, "play", game, stats, seconds);
  kill(game, SIGKILL);
  waitpid(game, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv)
{
  double seconds = argc > 1 ? atof(argv[1]) : 8.0;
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
  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string run = VANTREL_RUN_DIR;
  sh("cp -r '" + run + "/.' '" + dir + "/' && rm -f '" + dir + "/vantrel.cfg' '" + dir +
     "/log.txt' '" + dir + "/vantrel.ini' '" + dir + "/score-account.json'");
  run_config("online off", dir, seconds);

  // A real server, and the game registered on it, reaching it only through the proxy.
  std::string errors = dir + "/server.log";
  pid_t server = fork();
  if (server == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    std::string program = run + "/vantrel-server", db = dir + "/scores.db";
    execl(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0", "--sqlite", db.c_str(),
          "--metrics-listen", "off", (char *)nullptr);
    _exit(127);
  }
  std::string url;
  for (int i = 0; i < 200 && url.empty(); i++) {
    std::string text = slurp(errors);
    size_t at = text.find("listening on ");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      url = text.substr(at + 13, text.find('\n', at) - at - 13);
    sleep_ms(50);
  }
  SLOW_PROXY proxy;
  if (url.empty() || !proxy.start()) {
    fprintf(stderr, "the server did not start\n");
    return 1;
  }
  proxy.target = atoi(url.c_str() + url.rfind(':') + 1);
  std::string slow = "http://127.0.0.1:" + std::to_string(proxy.port);
  std::string account = dir + "/score-account.json";
  sh("'" + run + "/vantrel-replay' register Bencher --server " + url + " --account '" + account +
     "' >/dev/null 2>&1");
  sh("sed -i 's#" + url + "#" + slow + "#' '" + account + "'");
  sh("printf '[online]\\nserver = " + slow + "\\n' > '" + dir + "/vantrel.ini'");
  run_config("online on, slow server", dir, seconds);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  sh("rm -rf '" + dir + "'");
  return 0;
}
