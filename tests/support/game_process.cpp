/*
 * Drives a game as a separate process: it builds a scratch folder, forks and execs the program
 * there, feeds it input and reads back what it wrote to files. GameProcess carries the shared
 * state between calls: prepare_game fills in the paths, start_game resets the run's fields and
 * sets pid, and the waits move state_seen forward and record exit_code. Input goes through xdotool
 * for keys or through an appended events file for the pad. The helpers that hold an input note the
 * size of the state file first, send the press, poll for a matching line and then release. Quiet
 * variants return just true or false, and their public counterparts add a test failure that shows
 * the last state lines.
 */
#include "support/game_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a shell command with its output discarded and its failure ignored, so a copy that did not
// work shows up later, for example as a program that cannot be started. Paths put into cmd are
// wrapped in single quotes by the callers and so must not contain one themselves.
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

// Looks for a free display number, starts Xvfb on it and waits for its socket before pointing
// DISPLAY there. d.pid must be -1 on entry. DISPLAY is changed for this whole process, so games
// forked later inherit it.
bool start_private_display(PrivateDisplay &d, const char *screen)
{
  // The search starts at a number taken from the process id, so tests running side by side tend to
  // begin at different places. It then wraps within 150 to 249: process 1234 starts at 184,
  // reaches 249 at i = 65 and goes on with 150 at i = 66.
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
      // Redirected in the child alone, so the server's messages stay out of the test's output.
      FILE *quiet = freopen("/dev/null", "w", stderr);
      (void)quiet;
      quiet = freopen("/dev/null", "w", stdout);
      std::string name = ":" + std::to_string(n);
      execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             (char *)nullptr);
      // Reached when Xvfb could not be run. _exit skips the exit handlers and buffered output that
      // the child inherited from the test.
      _exit(127);
    }
    // Polls for up to about 5 s (100 times 50 ms). The child's exit is checked before the socket,
    // because a socket of this name may also belong to another server that took the number first.
    for (int t = 0; t < 100; t++) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid)
        break;  // lost the number to another server: try the next
      if (file_exists(sock)) {
        d.pid = pid;
        // An unset DISPLAY is saved as an empty string, and stop_private_display puts back that
        // empty string; display_available treats both alike.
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

// Does nothing when no server was started, and setting pid back to -1 makes a second call
// harmless. The waitpid reaps the server so that no zombie is left.
void stop_private_display(PrivateDisplay &d)
{
  if (d.pid < 0)
    return;
  kill(d.pid, SIGTERM);
  waitpid(d.pid, nullptr, 0);
  setenv("DISPLAY", d.saved.c_str(), 1);
  d.pid = -1;
}


// Tells whether DISPLAY names something; it does not try to connect to a server.
bool display_available()
{
  const char *d = getenv("DISPLAY");
  return d && *d;
}

bool game_files_built(void)
{
  // Each path must be a regular file, so a folder of the same name does not count as built.
  struct stat st;
  for (const char *name : {"/vantrel", "/data/data.dat", "/vantrel-replay"})
    if (stat((std::string(VANTREL_RUN_DIR) + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
  return true;
}

// Fills in the paths of g but starts nothing. The result can be adjusted before start_game, for
// example by use_fake_pad or by setting stderr_file.
GameProcess prepare_game(const std::string &tag, bool with_data)
{
  GameProcess g;
  g.dir = make_scratch_dir(tag);
  g.state_file = g.dir + "/state.txt";
  std::string run = VANTREL_RUN_DIR;
  run_quiet("cp '" + run + "/vantrel' '" + g.dir + "/vantrel'");
  mkdir((g.dir + "/data").c_str(), 0755);
  mkdir((g.dir + "/replays").c_str(), 0755);
  // The "/." copies the contents of data into the folder made above; without it they would end up
  // in data/data. The characters folder has not been made yet, so there a plain cp -r creates it.
  if (with_data)
    run_quiet("cp -r '" + run + "/data/.' '" + g.dir + "/data/'");
  run_quiet("cp -r '" + run + "/characters' '" + g.dir + "/characters'");
  std::string bin = g.dir + "/.fakebin";
  mkdir(bin.c_str(), 0755);
  // The recorder sits in a folder of its own that start_game puts first on PATH, ahead of a system
  // xmessage. Its script appends, so the boxes stay in the order they were shown.
  g.boxes_file = bin + "/boxes.txt";
  write_file(bin + "/xmessage",
             "#!/bin/bash\n"
             "# The text is the last argument; records end with a line of five '='.\n"
             "printf '%s\\n=====\\n' \"${@: -1}\" >> '" + g.boxes_file + "'\n"
             "exit 0\n");
  chmod((bin + "/xmessage").c_str(), 0755);
  return g;
}

// Forks and execs the game. True means just that the fork worked: if the program cannot be run,
// the child ends with 127 and a later wait sees that as the exit code. The paths in g must be
// absolute, since the child changes to "/" before using them.
bool start_game(GameProcess &g, const std::vector<std::string> &args)
{
  if (g.state_file.empty())
    g.state_file = g.dir + "/state.txt";
  // Clearing these lets one GameProcess be started again: old state lines cannot satisfy a new
  // wait, and an old exit code cannot make the new run look finished. log.txt and the box file are
  // not touched here.
  remove(g.state_file.c_str());
  g.state_seen = 0;
  g.exit_code = -1;
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    std::string path = g.dir + "/.fakebin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("VANTREL_STATE_FILE", g.state_file.c_str(), 1);
    // Run from elsewhere: the game must find its files through its own folder.
    if (chdir("/") != 0)
      _exit(126);
    if (!g.pad_dir.empty()) {
      // Set in the child only, so the test process and its other helpers run without the preloaded
      // library.
      setenv("LD_PRELOAD", VANTREL_FAKE_PAD_LIBRARY, 1);
      setenv("VANTREL_FAKE_PAD", g.pad_dir.c_str(), 1);
    }
    FILE *quiet = freopen(g.stderr_file.empty() ? "/dev/null" : g.stderr_file.c_str(), "w", stderr);
    (void)quiet;
    std::vector<char *> argv;
    std::string prog = g.dir + "/vantrel";
    argv.push_back(&prog[0]);
    // execv wants writable, null-terminated strings. The pointers are taken once the copy is
    // complete, so no later growth of the vector can move the strings they point to.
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

// Polls every 50 ms until a steady-clock deadline. With seconds = 0 it returns false without
// looking at the log.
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

int count_in_log(const GameProcess &g, const std::string &text)
{
  std::string log = game_log_text(g);
  int n = 0;
  // Searching on from at + 1 counts overlapping matches too: "aa" is found twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    n++;
  return n;
}

bool wait_for_log_count(const GameProcess &g, const std::string &text, int n, double seconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (count_in_log(g, text) >= n)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more look after the deadline catches text that arrived during the last sleep, and makes
  // seconds = 0 a plain check.
  return count_in_log(g, text) >= n;
}

// Returns whether the xdotool key command succeeded, which does not show that the game saw the
// key; callers wait for a state line for that. action and key go into a shell command unquoted, so
// anything beyond plain key names must come already quoted, as type_into_field does.
bool send_key_action(const GameProcess &, const std::string &action, const std::string &key)
{
  // Allegro's window carries no process id; on a private server the title finds it. In full
  // screen that window is unmapped and a nameless one covers the desktop, with the keyboard
  // grabbed: keys reach the game without focusing anything.
  // Every xdotool call is bounded: --sync waits for a focus change that a window being
  // unmapped or replaced may never report, and a hung helper would hang the whole test.
  FILE *p = popen("timeout 5 xdotool search --onlyvisible --name '^Vantrel v' 2>/dev/null | head -n 1", "r");
  char win[64] = { 0 };
  if (p) {
    if (!fgets(win, sizeof win, p))
      win[0] = 0;
    pclose(p);
  }
  win[strcspn(win, "\n")] = 0;
  // With no window found the focus step is left out and the key goes to whatever has the focus.
  // The ";" after the focus command means that its failure neither stops the key nor changes the
  // result.
  std::string focus = win[0] ? std::string("timeout 5 xdotool windowfocus --sync ") + win + " >/dev/null 2>&1; " : "";
  return system((focus + "timeout 5 xdotool " + action + " " + key + " >/dev/null 2>&1").c_str()) == 0;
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
  if (g.exit_code != -1)
    return g.exit_code;  // already seen ending by a wait for its state
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = waitpid(g.pid, &status, WNOHANG);
    if (r == g.pid) {
      // A signal is reported the way a shell does it, as 128 plus its number: a crash with SIGSEGV
      // (11) gives 139.
      g.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return g.exit_code;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The deadline has passed: SIGKILL cannot be ignored, so the blocking waitpid gets the process
  // reaped. The -2 stands apart from real exit codes (0 and up) and from -1, which means no end
  // has been seen yet.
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
    // The separator is 7 characters long and includes the line break printed after the text, hence
    // pos = end + 7. A record still being written has no full separator yet and is left out.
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

// ---- The state channel ----

bool state_matches(const std::string &line, const std::string &pattern)
{
  if (!pattern.empty() && pattern.back() == '*')
    return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  if (line.compare(0, pattern.size(), pattern) != 0)
    return false;
  return line.size() == pattern.size() || line[pattern.size()] == ' ';
}

// A last piece without a line break is left out, since it may be half written: "a\nb\nc" gives "a"
// and "b".
static std::vector<std::string> split_lines(const std::string &text)
{
  std::vector<std::string> lines;
  size_t at = 0;
  // Only whole lines: the game writes each with its line break in one go.
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

std::vector<std::string> state_lines(const GameProcess &g)
{
  return split_lines(read_file(g.state_file));
}

// Counts over the whole file, regardless of state_seen, and does not move it.
int count_states(const GameProcess &g, const std::string &pattern)
{
  int n = 0;
  for (const std::string &line : state_lines(g))
    n += state_matches(line, pattern);
  return n;
}

std::string last_state(const GameProcess &g, const std::string &pattern)
{
  std::vector<std::string> lines = state_lines(g);
  for (size_t i = lines.size(); i-- > 0;)
    if (state_matches(lines[i], pattern))
      return lines[i];
  return "";
}

// Looks for a matching line after g.state_seen and goes past it.
static bool take_state(GameProcess &g, const std::string &pattern)
{
  // state_seen moves only on a match, to the byte after that line's break. With "a\nb\n" and the
  // pattern "b" it goes from 0 to 4, and "a" is passed over for good; with no match, the lines
  // stay available to the next wait.
  std::string text = read_file(g.state_file);
  size_t at = g.state_seen;
  for (size_t end; at < text.size() && (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    if (state_matches(text.substr(at, end - at), pattern)) {
      g.state_seen = end + 1;
      return true;
    }
  }
  return false;
}

// -1 while the game runs; its exit code once it has ended (reaped here, kept in g).
static bool game_has_ended(GameProcess &g)
{
  // waitpid can deliver the end of a process just once, so the code is kept in g and later calls
  // answer from there.
  if (g.exit_code != -1)
    return true;
  int status;
  if (g.pid > 0 && waitpid(g.pid, &status, WNOHANG) == g.pid) {
    g.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  return false;
}

// Adds a non-fatal failure, so the caller goes on and must itself return false. At most the last
// 20 lines are shown: of 45 lines, those from index 25 on. The cause is taken from exit_code, so
// an end noticed by the preceding wait is named instead of a timeout.
static void report_missing_state(GameProcess &g, const std::string &pattern, double seconds)
{
  std::vector<std::string> lines = state_lines(g);
  std::string shown;
  for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); i++)
    shown += "  " + lines[i] + "\n";
  std::string why = g.exit_code != -1 ? "the game ended (exit code " + std::to_string(g.exit_code) + ")"
                                      : "waited " + std::to_string((int)seconds) + " s";
  ADD_FAILURE() << "no state line \"" << pattern << "\": " << why << "; the last lines seen:\n"
                << (shown.empty() ? "  (none)\n" : shown);
}

static bool wait_quietly(GameProcess &g, const std::string &pattern, double seconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
  for (;;) {
    // The end of the game is checked before the file is read. The other way round, a line written
    // just before the exit could fall between the two steps and be missed. The deadline is checked
    // last, so seconds = 0 still looks once.
    bool ended = game_has_ended(g);
    if (take_state(g, pattern))
      return true;
    if (ended || std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool wait_for_state(GameProcess &g, const std::string &pattern, double seconds)
{
  if (wait_quietly(g, pattern, seconds))
    return true;
  report_missing_state(g, pattern, seconds);
  return false;
}

// A file that does not exist yet counts as size 0, so a wait then starts from its beginning.
static size_t state_size(const GameProcess &g)
{
  struct stat st;
  return stat(g.state_file.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

static bool hold_until_quietly(GameProcess &g, const std::string &key, const std::string &pattern,
                               double seconds)
{
  // Taken before the key goes down, so that a line already in the file cannot pass for the answer
  // to this press. state_seen is only ever moved forward here.
  size_t from = state_size(g);
  if (g.state_seen < from)
    g.state_seen = from;
  send_key_action(g, "keydown", key);
  bool seen = wait_quietly(g, pattern, seconds);
  // Sent whether or not the line came; a key left down would spoil the steps that follow.
  send_key_action(g, "keyup", key);
  return seen;
}

bool hold_key_until(GameProcess &g, const std::string &key, const std::string &pattern, double seconds)
{
  if (hold_until_quietly(g, key, pattern, seconds))
    return true;
  report_missing_state(g, pattern, seconds);
  return false;
}

// Skips the lines already written, like the holding helpers, but sends press and release in one
// xdotool call.
bool tap_key_seen(GameProcess &g, const std::string &key, const std::string &pattern, double seconds)
{
  size_t from = state_size(g);
  if (g.state_seen < from)
    g.state_seen = from;
  send_key_action(g, "key", key);
  return wait_quietly(g, pattern, seconds);
}

bool tap_key_until(GameProcess &g, const std::string &key, const std::string &pattern, double seconds)
{
  size_t from = state_size(g);
  if (g.state_seen < from)
    g.state_seen = from;
  send_key_action(g, "key", key);
  if (wait_quietly(g, pattern, seconds))
    return true;
  report_missing_state(g, pattern + " after " + key, seconds);
  return false;
}

bool move_menu_cursor(GameProcess &g, const std::string &menu, const std::string &label)
{
  std::string cursor = "menu " + menu + " item=";
  std::string wanted = cursor + label;
  // A menu has at most seven items and wraps round: a few more steps than that allow for
  // a held key that the game counted twice.
  for (int step = 0; step < 20; step++) {
    // Reads the latest cursor line even if an earlier wait has gone past it. Only when the menu
    // has written none yet does it wait for the first one.
    std::string now = last_state(g, cursor + "*");
    if (now.empty() && !wait_for_state(g, cursor + "*"))
      return false;
    if (last_state(g, cursor + "*") == wanted)
      return true;
    // Accepts a cursor line for any item; the next round compares it with the wanted one. Waiting
    // for the wanted item directly would hold Down across the items in between.
    if (!hold_until_quietly(g, "Down", cursor + "*", 20)) {
      report_missing_state(g, cursor + "* after Down", 20);
      return false;
    }
  }
  report_missing_state(g, wanted, 0);
  return false;
}

bool choose_menu_item(GameProcess &g, const std::string &menu, const std::string &label,
                      const std::string &then)
{
  // Return is pressed only once the cursor is known to be on the item.
  return move_menu_cursor(g, menu, label) && hold_key_until(g, "Return", then);
}

bool leave_through_exit(GameProcess &g)
{
  // If the cursor is on Exit already, the first Escape is left out, as it would take the item at
  // once.
  if (last_state(g, "menu main") != "menu main item=Exit" &&
      !hold_key_until(g, "Escape", "menu main item=Exit"))
    return false;
  // A press that a starved game saw twice has chosen "Exit" already.
  if (!last_state(g, "screen enter=credits").empty())
    return true;
  return hold_key_until(g, "Escape", "screen enter=credits");
}

// Takes everything after " text=" (6 characters) up to the line's end, so blanks in the text are
// kept. No field line at all gives the same empty string as an empty field.
static std::string field_text(const GameProcess &g)
{
  std::string line = last_state(g, "field *");
  size_t at = line.find(" text=");
  return at == std::string::npos ? "" : line.substr(at + 6);
}

static bool wait_for_field(GameProcess &g, const std::function<bool(const std::string &)> &done,
                           const std::string &what)
{
  // 1000 rounds of 20 ms make the 20 s named in the report. It looks at the latest field line and
  // leaves state_seen alone, so the field lines stay visible to later waits.
  for (int i = 0; i < 1000; i++) {
    if (done(field_text(g)))
      return true;
    if (game_has_ended(g))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  report_missing_state(g, what, 20);
  return false;
}

bool type_into_field(GameProcess &g, const std::string &text)
{
  // The text passes through a shell, so it is put in single quotes, with each quote inside closed,
  // escaped and reopened: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  send_key_action(g, "type --delay 40", quoted);
  // Only the ending is compared, so text that stood in the field before does not matter.
  return wait_for_field(g, [&](const std::string &now) {
    return now.size() >= text.size() && now.compare(now.size() - text.size(), text.size(), text) == 0;
  }, "field text ending in " + text);
}

bool clear_field(GameProcess &g)
{
  // One BackSpace is sent for each byte of the text last reported; with nothing to erase, no key
  // is sent.
  size_t n = field_text(g).size();
  if (n == 0)
    return true;
  send_key_action(g, "key --repeat " + std::to_string(n) + " --delay 20", "BackSpace");
  return wait_for_field(g, [](const std::string &now) { return now.empty(); }, "an empty field");
}

void use_fake_pad(GameProcess &g, bool plugged)
{
  // The map the run folder ships, as a player finds it.
  run_quiet("cp '" VANTREL_RUN_DIR "/gamepad.txt' '" + g.dir + "/gamepad.txt'");
  // start_game preloads the pad library only when pad_dir is set, which is why this has to come
  // first. The events file starts empty and pad_script appends to it.
  g.pad_dir = g.dir + "/.pad";
  mkdir(g.pad_dir.c_str(), 0700);
  write_file(g.pad_dir + "/events", "");
  plug_pad(g, plugged);
}

// Only the presence of the "plugged" file changes; it can be called again while the game runs.
void plug_pad(const GameProcess &g, bool plugged)
{
  std::string path = g.pad_dir + "/plugged";
  if (plugged)
    write_file(path, "");
  else
    unlink(path.c_str());
}

// Opens and closes the file on each call, so the lines leave the buffer before the caller starts
// to wait. If the file cannot be opened, the input is dropped silently and a wait that depends on
// it runs out.
void pad_script(const GameProcess &g, const std::string &lines)
{
  FILE *f = fopen((g.pad_dir + "/events").c_str(), "a");
  if (!f)
    return;
  fputs(lines.c_str(), f);
  fclose(f);
}

std::string pad_button(int number)
{
  return "button " + std::to_string(number) + " 1";
}

std::string pad_axis(int number, int value)
{
  return "axis " + std::to_string(number) + " " + std::to_string(value);
}

// The same input at rest: a button let go, an axis centred.
static std::string pad_rest(const std::string &input)
{
  // Replaces the last number by 0: "axis 7 32767" becomes "axis 7 0", and "button 0 1" becomes
  // "button 0 0".
  return input.substr(0, input.rfind(' ')) + " 0";
}

static bool hold_pad_quietly(GameProcess &g, const std::string &input, const std::string &pattern,
                             double seconds)
{
  // Same order as for keys: note the file's size, press, wait, release. For button 0 the script
  // gets "60 button 0 1" and later "0 button 0 0".
  size_t from = state_size(g);
  if (g.state_seen < from)
    g.state_seen = from;
  // A few frames after whatever the pad did before, so that the game sees it let go.
  pad_script(g, std::to_string(PAD_GAP_MS) + " " + input + "\n");
  bool seen = wait_quietly(g, pattern, seconds);
  pad_script(g, "0 " + pad_rest(input) + "\n");
  return seen;
}

bool hold_pad_until(GameProcess &g, const std::string &input, const std::string &pattern,
                    double seconds)
{
  if (hold_pad_quietly(g, input, pattern, seconds))
    return true;
  report_missing_state(g, pattern + " (holding pad " + input + ")", seconds);
  return false;
}

bool step_pad_until(GameProcess &g, const std::string &input, const std::string &cursor,
                    const std::string &wanted, int max_steps)
{
  // Checks the cursor up to max_steps + 1 times but moves it at most max_steps times; the last
  // round only looks at where the final step led.
  for (int step = 0; step <= max_steps; step++) {
    if (last_state(g, cursor + "*").empty() && !wait_for_state(g, cursor + "*"))
      return false;
    if (last_state(g, cursor + "*") == cursor + wanted)
      return true;
    if (step < max_steps && !hold_pad_quietly(g, input, cursor + "*", 20)) {
      report_missing_state(g, cursor + "* (holding pad " + input + ")", 20);
      return false;
    }
  }
  report_missing_state(g, cursor + wanted, 0);
  return false;
}

bool choose_with_pad(GameProcess &g, const std::string &menu, const std::string &label,
                     const std::string &then)
{
  // The d-pad is an axis, not a set of buttons: 32767 is a full push, and pad_rest brings it back
  // to 0 between steps.
  return step_pad_until(g, pad_axis(PAD_DPAD_Y, 32767), "menu " + menu + " item=", label) &&
         hold_pad_until(g, pad_button(PAD_A), then);
}

bool play_game_to_its_end(GameProcess &g, PlayInput input)
{
  bool pad = input == PLAY_WITH_PAD;
  auto jump = [&](bool down) {
    if (pad)
      pad_script(g, "0 " + (down ? pad_button(PAD_A) : pad_rest(pad_button(PAD_A))) + "\n");
    else
      send_key_action(g, down ? "keydown" : "keyup", "space");
  };
  int side = 0;  // -1 running left, 1 right, 0 neither
  // Does nothing when the direction stays the same. On the keyboard the old arrow is released
  // before the new one goes down, while a single axis value replaces the old one on the pad.
  auto run = [&](int to) {
    if (to == side)
      return;
    if (pad) {
      pad_script(g, "0 " + pad_axis(PAD_STICK_X, 32767 * to) + "\n");
    } else {
      if (side)
        send_key_action(g, "keyup", side < 0 ? "Left" : "Right");
      if (to)
        send_key_action(g, "keydown", to < 0 ? "Left" : "Right");
    }
    side = to;
  };
  // A jump that pushed the view up a little can also drop the player below the screen
  // before the scroll has begun: the climb stops at whichever comes first.
  size_t climb_from = g.state_seen;
  // Searches from where the waits stood at the start and does not move state_seen. The wait for
  // "game fell*" further down can therefore still find a fall that this search has already
  // noticed.
  auto climb_over = [&] {
    std::string text = read_file(g.state_file);
    size_t at = climb_from;
    for (size_t end; at < text.size() && (end = text.find('\n', at)) != std::string::npos;
         at = end + 1) {
      std::string line = text.substr(at, end - at);
      if (state_matches(line, "game scroll level=0") || state_matches(line, "game fell*"))
        return true;
    }
    return false;
  };
  jump(true);
  bool over = false;
  // 100 turns of 24 checks, 50 ms apart, give 1.2 s per direction and about 120 s in all, the
  // figure in the report below. Even turns run right, odd ones left.
  for (int turn = 0; turn < 100 && !over && !game_has_ended(g); turn++) {
    run(turn % 2 ? -1 : 1);
    for (int t = 0; t < 24 && !(over = climb_over()); t++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool hold = input == PLAY_HOLDING_THROUGH_FALL;
  // Comes before the check of over, so on a failure too the jump is released, and the run as well
  // unless hold is set.
  run(hold ? 1 : 0);
  jump(false);
  if (!over) {
    report_missing_state(g, "game scroll level=0 or game fell (running from wall to wall, "
                            "jump held)", 120);
    return false;
  }
  // At the slowest scroll the bottom of the screen comes up 25 pixels a second: the player
  // standing where the climb left it has fallen out within some 20 s.
  if (!wait_for_state(g, "game fell*", 90))
    return false;
  if (hold) {
    jump(true);
    return true;
  }
  // Jump held through a fall may have ended the game already.
  if (wait_quietly(g, "game ended quit=no", 0))
    return true;
  return pad ? hold_pad_until(g, pad_button(PAD_A), "game ended quit=no")
             : hold_key_until(g, "space", "game ended quit=no");
}
