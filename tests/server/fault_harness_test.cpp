// Three score servers on one PostgreSQL behind HAProxy, through the faults of a data centre.
// Each server runs in a network namespace of its own on a bridge this test makes; PostgreSQL
// and HAProxy run beside the bridge. Players take challenges, play them (real replays of
// distinct games), submit them and read the tables through HAProxy while the test kills a
// server and starts it again, cuts one server's link to the database with nftables and
// mends it, restarts PostgreSQL and pauses a server past every timeout. A checker then
// reads every answer the players got and the final database: no run acknowledged with 201
// is missing, no challenge served two runs, no refused run is stored, every table equals
// the one computed from the stored runs, and every answer was 200, 201, a 4xx with a reason
// or a 503 with Retry-After, none late. Bounded: a fixed schedule of about a minute and a
// cap on every wait; only the loopback and the addresses of this test's namespaces are
// ever sent to.
#include "server_client.h"
#include "support/test_support.h"

#include "server/secrets.h"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using steady = std::chrono::steady_clock;

const int server_count = 3;
const int players = 18;
const double workload_seconds = 66;
const int client_timeout_s = 30;

std::string sh(const std::string &command, int *code = nullptr)
{
  std::string out;
  int c = run_command({"sh", "-c", command + " 2>&1"}, &out);
  if (code)
    *code = c;
  return out;
}

// The bridge, its namespaces and their addresses, named after this process so that two
// runs never share one; all removed when the test ends.
struct Network {
  std::string tag, bridge, subnet;
  std::vector<std::string> spaces;
  bool made = false;

  std::string host_address() const { return subnet + ".1"; }
  std::string server_address(int i) const { return subnet + "." + std::to_string(11 + i); }

  bool make(std::string *why)
  {
    int id = (int)(getpid() % 200) + 20;
    tag = "vf" + std::to_string(getpid() % 100000);
    bridge = tag + "br";
    subnet = "10.237." + std::to_string(id);
    int code = 0;
    std::string out = sh("ip link add " + bridge + " type bridge && ip addr add " +
                           host_address() + "/24 dev " + bridge + " && ip link set " + bridge +
                           " up",
                         &code);
    made = true;
    if (code) {
      *why = "cannot make the bridge: " + out;
      return false;
    }
    for (int i = 0; i < server_count; i++) {
      std::string ns = tag + "s" + std::to_string(i), host = tag + "h" + std::to_string(i),
                  peer = tag + "p" + std::to_string(i);
      out = sh("ip netns add " + ns + " && ip link add " + host + " type veth peer name " + peer +
                 " && ip link set " + peer + " netns " + ns + " && ip link set " + host +
                 " master " + bridge + " && ip link set " + host + " up && ip netns exec " + ns +
                 " ip addr add " + server_address(i) + "/24 dev " + peer + " && ip netns exec " +
                 ns + " ip link set " + peer + " up && ip netns exec " + ns + " ip link set lo up",
               &code);
      spaces.push_back(ns);
      if (code) {
        *why = "cannot make namespace " + ns + ": " + out;
        return false;
      }
    }
    return true;
  }

  // Drops every packet between server i and the database, both ways, until mended.
  bool cut(int i, int db_port)
  {
    int code = 0;
    std::string host = host_address(), port = std::to_string(db_port);
    std::string file = "/run/" + tag + "-cut.nft";
    write_file(file, "table inet vantrel_cut {\n"
                     "  chain to_db {\n    type filter hook output priority 0;\n"
                     "    ip daddr " + host + " tcp dport " + port + " drop\n  }\n"
                     "  chain from_db {\n    type filter hook input priority 0;\n"
                     "    ip saddr " + host + " tcp sport " + port + " drop\n  }\n}\n");
    sh("ip netns exec " + spaces[i] + " nft -f " + file, &code);
    unlink(file.c_str());
    return code == 0;
  }
  bool mend(int i)
  {
    int code = 0;
    sh("ip netns exec " + spaces[i] + " nft delete table inet vantrel_cut", &code);
    return code == 0;
  }

  ~Network()
  {
    if (!made)
      return;
    for (const std::string &ns : spaces)
      sh("ip netns del " + ns);
    sh("ip link del " + bridge);
  }
};

// A process started by this test, its output in a log.
struct Child {
  pid_t pid = 0;
  std::string log;
  bool stopped = false;

