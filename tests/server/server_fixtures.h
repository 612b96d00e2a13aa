// What the score server's tests share: a throw-away PostgreSQL cluster, a real
// vantrel-server process on loopback, commands run as child processes, and replays of the
// fixture game made into the variants the tests send.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct REPLAY;

// A PostgreSQL cluster of its own in a temporary folder, on a free loopback port, run as an
// unprivileged user (nobody when the tests run as root). One per test program.
struct PostgresCluster {
  std::string dir, conninfo, why_not;
  std::string listen = "127.0.0.1";  // listen_addresses, taken at the next start
  int port = 0;
  bool running = false;
};
// The cluster of this test program, started on first use; running false (why_not says why)
// when PostgreSQL's programs are not installed or fail.
PostgresCluster &postgres_cluster();
bool postgres_stop(PostgresCluster &c);
bool postgres_start(PostgresCluster &c);
// Stops the cluster and removes its folder (done at the program's exit; a program that leaves
// through _exit calls it itself).
void postgres_remove(PostgresCluster &c);
// Lets clients from the network (CIDR) in without a password, from the next start.
bool postgres_trust(PostgresCluster &c, const std::string &network);
// A fresh database in the cluster: its connection string.
std::string postgres_new_database(PostgresCluster &c, const std::string &name);

// A loopback port free a moment ago: for a program that cannot pick its own.
int free_loopback_port();

struct ServerProcess {
  int pid = 0;
  int port = 0;
  int metrics_port = 0;  // 0 when metrics are off
  std::string log_path;
  std::string url() const;
};
// Starts build/run/vantrel-server with the arguments (--listen 127.0.0.1:0 is added, and
// --metrics-listen 127.0.0.1:0 unless the arguments name it) and waits until it listens. False with the log's text in *why when it does not.
bool start_server(ServerProcess &s, const std::vector<std::string> &args, std::string *why);
// SIGTERM and wait: the exit code, or minus the signal that ended it.
int stop_server(ServerProcess &s);
void kill_server(ServerProcess &s);  // SIGKILL and wait
std::string server_log(const ServerProcess &s);

// Runs a command (argv[0] searched on PATH); its exit code, output and error in *output.
int run_command(const std::vector<std::string> &argv, std::string *output,
                const std::string &cwd = "");
// Runs a program of the run folder (e.g. "vantrel-replay") with arguments; its exit code,
// standard output and error together in *output.
int run_program(const std::string &program, const std::vector<std::string> &args,
                std::string *output, const std::string &cwd = "");

// Waits up to seconds for done() to be true, polling every 20 ms.
bool wait_until(double seconds, const std::function<bool()> &done);

// A raw loopback connection for what no well-behaved client sends (-1 when refused), and
// what arrives on it until it closes or nothing comes for `seconds`.
// A connection may come from another loopback address (from "127.0.0.2", ...), so a test
// can be several clients.
int connect_to(int port, const char *from = nullptr);
std::string read_all(int fd, double seconds);

// The fixture game: seed 42, 487 passes (tests/tools/data/held_jump_42.kvl).
std::string fixture_replay();
enum { FIXTURE_SEED = 42, FIXTURE_PASSES = 487 };
// A game of the climber (tests/replay/climber.h, `variant`) on seed, recorded as a live game
// is: its replay's bytes, its score and passes.
std::string climbed_replay(int seed, int variant, int *score, int *passes);
// The bytes of a replay, with its checksum recomputed.
std::string replay_bytes(REPLAY *r);
// The fixture changed by edit (on the loaded record), checksum recomputed.
std::string edited_replay(const std::function<void(REPLAY *)> &edit);
// A replay of the given seed that stands still for `passes` passes (two log entries), its
// header claiming the fixture's score: costly to play through, refused at the end.
std::string standing_replay(long long passes, int seed = FIXTURE_SEED);
std::string edited_replay(const std::string &bytes, const std::function<void(REPLAY *)> &edit);
// The fixture under another player name in its header: the same game, other bytes.
std::string renamed_replay(const std::string &name);
// Another game on the seed, played through the rules: the fixture's script with its first
// jump held n passes longer (1 to 80: about 30 + n passes longer than the fixture's game).
std::string other_game(int n, int seed = FIXTURE_SEED);
// A game played through the rules from a script of (passes, bits) steps.
std::string scripted_game(int seed, const std::vector<std::pair<int, int>> &steps);


// Distinct real games on the fixture's seed, for workloads where every run must be a game
// of its own: the fixture's input script with the jump of one of its steps turned over
// (a few hundred games at most).
// Each verifies; most last about ten seconds (passes / 50). False with *why when fewer
// than count could be made.
struct FixtureGame {
  std::string bytes;
  int passes;
};
bool distinct_games(int count, std::vector<FixtureGame> *games, std::string *why);
