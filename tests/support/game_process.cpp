#include "support/game_process.h"
#include "support/test_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static void run_quiet(const std::string &cmd)
{
  if (system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
    // Callers check the results they need themselves.
  }
}

static bool file_exists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool start_private_display(PrivateDisplay &d, const char *screen)
{
  int first = 150 + getpid() % 100;
  for (int i = 0; i < 100; i++) {
    int n = 150 + (first - 150 + i) % 100;
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (file_exists(sock) || file_exists(lock))
      continue;
    pid_t pid = fork();
    if (pid < 0)
      return false;
    if (pid == 0) {
      FILE *quiet = freopen("/dev/null", "w", stderr);
      (void)quiet;
      quiet = freopen("/dev/null", "w", stdout);
      std::string name = ":" + std::to_string(n);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             (char *)nullptr);
      _exit(127);
    }
    for (int t = 0; t < 100; t++) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid)
        break;  // lost the number to another server: try the next
      if (file_exists(sock)) {
        d.pid = pid;
        d.saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (d.pid < 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  return false;
}

void stop_private_display(PrivateDisplay &d)
{
  if (d.pid < 0)
    return;
  kill(d.pid, SIGTERM);
  waitpid(d.pid, nullptr, 0);
  setenv("DISPLAY", d.saved.c_str(), 1);
  d.pid = -1;
}


bool display_available()
{
  const char *d = getenv("DISPLAY");
  return d && *d;
}

GameProcess prepare_game(const std::string &tag, bool with_data)
{
  GameProcess g;
  g.dir = make_scratch_dir(tag);
  std::string run = VANTREL_RUN_DIR;
  run_quiet("cp '" + run + "/vantrel' '" + g.dir + "/vantrel'");
  mkdir((g.dir + "/data").c_str(), 0755);
  mkdir((g.dir + "/replays").c_str(), 0755);
  if (with_data)
    run_quiet("cp -r '" + run + "/data/.' '" + g.dir + "/data/'");
  run_quiet("cp -r '" + run + "/characters' '" + g.dir + "/characters'");
  std::string bin = g.dir + "/.fakebin";
  mkdir(bin.c_str(), 0755);
  g.boxes_file = bin + "/boxes.txt";
  write_file(bin + "/xmessage",
             "#!/bin/bash\n"
             "# The text is the last argument; records end with a line of five '='.\n"
             "printf '%s\\n=====\\n' \"${@: -1}\" >> '" + g.boxes_file + "'\n"
             "exit 0\n");
  chmod((bin + "/xmessage").c_str(), 0755);
  return g;
}

bool start_game(GameProcess &g, const std::vector<std::string> &args)
{
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    std::string path = g.dir + "/.fakebin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    // Run from elsewhere: the game must find its files through its own folder.
    if (chdir("/") != 0)
      _exit(126);
    FILE *quiet = freopen(g.stderr_file.empty() ? "/dev/null" : g.stderr_file.c_str(), "w", stderr);
    (void)quiet;
    std::vector<char *> argv;
    std::string prog = g.dir + "/vantrel";
    argv.push_back(&prog[0]);
    std::vector<std::string> copy = args;
    for (auto &a : copy)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  g.pid = pid;
  return true;
}

std::string game_log_text(const GameProcess &g)
{
  return read_file(g.dir + "/log.txt");
}

bool wait_for_log(const GameProcess &g, const std::string &text, double seconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (game_log_text(g).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool send_key_action(const GameProcess &, const std::string &action, const std::string &key)
{
  // Allegro's window carries no process id; on a private server the title finds it. In full
  // screen that window is unmapped and a nameless one covers the desktop, with the keyboard
  // grabbed: keys reach the game without focusing anything.
  FILE *p = popen("xdotool search --onlyvisible --name '^Vantrel v' 2>/dev/null | head -n 1", "r");
  char win[64] = { 0 };
  if (p) {
    if (!fgets(win, sizeof win, p))
      win[0] = 0;
    pclose(p);
  }
  win[strcspn(win, "\n")] = 0;
  std::string focus = win[0] ? std::string("xdotool windowfocus --sync ") + win + " >/dev/null 2>&1; " : "";
  return system((focus + "xdotool " + action + " " + key + " >/dev/null 2>&1").c_str()) == 0;
}

void send_key(const GameProcess &g, const std::string &key)
{
  send_key_action(g, "key", key);
}

void press_key(const GameProcess &g, const std::string &key, int held_ms)
{
  send_key_action(g, "keydown", key);
  usleep((useconds_t)held_ms * 1000);
  send_key_action(g, "keyup", key);
  usleep((useconds_t)held_ms * 1000);
}

int wait_exit(GameProcess &g, double seconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = waitpid(g.pid, &status, WNOHANG);
    if (r == g.pid) {
      g.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return g.exit_code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(g.pid, SIGKILL);
  waitpid(g.pid, &status, 0);
  g.exit_code = -2;
  return g.exit_code;
}

std::vector<std::string> message_boxes(const GameProcess &g)
{
  std::vector<std::string> boxes;
  std::string all = read_file(g.boxes_file);
  size_t pos = 0;
  for (;;) {
    size_t end = all.find("\n=====\n", pos);
    if (end == std::string::npos)
      break;
    std::string text = all.substr(pos, end - pos);
    // The message arrives with a line break of Allegro's own at its end.
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    boxes.push_back(text);
    pos = end + 7;
  }
  return boxes;
}