  // Runs argv, inside the network namespace `space` when it is not empty.
  bool start(const std::vector<std::string> &argv, const std::string &log_path,
             const std::string &space = "")
  {
    log = log_path;
    pid = fork();
    if (pid == 0) {
      if (!space.empty()) {
        int ns = open(("/run/netns/" + space).c_str(), O_RDONLY);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
          _exit(126);
      }
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      std::vector<std::string> copy = argv;
      std::vector<char *> list;
      for (auto &a : copy)
        list.push_back(&a[0]);
      list.push_back(nullptr);
      execvp(list[0], list.data());
      _exit(127);
    }
    return pid > 0;
  }
  void signal(int sig)
  {
    if (pid > 0)
      kill(pid, sig);
  }
  void end()
  {
    if (pid <= 0)
      return;
    kill(pid, SIGCONT);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
  }
  ~Child() { end(); }
};

// Every answer a player got.
struct Answer {
  std::string what;  // register, challenge, submit, table
  long status;
  std::string error;  // the refusal's code, or the client's error when no answer came
  int retry_after;
  double seconds;
};

// A submission as the player saw it in the end.
struct Submission {
  int player;
  long long challenge;
  std::string hash;     // of the replay sent
  long final_status;    // 201, 200, 4xx; 0 when it never got a final answer
  long long run = 0;    // from a 201 or a 200
  bool unsure = false;  // some attempt got 503 or no answer: stored or not, either is right
};

struct Record {
  std::mutex mutex;
  std::vector<Answer> answers;
  std::vector<Submission> submissions;
  std::map<std::string, long long> count;  // by kind and status, for the report

  void add(const Answer &a)
  {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(a);
    count[a.what + " " + std::to_string(a.status)]++;
  }
};

struct Fault {
  double at;
  std::string what;
};

std::string sha256_hex_of(const std::string &bytes);

class Player {
public:
  Player(int index, const std::string &front, Record &record, const std::vector<FixtureGame> &games,
         std::atomic<int> &next_game, steady::time_point end)
    : index_(index),
      front_(front),
      record_(record),
      games_(games),
      next_game_(next_game),
      end_(end),
      random_(1000 + index)
  {
  }

  void run()
  {
    if (!register_player())
      return;
    while (steady::now() < end_) {
      int g = next_game_++;
      if (g >= (int)games_.size())
        return;
      long long challenge = take_challenge();
      if (!challenge)
        continue;
      // The game is played: its length passes while the player reads the tables.
      auto played = steady::now() + std::chrono::milliseconds(games_[g].passes * 20 - 1200);
      while (steady::now() < played)
        read_table();
      submit(challenge, games_[g].bytes);
    }
  }

private:
  // One request with the client's timeout; 503s are waited out as Retry-After says and
  // sent again while the workload lasts (for a submission: until a final answer or a cap).
  NET_ANSWER call(const std::string &what, const std::string &method, const std::string &path,
                  const std::string &type, const std::string &body, bool *unsure,
                  double give_up_after = 60)
  {
    auto first = steady::now();
    for (;;) {
      NET_ANSWER a;
      auto t0 = steady::now();
      net_request(method.c_str(), front_ + path, token_.empty() ? nullptr : token_.c_str(),
                  type.empty() ? nullptr : type.c_str(), body.empty() ? nullptr : body.data(),
                  body.size(), client_timeout_s, 4 << 20, &a);
      double took = std::chrono::duration<double>(steady::now() - t0).count();
      std::string code;
      if (a.status >= 400) {
        json j = json::parse(a.body, nullptr, false);
        code = j.is_object() ? j.value("error", "") : "";
      } else if (a.status == 0) {
        code = a.error;
      }
      record_.add(Answer{what, a.status, code, a.retry_after, took});
      if (a.status != 503 && a.status != 0)
        return a;
      if (unsure)
        *unsure = true;
      if (std::chrono::duration<double>(steady::now() - first).count() > give_up_after)
        return a;
      std::this_thread::sleep_for(std::chrono::seconds(std::clamp(a.retry_after, 1, 5)));
    }
  }

  bool register_player()
  {
    for (int attempt = 0; attempt < 20 && steady::now() < end_; attempt++) {
      std::string name = "p" + std::to_string(index_) + "-" + std::to_string(attempt);
      bool unsure = false;
      NET_ANSWER a = call("register", "POST", "/api/players", "application/json",
                          json{{"name", name}}.dump(), &unsure);
      if (a.status == 201) {
        token_ = json::parse(a.body)["token"].get<std::string>();
        return true;
      }
      // A registration answered 503 may have been stored: the name is then taken.
    }
    return false;
  }

