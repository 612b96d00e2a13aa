// Shared helpers of the score server's tests (see server_fixtures.h).
#include "server_fixtures.h"

#include "game/game.h"
#include "input/input.h"
#include "replay/climber.h"
#include "input/input.h"
#include "replay/replay.h"
#include "server/verify.h"
#include "support/test_support.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <cstdlib>
#include <thread>

namespace {

// The trailing slash is needed because program names are appended directly, as in pg_bin +
// "initdb".
const char *const pg_bin = "/usr/lib/postgresql/15/bin/";


// Runs argv; as root, as the user nobody (PostgreSQL refuses to run as root).
int run_as_postgres_user(std::vector<std::string> argv, std::string *output)
{
  // The "--" ends runuser's own options, so switches such as -D reach the command itself.
  if (getuid() == 0)
    argv.insert(argv.begin(), {"runuser", "-u", "nobody", "--"});
  // A file of its own rather than a scratch folder: this also runs as the program ends,
  // after the test runner that tracks scratch folders is gone.
  const char *base = getenv("TMPDIR");
  std::string tmp = std::string(base && *base ? base : "/tmp") + "/vantrel-pgcmd-XXXXXX";
  int out_fd = mkstemp(&tmp[0]);
  if (out_fd < 0)
    return -1;
  close(out_fd);
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens the file before runuser changes user. mkstemp makes it readable and writable
    // by its owner alone, so nobody could not open it, but an inherited descriptor still works.
    int fd = open(tmp.c_str(), O_WRONLY | O_TRUNC);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char *> args;
    for (auto &a : argv)
      args.push_back(&a[0]);
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the static destructors copied by fork. A plain exit here would run ~ClusterOwner
    // in the child and take down the parent's cluster.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (output)
    *output = read_file(tmp);
  unlink(tmp.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Holds the program's one cluster. tried records the attempt, not its success, so a failed setup
// is not repeated for each test; the destructor runs at program exit.
struct ClusterOwner {
  PostgresCluster cluster;
  bool tried = false;
  ~ClusterOwner() { postgres_remove(cluster); }
};

ClusterOwner owner;

}  // namespace

// Stops the server before its data goes. The data folder is deleted as the user that created it,
// and the enclosing folder by the test process itself. Clearing dir makes a second call do
// nothing.
void postgres_remove(PostgresCluster &c)
{
  if (c.running)
    postgres_stop(c);
  if (!c.dir.empty()) {
    run_as_postgres_user({"rm", "-rf", c.dir + "/data"}, nullptr);
    remove_scratch_dir(c.dir);
    c.dir.clear();
  }
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning, so nothing reserves the port afterwards. Returns 0 if either call
// fails.
int free_loopback_port()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, (sockaddr *)&a, sizeof a) == 0 && getsockname(fd, (sockaddr *)&a, &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Builds the cluster on the first call and returns the same object afterwards, even after a
// failure. Each failing step leaves its reason in why_not, so callers look there before using
// conninfo.
PostgresCluster &postgres_cluster()
{
  PostgresCluster &c = owner.cluster;
  if (owner.tried)
    return c;
  owner.tried = true;
  if (access((std::string(pg_bin) + "initdb").c_str(), X_OK) != 0) {
    c.why_not = "PostgreSQL 15 is not installed (scripts/setup installs it)";
    return c;
  }
  // The cluster serves every test of the program: it goes with the program, not the test.
  c.dir = make_scratch_dir("postgres");
  own_scratch_dir(c.dir);
  // initdb runs as nobody when the tests run as root, and has to create data inside this folder,
  // hence the change of owner.
  if (getuid() == 0) {
    struct passwd *pw = getpwnam("nobody");
    if (!pw || chown(c.dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      c.why_not = "cannot hand the cluster's folder to the user nobody";
      return c;
    }
  }
  chmod(c.dir.c_str(), 0700);
  std::string out;
  // The superuser made by -U is the one conninfo names, and trust authentication is why conninfo
  // carries no password.
  if (run_as_postgres_user({std::string(pg_bin) + "initdb", "-D", c.dir + "/data", "-A", "trust",
                            "-U", "vantrel", "--no-sync", "-E", "UTF8"},
                           &out) != 0) {
    c.why_not = "initdb failed: " + out;
    return c;
  }
  // The port is chosen once and kept, so conninfo stays valid when the cluster is stopped and
  // started again.
  c.port = free_loopback_port();
  c.conninfo = "host=127.0.0.1 port=" + std::to_string(c.port) + " user=vantrel";
  if (!postgres_start(c))
    c.why_not = "the cluster does not start";
  return c;
}

bool postgres_start(PostgresCluster &c)
{
  std::string out;
  std::string options = "-p " + std::to_string(c.port) + " -k " + c.dir +
                        " -c listen_addresses=" + c.listen + " -c fsync=off -c max_connections=100";
  c.running = run_as_postgres_user({std::string(pg_bin) + "pg_ctl", "-D", c.dir + "/data", "-o",
                                    options, "-l", c.dir + "/log", "-w", "start"},
                                   &out) == 0;
  return c.running;
}

// PostgreSQL uses the first matching line of pg_hba.conf, so the appended line serves only
// connections that no earlier line matches. A running server does not see it until it reloads or
// restarts. An empty read counts as failure, so the file is not replaced by this line alone.
bool postgres_trust(PostgresCluster &c, const std::string &network)
{
  std::string hba = c.dir + "/data/pg_hba.conf";
  std::string text = read_file(hba);
  if (text.empty())
    return false;
  write_file(hba, text + "host all all " + network + " trust\n");
  return true;
}

// Fast mode disconnects open clients instead of waiting for them. If the stop fails, running stays
// true and postgres_remove will try again.
bool postgres_stop(PostgresCluster &c)
{
  bool stopped = run_as_postgres_user({std::string(pg_bin) + "pg_ctl", "-D", c.dir + "/data",
                                       "-m", "fast", "-w", "stop"},
                                      nullptr) == 0;
  if (stopped)
    c.running = false;
  return stopped;
}

// Connects to the postgres database because a session cannot drop the one it is using. DROP and
// CREATE go in separate PQexec calls, since several statements in one call share a transaction,
// which these two refuse. The name is inserted unquoted, so it must be a plain lower-case
// identifier: SQL folds capitals, but conninfo does not.
std::string postgres_new_database(PostgresCluster &c, const std::string &name)
{
  PGconn *conn = PQconnectdb((c.conninfo + " dbname=postgres").c_str());
  PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + name).c_str()));
  PQclear(PQexec(conn, ("CREATE DATABASE " + name).c_str()));
  PQfinish(conn);
  return c.conninfo + " dbname=" + name;
}

std::string ServerProcess::url() const
{
  return "http://127.0.0.1:" + std::to_string(port);
}

// The condition is tested before the clock, so even zero seconds gives it one try. The steady
// clock keeps changes to the system time from altering the wait.
bool wait_until(double seconds, const std::function<bool()> &done)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Starts the server on ports the kernel picks and learns them from its log, which is its
// redirected stderr. The caller's args follow the default ones. On failure, why receives the log
// and the process is ended.
bool start_server(ServerProcess &s, const std::vector<std::string> &args, std::string *why)
{
  s.log_path = make_scratch_dir("server-log") + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(s.log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<std::string> argv = {std::string(VANTREL_RUN_DIR) + "/vantrel-server", "--listen",
                                     "127.0.0.1:0"};
    if (std::find(args.begin(), args.end(), "--metrics-listen") == args.end())
      argv.insert(argv.end(), {"--metrics-listen", "127.0.0.1:0"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> list;
    for (auto &a : argv)
      list.push_back(&a[0]);
    list.push_back(nullptr);
    execv(list[0], list.data());
    _exit(127);
  }
  s.pid = pid;
  const std::string mark = "listening on http", metrics_mark = "metrics on http://";
  // An argument that is exactly "off" means no metrics line is awaited; otherwise both lines must
  // appear before the ports are read.
  bool metrics = std::find(args.begin(), args.end(), "off") == args.end();
  bool up = wait_until(20, [&] {
    std::string log = read_file(s.log_path);
    size_t at = log.find(mark), m = log.find(metrics_mark);
    if (at != std::string::npos && (!metrics || m != std::string::npos)) {
      // The port follows the address: http://127.0.0.1:PORT, or http://[::]:PORT.
      size_t host = log.find("://", at);
      if (host != std::string::npos && log.compare(host + 3, 1, "[") == 0)
        host = log.find(']', host);
      size_t colon = host == std::string::npos ? host : log.find(':', host + 1);
      s.port = colon == std::string::npos ? 0 : atoi(log.c_str() + colon + 1);
      m = m == std::string::npos ? m : log.find(':', m + metrics_mark.size());
      s.metrics_port = m == std::string::npos ? 0 : atoi(log.c_str() + m + 1);
      return true;
    }
    // An exited child also ends the wait, so an early death does not cost the full 20 seconds.
    // s.port, if still 0, then tells this from a successful start.
    return waitpid(s.pid, nullptr, WNOHANG) == s.pid;
  });
  if (!up || !s.port) {
    *why = "the server did not start; its log:\n" + read_file(s.log_path);
    kill_server(s);
    return false;
  }
  return true;
}

// Signals the server and reaps it. Returns its exit code, or the negated signal number if a signal
// ended it, so SIGKILL gives -9. Zeroing pid makes a repeated call return -1 without signalling
// anything.
static int end_server(ServerProcess &s, int sig)
{
  if (s.pid <= 0)
    return -1;
  kill(s.pid, sig);
  int status = 0;
  waitpid(s.pid, &status, 0);
  s.pid = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
}

int stop_server(ServerProcess &s)
{
  return end_server(s, SIGTERM);
}

void kill_server(ServerProcess &s)
{
  end_server(s, SIGKILL);
}

std::string server_log(const ServerProcess &s)
{
  return read_file(s.log_path);
}

// Exit code 126 means the folder could not be entered and 127 that the command could not be run; a
// command ended by a signal gives -1. Output mixes stdout and stderr, and stdin is empty.
int run_command(const std::vector<std::string> &command, std::string *output,
                const std::string &cwd)
{
  std::string out = make_scratch_dir("program") + "/out";
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
      _exit(126);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    std::vector<std::string> argv = command;
    std::vector<char *> list;
    for (auto &a : argv)
      list.push_back(&a[0]);
    list.push_back(nullptr);
    execvp(list[0], list.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (output)
    *output = read_file(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program(const std::string &program, const std::vector<std::string> &args,
                std::string *output, const std::string &cwd)
{
  std::vector<std::string> argv = {std::string(VANTREL_RUN_DIR) + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, output, cwd);
}

std::string fixture_replay()
{
  return read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/held_jump_42.kvl");
}

// Appends the low byte first: 258 becomes the bytes 2, 1, 0, 0. The unsigned cast keeps the shifts
// well defined for negative values.
static void put32(std::string &s, int32_t v)
{
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; i++)
    s.push_back((char)((u >> (8 * i)) & 255));
}

// Lets the climber play a whole game, choosing the keys for each pass from the state the previous
// one left. The cap of 1000000 passes ends a game that would otherwise go on. The bytes are read
// back from a file written by the game's own save function.
std::string climbed_replay(int seed, int variant, int *score, int *passes)
{
  GAME g;
  init_game(&g);
  g.rules_decoration = 0;
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  new_recorded_game(&g, log, seed, 0);
  start_play_rules(&g);
  CLIMBER bot;
  climber_start(&bot, variant);
  int n = 0;
  while (g.play_state.keep_playing && n < 1000000) {
    play_pass(&g, climber_keys(&bot, &g));
    n++;
  }
  *score = current_score(&g);
  *passes = n;
  std::string path = make_scratch_dir("climbed") + "/run.kvl";
  save_recorded_game(&g, path.c_str(), "CLIMBER");
  destroy_replay(log);
  return read_file(path);
}

// The checksum is recomputed first, so edited fields still match it, and a checksum set by an edit
// is overwritten. The header takes 98 bytes (6 + 4 + 32 + 32 + 6 × 4) and each entry 5, so two
// entries give 108 bytes.
std::string replay_bytes(REPLAY *r)
{
  r->checksum = replay_checksum(r);
  std::string s(r->magic, 6);
  put32(s, r->count);
  s.append(r->name, 32);
  s.append(r->date, 32);
  for (int32_t v : {r->score, r->floor, r->combo, r->rejump, r->seed, r->checksum})
    put32(s, v);
  for (int j = 0; j < r->count; j++) {
    put32(s, r->entries[j].run);
    s.push_back((char)r->entries[j].bits);
  }
  return s;
}

std::string edited_replay(const std::function<void(REPLAY *)> &edit)
{
  return edited_replay(fixture_replay(), edit);
}

// Returns an empty string when the bytes do not load. The replay is freed here, so edit must
// neither free it nor keep the pointer.
std::string edited_replay(const std::string &bytes, const std::function<void(REPLAY *)> &edit)
{
  REPLAY *r = load_replay_bytes((const unsigned char *)bytes.data(), bytes.size());
  if (!r)
    return std::string();
  edit(r);
  std::string out = replay_bytes(r);
  destroy_replay(r);
  return out;
}

// Needs passes of at least 2, or the first run turns negative; 500 passes store a run of 498.
// Score, floor and the other header fields stay those of the fixture.
std::string standing_replay(long long passes, int seed)
{
  return edited_replay([&](REPLAY *r) {
    r->seed = seed;
    r->count = 2;
    r->entries[0] = REPLAY_ENTRY{0, (int32_t)(passes - 2)};
    r->entries[1] = REPLAY_ENTRY{0, 0};
  });
}

// A given from address becomes the connection's source, so the server sees that address as its
// peer. The caller closes the returned descriptor; -1 means the bind or connect failed.
int connect_to(int port, const char *from)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (from) {
    sockaddr_in f = {};
    f.sin_family = AF_INET;
    inet_pton(AF_INET, from, &f.sin_addr);
    if (bind(fd, (sockaddr *)&f, sizeof f) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The timeout applies to each recv, not to the whole read, so a peer that keeps sending can extend
// it. 2.5 seconds becomes 2 s and 500000 µs; 0 would mean waiting without limit. Close, timeout
// and error all return what has arrived, and fd stays open.
std::string read_all(int fd, double seconds)
{
  timeval tv = {(time_t)seconds, (suseconds_t)((seconds - (time_t)seconds) * 1e6)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char b[4096];
  ssize_t n;
  while ((n = recv(fd, b, sizeof b, 0)) > 0)
    got.append(b, (size_t)n);
  return got;
}

std::string renamed_replay(const std::string &name)
{
  return edited_replay([&](REPLAY *r) {
    // Clearing the whole field first removes the old name's tail and keeps the last byte zero when
    // a long name is cut.
    memset(r->name, 0, sizeof r->name);
    strncpy(r->name, name.c_str(), sizeof r->name - 1);
  });
}

// Each step pairs a tick count with key bits. An empty string means no log, an unfinished game or
// a failed save.
std::string scripted_game(int seed, const std::vector<std::pair<int, int>> &steps)
{
  std::vector<INPUT_STEP> script;
  for (auto &[ticks, bits] : steps)
    script.push_back(INPUT_STEP{ticks, bits});
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  if (!log)
    return "";
  GAME game;
  init_game(&game);
  GAME_OUTCOME out;
  record_scripted_game(&game, log, seed, 0, script.data(), (int)script.size(), &out, nullptr,
                       nullptr);
  std::string bytes, path = make_scratch_dir("game") + "/game.kvl";
  if (out.finished && save_recorded_game(&game, path.c_str(), "Dorvik"))
    bytes = read_file(path);
  destroy_replay(log);
  return bytes;
}

std::string other_game(int n, int seed)
{
  // The fixture's own script with its first jump held n passes longer.
  std::vector<std::pair<int, int>> steps;
  std::string script = read_file(std::string(VANTREL_SOURCE_DIR) +
                                 "/tests/tools/data/held_jump_42.script");
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find('\n', at);
    // Without a final newline, end is npos, and substr then takes the rest of the text.
    std::string line = script.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? script.size() : end + 1;
    int ticks, bits;
    if (line[0] != '#' && sscanf(line.c_str(), "%d %d", &ticks, &bits) == 2)
      steps.emplace_back(ticks, bits);
  }
  if (!steps.empty())
    steps[0].first += n;
  return scripted_game(seed, steps);
}

// Makes variants of the fixture's script by changing one step at a time, so there are at most as
// many candidates as steps. count is the total wanted in games, including entries already there;
// on failure those found so far remain.
bool distinct_games(int count, std::vector<FixtureGame> *games, std::string *why)
{
  if (!vantrel_server::start_headless_rules()) {
    *why = "the rules do not start";
    return false;
  }
  std::vector<INPUT_STEP> script;
  std::istringstream in(read_file(std::string(VANTREL_SOURCE_DIR) +
                                  "/tests/tools/data/held_jump_42.script"));
  for (std::string line; std::getline(in, line);) {
    INPUT_STEP step;
    if (line.empty() || line[0] == '#' || sscanf(line.c_str(), "%d %d", &step.ticks, &step.bits) != 2)
      continue;
    script.push_back(step);
  }
  std::string dir = make_scratch_dir("fixture-games");
  std::set<std::string> seen;
  for (size_t at = 0; (int)games->size() < count && at < script.size(); at++) {
    std::vector<INPUT_STEP> steps = script;
    // The exclusive or removes the jump from a step that has it and adds it to one that lacks it.
    steps[at].bits ^= CTRL_JUMP;
    REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
    GAME game;
    init_game(&game);
    GAME_OUTCOME out;
    record_scripted_game(&game, log, FIXTURE_SEED, 0, steps.data(), (int)steps.size(), &out,
                         nullptr, nullptr);
    std::string path = dir + "/game.kvl";
    bool saved =
      out.finished && out.passes <= 1000 && save_recorded_game(&game, path.c_str(), "Fixture");
    // The log is freed before the check, so skipped candidates release theirs too.
    destroy_replay(log);
    if (!saved)
      continue;
    std::string bytes = read_file(path);
    // Different scripts can still yield identical replays, so the bytes themselves are compared. A
    // game counts only if the server's own verifier accepts it.
    if (!seen.insert(bytes).second ||
        vantrel_server::verify_replay_bytes(bytes, 1 << 30).verdict !=
          vantrel_server::ReplayFacts::ok)
      continue;
    games->push_back(FixtureGame{bytes, out.passes});
  }
  if ((int)games->size() < count) {
    *why = "only " + std::to_string(games->size()) + " distinct games could be made";
    return false;
  }
  return true;
}