  long long take_challenge()
  {
    NET_ANSWER a = call("challenge", "POST", "/api/challenges", "", "", nullptr);
    if (a.status != 201) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return 0;
    }
    // Its game starts at once (the seed is known beforehand here: the harness's games).
    long long id = json::parse(a.body, nullptr, false).value("id", 0LL);
    NET_ANSWER s = call("challenge", "POST", "/api/challenges/" + std::to_string(id) + "/start",
                        "", "", nullptr);
    return s.status == 200 ? id : 0;
  }

  void read_table()
  {
    static const char *const boards[] = {"score", "floor", "combo"};
    std::string path = std::string("/api/tables?board=") + boards[random_() % 3];
    call("table", "GET", path, "", "", nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + random_() % 500));
  }

  void submit(long long challenge, const std::string &bytes)
  {
    Submission s{index_, challenge, sha256_hex_of(bytes), 0};
    NET_ANSWER a = call("submit", "POST",
                        "/api/runs?challenge=" + std::to_string(challenge) + "&version=" + version,
                        "application/octet-stream", bytes, &s.unsure, 90);
    if (a.status != 503 && a.status != 0) {
      s.final_status = a.status;
      if (a.status == 200 || a.status == 201)
        s.run = json::parse(a.body, nullptr, false).value("run", 0LL);
    }
    std::lock_guard<std::mutex> lock(record_.mutex);
    record_.submissions.push_back(s);
  }

  int index_;
  std::string front_;
  Record &record_;
  const std::vector<FixtureGame> &games_;
  std::atomic<int> &next_game_;
  steady::time_point end_;
  std::mt19937 random_;
  std::string token_;
};

std::string sha256_hex_of(const std::string &bytes)
{
  return vantrel_server::sha256_hex(bytes);
}

// Rows of a query on the harness's database, each cell as text.
std::vector<std::vector<std::string>> rows_of(const std::string &conninfo, const std::string &query)
{
  std::vector<std::vector<std::string>> out;
  PGconn *conn = PQconnectdb(conninfo.c_str());
  PGresult *res = PQexec(conn, query.c_str());
  if (PQresultStatus(res) == PGRES_TUPLES_OK)
    for (int r = 0; r < PQntuples(res); r++) {
      std::vector<std::string> row;
      for (int c = 0; c < PQnfields(res); c++)
        row.push_back(PQgetisnull(res, r, c) ? "" : PQgetvalue(res, r, c));
      out.push_back(row);
    }
  PQclear(res);
  PQfinish(conn);
  return out;
}

struct StoredRun {
  long long id, player, challenge, submitted;
  int value[3];  // score, floor, combo
  std::string hash;
};

// The all-time table of a board as the stored runs give it: each player's best (higher
// value, then the earlier run), best first, at most 100.
std::vector<long long> table_from(const std::vector<StoredRun> &runs, int board)
{
  std::map<long long, const StoredRun *> best;
  auto better = [&](const StoredRun *a, const StoredRun *b) {
    if (a->value[board] != b->value[board])
      return a->value[board] > b->value[board];
    if (a->submitted != b->submitted)
      return a->submitted < b->submitted;
    return a->id < b->id;
  };
  for (const StoredRun &r : runs) {
    auto it = best.find(r.player);
    if (it == best.end() || better(&r, it->second))
      best[r.player] = &r;
  }
  std::vector<const StoredRun *> order;
  for (auto &[player, r] : best)
    order.push_back(r);
  std::sort(order.begin(), order.end(), better);
  std::vector<long long> ids;
  for (size_t i = 0; i < order.size() && i < 100; i++)
    ids.push_back(order[i]->id);
  return ids;
}

std::vector<long long> table_served(const std::string &url, int board)
{
  static const char *const boards[] = {"score", "floor", "combo"};
  NET_ANSWER a = http("GET", url + "/api/tables?board=" + boards[board]);
  std::vector<long long> ids;
  json j = json::parse(a.body, nullptr, false);
  if (!j.is_object())
    return {-1};
  for (auto &e : j["entries"])
    ids.push_back(e.value("run", 0LL));
  return ids;
}

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...)
{
  char text[1024];
  va_list args;
  va_start(args, f);
  vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

bool port_answers(const std::string &url)
{
  return http("GET", url + "/healthz").status == 200;
}

TEST(FaultHarness, ThreeServersOnOnePostgresBehindHaproxyKeepEveryRunThroughFaults)
{
  if (getuid() != 0)
    GTEST_SKIP() << "network namespaces and nftables need root (CI runs as root)";
  for (const char *tool : {"haproxy", "nft", "ip"})
    ASSERT_EQ(0, run_command({"sh", "-c", std::string("command -v ") + tool}, nullptr))
      << tool << " is not installed (scripts/setup installs it)";
  std::string why, dir = make_scratch_dir("fault-harness");

  std::vector<FixtureGame> games;
  ASSERT_TRUE(distinct_games(240, &games, &why)) << why;

  Network net;
  ASSERT_TRUE(net.make(&why)) << why;

  PostgresCluster &pg = postgres_cluster();
  ASSERT_TRUE(pg.running) << pg.why_not;
  ASSERT_TRUE(postgres_stop(pg));
  pg.listen = "127.0.0.1," + net.host_address();
  ASSERT_TRUE(postgres_trust(pg, net.subnet + ".0/24"));
  ASSERT_TRUE(postgres_start(pg)) << read_file(pg.dir + "/log");
  std::string local = postgres_new_database(pg, "faults");
  std::string remote = "host=" + net.host_address() + " port=" + std::to_string(pg.port) +
                       " user=vantrel dbname=faults";

  // Behind a proxy every request comes from its address: the per-address limits are left to
  // the proxy (as the README says), the per-player limit stays.
  std::vector<std::string> server_args = {
    std::string(VANTREL_RUN_DIR) + "/vantrel-server", "--postgres", remote,
    "--rate-per-address", "0", "--registrations-per-hour", "0", "--db-connections", "4",
    "--metrics-listen", "127.0.0.1:9464", "--test-fixed-challenge-seed",
    std::to_string(FIXTURE_SEED),
    // A submission is sent again for up to 90 s through the faults: its window lasts as long.
    "--window-late", "120"};
  std::vector<Child> servers(server_count);
  auto start_server_in = [&](int i) {
    std::vector<std::string> argv = server_args;
    argv.insert(argv.begin() + 1, {"--listen", net.server_address(i) + ":8080"});
    return servers[i].start(argv, dir + "/server-" + std::to_string(i) + ".log", net.spaces[i]);
  };
  auto server_url = [&](int i) { return "http://" + net.server_address(i) + ":8080"; };
  for (int i = 0; i < server_count; i++) {
    ASSERT_TRUE(start_server_in(i));
    ASSERT_TRUE(wait_until(30, [&] { return port_answers(server_url(i)); }))
      << read_file(servers[i].log);
  }

  // HAProxy: health checks on /healthz; a server that fails, answers late or is down gives
  // the player a 503 with Retry-After (the error files), never a bare 502 or 504.
  int front_port = free_loopback_port();
  for (int code : {502, 503, 504})
    write_file(dir + "/" + std::to_string(code) + ".http",
               "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
               "Retry-After: 2\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n"
               "{\"error\":\"unavailable\",\"message\":\"No score server can answer now; try "
               "again shortly.\"}\n");
  std::ostringstream cfg;
  cfg << "global\n  maxconn 2000\ndefaults\n  mode http\n  timeout connect 2s\n"
      << "  timeout client 30s\n  timeout server 12s\n  timeout check 2s\n"
      << "  retries 2\n  option redispatch\n";
  for (int code : {502, 503, 504})
    cfg << "  errorfile " << code << " " << dir << "/" << code << ".http\n";
  cfg << "frontend players\n  bind 127.0.0.1:" << front_port << "\n  default_backend servers\n"
      << "backend servers\n  balance roundrobin\n  option httpchk GET /healthz\n";
  for (int i = 0; i < server_count; i++)
    cfg << "  server s" << i << " " << net.server_address(i)
        << ":8080 check inter 500ms fall 2 rise 2\n";
  write_file(dir + "/haproxy.cfg", cfg.str());
  Child haproxy;
  ASSERT_TRUE(haproxy.start({"haproxy", "-db", "-f", dir + "/haproxy.cfg"}, dir + "/haproxy.log"));
  std::string front = "http://127.0.0.1:" + std::to_string(front_port);
  ASSERT_TRUE(wait_until(20, [&] { return port_answers(front); })) << read_file(haproxy.log);

  // The workload, and the faults on their schedule beside it.
  Record record;
  std::atomic<int> next_game{0};
  auto began = steady::now();
  auto end = began + std::chrono::duration_cast<steady::duration>(
                       std::chrono::duration<double>(workload_seconds));
  std::vector<std::thread> threads;
  for (int p = 0; p < players; p++)
    threads.emplace_back([&, p] {
      Player(p, front, record, games, next_game, end).run();
    });

  std::vector<Fault> faults;
  auto at = [&](double seconds) {
    std::this_thread::sleep_until(began + std::chrono::duration_cast<steady::duration>(
                                            std::chrono::duration<double>(seconds)));
  };
  auto note = [&](const std::string &what) {
    faults.push_back(
      Fault{std::chrono::duration<double>(steady::now() - began).count(), what});
  };
  at(12);
  servers[0].end();
  note("SIGKILL server 1");
  at(15);
  start_server_in(0);
  note("server 1 started again");
  at(22);
  EXPECT_TRUE(net.cut(1, pg.port));
  note("link server 2 - PostgreSQL cut (nftables drop)");
  // The cut shows: the server's health check fails once its database stops answering.
  bool cut_seen = wait_until(20, [&] { return !port_answers(server_url(1)); });
  EXPECT_TRUE(cut_seen);
  note(cut_seen ? "server 2 answers /healthz 503" : "server 2 still answers /healthz 200");
  at(34);
  EXPECT_TRUE(net.mend(1));
  note("link server 2 - PostgreSQL mended");
  at(38);
  EXPECT_TRUE(postgres_stop(pg));
  note("PostgreSQL stopped");
  EXPECT_TRUE(postgres_start(pg));
  note("PostgreSQL started again");
  at(46);
  servers[2].signal(SIGSTOP);
  note("SIGSTOP server 3");
  at(62);
  servers[2].signal(SIGCONT);
  note("SIGCONT server 3");
  for (auto &t : threads)
    t.join();
  double took = std::chrono::duration<double>(steady::now() - began).count();

  // The servers settle; then the checker reads the database and each server's tables.
  for (int i = 0; i < server_count; i++)
    EXPECT_TRUE(wait_until(30, [&] { return port_answers(server_url(i)); }))
      << "server " << i + 1 << " does not answer after the faults:\n"
      << read_file(servers[i].log);

  std::vector<StoredRun> stored;
  for (auto &row : rows_of(local, "SELECT id, player_id, challenge_id, submitted_ms, score, "
                                  "floor, combo, replay_hash FROM runs ORDER BY id"))
    stored.push_back(StoredRun{std::stoll(row[0]),
                               std::stoll(row[1]),
                               std::stoll(row[2]),
                               std::stoll(row[3]),
                               {std::stoi(row[4]), std::stoi(row[5]), std::stoi(row[6])},
                               row[7]});
  std::map<std::string, const StoredRun *> by_hash;
  std::map<long long, const StoredRun *> by_id;
  std::map<long long, int> per_challenge;
  for (const StoredRun &r : stored) {
    by_hash[r.hash] = &r;
    by_id[r.id] = &r;
    per_challenge[r.challenge]++;
  }

  long long acknowledged = 0, missing = 0, refused = 0, refused_stored = 0, unknown_stored = 0,
            unsure = 0, unfinished = 0, twice = 0, wrong_run = 0;
  std::set<std::string> sent;
  for (const Submission &s : record.submissions) {
    sent.insert(s.hash);
    if (s.final_status == 201 || s.final_status == 200) {
      acknowledged++;
      auto it = by_hash.find(s.hash);
      if (it == by_hash.end()) {
        missing++;
        ADD_FAILURE() << "run " << s.run << " was acknowledged " << s.final_status
                      << " and is not stored";
      } else if (it->second->id != s.run || it->second->challenge != s.challenge) {
        wrong_run++;
        ADD_FAILURE() << "the answer named run " << s.run << ", the replay is stored as run "
                      << it->second->id;
      }
    } else if (s.final_status >= 400) {
      refused++;
      if (by_hash.count(s.hash)) {
        refused_stored++;
        ADD_FAILURE() << "a submission refused with " << s.final_status << " is stored as run "
                      << by_hash[s.hash]->id;
      }
    } else {
      unfinished++;
    }
    unsure += s.unsure;
  }
  for (const StoredRun &r : stored)
    if (!sent.count(r.hash)) {
      unknown_stored++;
      ADD_FAILURE() << "run " << r.id << " is no replay the players sent";
    }
  for (auto &[challenge, n] : per_challenge)
    if (n > 1) {
      twice++;
      ADD_FAILURE() << "challenge " << challenge << " holds " << n << " runs";
    }
  auto used_without_run = rows_of(
    local, "SELECT COUNT(*) FROM challenges c WHERE used = 1 AND NOT EXISTS (SELECT 1 FROM runs r "
           "WHERE r.challenge_id = c.id)");
  auto run_of_unused = rows_of(
    local, "SELECT COUNT(*) FROM runs r JOIN challenges c ON c.id = r.challenge_id WHERE c.used "
           "= 0 OR c.player_id <> r.player_id");
  EXPECT_EQ("0", used_without_run.at(0).at(0)) << "challenges marked used without their run";
  EXPECT_EQ("0", run_of_unused.at(0).at(0)) << "runs on an unused or another player's challenge";

  int tables_checked = 0, tables_equal = 0;
  for (int board = 0; board < 3; board++) {
    std::vector<long long> expected = table_from(stored, board);
    std::vector<std::string> urls = {front};
    for (int i = 0; i < server_count; i++)
      urls.push_back(server_url(i));
    for (const std::string &url : urls) {
      tables_checked++;
      std::vector<long long> served = table_served(url, board);
      tables_equal += served == expected;
      EXPECT_EQ(expected, served) << "board " << board << " from " << url;
    }
  }

  long long bad_answers = 0, late = 0;
  for (const Answer &a : record.answers) {
    bool fine = a.status == 200 || a.status == 201 ||
                (a.status >= 400 && a.status < 500 && !a.error.empty()) ||
                (a.status == 503 && a.retry_after > 0);
    if (a.seconds > client_timeout_s - 0.5)
      late++;
    if (!fine) {
      bad_answers++;
      if (bad_answers <= 10)
        ADD_FAILURE() << a.what << " answered " << a.status << " (" << a.error << ", Retry-After "
                      << a.retry_after << ") after " << a.seconds << " s";
    }
  }
  EXPECT_EQ(0, late) << "answers that took the client's whole timeout";
  EXPECT_GT(acknowledged, 50) << "too few runs went through to prove anything";

  // The report, on standard output and in fault_harness_report.txt beside the test (CI
  // prints it).
  std::string report;
  report += format("\n== Fault harness: %d servers on one PostgreSQL behind HAProxy, %d players, %.0f s\n",
         server_count, players, took);
  report += format("operations (kind status: count):\n");
  for (auto &[what, n] : record.count)
    report += format("  %-16s %lld\n", what.c_str(), n);
  report += format("faults injected:\n");
  for (const Fault &f : faults)
    report += format("  %6.1f s  %s\n", f.at, f.what.c_str());
  bool passed = !::testing::Test::HasFailure() && missing == 0 && wrong_run == 0 && refused_stored == 0 && unknown_stored == 0 &&
                twice == 0 && bad_answers == 0 && late == 0 && tables_equal == tables_checked;
  report += format("checker:\n");
  report += format("  submissions %zu: acknowledged %lld (201/200), refused %lld (4xx), without a final "
         "answer %lld; %lld saw a 503 or no answer on the way\n",
         record.submissions.size(), acknowledged, refused, unfinished, unsure);
  report += format("  runs stored %zu; acknowledged and missing %lld; answered with another run %lld; "
         "refused and stored %lld; stored but never sent %lld\n",
         stored.size(), missing, wrong_run, refused_stored, unknown_stored);
  report += format("  challenges holding more than one run %lld\n", twice);
  report += format("  tables equal to the stored runs %d of %d (3 boards, through HAProxy and from each "
         "server)\n",
         tables_equal, tables_checked);
  report += format("  answers %zu: outside 200/201/4xx with a reason/503 with Retry-After %lld; at the "
         "client's timeout %lld\n",
         record.answers.size(), bad_answers, late);
  report += format("verdict: %s\n\n", passed ? "PASS" : "FAIL");
  fputs(report.c_str(), stdout);
  write_file("fault_harness_report.txt", report);
  fflush(stdout);
}

}  // namespace
