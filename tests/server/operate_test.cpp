// Operating the real server: a real Prometheus scraping its metrics, its JSON log, backups
// taken during a burst of submissions and restored (SQLite through the server's own
// commands, PostgreSQL through pg_dump and pg_restore), and every stored run played again.
#include "server/verify.h"
#include "server_client.h"
#include "support/test_support.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// A program in the background, its output in log; ended with SIGTERM when the test ends.
struct Background {
  pid_t pid = 0;
  std::string log;
  Background(const std::vector<std::string> &argv, const std::string &log_path) : log(log_path)
  {
    pid = fork();
    if (pid == 0) {
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<std::string> copy = argv;
      std::vector<char *> list;
      for (auto &a : copy)
        list.push_back(&a[0]);
      list.push_back(nullptr);
      execvp(list[0], list.data());
      _exit(127);
    }
  }
  ~Background()
  {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

std::string metrics_of(const ServerProcess &s)
{
  return http("GET", "http://127.0.0.1:" + std::to_string(s.metrics_port) + "/metrics").body;
}

// The value of one series in the text format, -1 when it is not there.
double metric(const std::string &text, const std::string &series)
{
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, series.size() + 1, series + " ") == 0)
      return atof(line.c_str() + series.size() + 1);
  return -1;
}

TEST(OperateTest, PrometheusScrapesTheServerAndItsQueryApiReturnsTheRequestCounter)
{
  std::string dir = make_scratch_dir("prometheus"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db"}, &why)) << why;
  ASSERT_GT(server.metrics_port, 0) << server_log(server);
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(200, http("GET", server.url() + "/api/info").status);
  // Off the public port.
  EXPECT_EQ(404, http("GET", server.url() + "/metrics").status);

  int web = free_loopback_port();
  std::string config = dir + "/prometheus.yml";
  write_file(config, "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: vantrel\n"
                     "    static_configs:\n      - targets: ['127.0.0.1:" +
                       std::to_string(server.metrics_port) + "']\n");
  Background prometheus({"prometheus", "--config.file=" + config,
                         "--storage.tsdb.path=" + dir + "/tsdb",
                         "--web.listen-address=127.0.0.1:" + std::to_string(web)},
                        dir + "/prometheus.log");
  std::string query = "http://127.0.0.1:" + std::to_string(web) +
                      "/api/v1/query?query=vantrel_http_requests_total%7Broute%3D%22%2Fapi%2Finfo"
                      "%22%2Cstatus%3D%22200%22%7D";
  std::string last;
  bool seen = wait_until(60, [&] {
    NET_ANSWER a = http("GET", query);
    last = a.body;
    json j = json::parse(a.body, nullptr, false);
    if (!j.is_object() || j.value("status", "") != "success")
      return false;
    auto &result = j["data"]["result"];
    return result.is_array() && result.size() == 1 && result[0]["value"][1] == "3";
  });
  EXPECT_TRUE(seen) << "Prometheus answered: " << last << "\nits log:\n"
                    << read_file(dir + "/prometheus.log");
  stop_server(server);
}

TEST(OperateTest, TheJsonLogHasOneObjectALineAndNeverATokenOrAReplay)
{
  std::string dir = make_scratch_dir("json-log"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--log-format", "json",
                                    "--test-fixed-challenge-seed", std::to_string(FIXTURE_SEED)},
                           &why))
    << why;
  std::string token = token_of(server.url(), "Logged");
  long long c = challenge_of(server.url(), token);
  std::string replay = renamed_replay("logged");
  EXPECT_EQ(422, submit(server.url(), token, c, replay).status);  // too soon after its challenge
  EXPECT_EQ(200, http("GET", server.url() + "/api/players/me?token=" + token, token).status);
  stop_server(server);

  std::string log = server_log(server), secret = token.substr(token.find('.') + 1);
  EXPECT_EQ(std::string::npos, log.find(secret)) << log;
  EXPECT_EQ(std::string::npos, log.find("logged")) << "the replay's name is in the log:\n" << log;
  std::istringstream in(log);
  int requests = 0;
  for (std::string line; std::getline(in, line);) {
    json j = json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << "not a JSON object: " << line;
    if (j.contains("status")) {
      requests++;
      EXPECT_TRUE(j["path"].is_string() && j["ms"].is_number() && j["address"] == "127.0.0.1")
        << line;
    }
  }
  EXPECT_EQ(5, requests) << log;  // register, challenge, its start, submit, me
}

// The limits live in each process: two servers on one database each let an address send
// its own burst (behind a load balancer an address gets one burst per server).
TEST(OperateTest, RateLimitsAreKeptPerServerProcess)
{
  PostgresCluster &pg = postgres_cluster();
  ASSERT_TRUE(pg.running) << pg.why_not;
  std::string why;
  std::vector<std::string> args = {"--postgres", postgres_new_database(pg, "limits"),
                                   "--rate-per-address", "0.01", "--burst-per-address", "5"};
  ServerProcess a, b;
  ASSERT_TRUE(start_server(a, args, &why)) << why;
  ASSERT_TRUE(start_server(b, args, &why)) << why;
  for (const ServerProcess *s : {&a, &b}) {
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(200, http("GET", s->url() + "/api/info").status) << "request " << i;
    NET_ANSWER over = http("GET", s->url() + "/api/info");
    EXPECT_EQ(429, over.status);
    EXPECT_GT(over.retry_after, 0);
  }
  stop_server(a);
  stop_server(b);
}

std::set<long long> run_ids(const ServerProcess &s)
{
  std::set<long long> ids;
  NET_ANSWER a = http("GET", s.url() + "/api/tables?board=score");
  json table = json::parse(a.body, nullptr, false);
  for (auto &e : table["entries"])
    ids.insert(e["run"].get<long long>());
  return ids;
}

// One back end's way to take a backup while the server runs and to serve a restored copy.
struct Backend {
  const char *name;
  bool postgres;
};

void PrintTo(const Backend &b, std::ostream *out)
{
  *out << b.name;
}

class BackupTest : public ::testing::TestWithParam<Backend> {};

// A burst of submissions from several players while backups are taken. Each backup restores
// to a database the server opens and whose runs are the first of the acknowledged ones (by
// id: a run is acknowledged only after it committed, and ids rise with commits), holding
// every run acknowledged before the backup began. Then every stored run is played again.
TEST_P(BackupTest, BackupsDuringABurstRestoreToAPrefixOfTheAcknowledgedRuns)
{
  const Backend &backend = GetParam();
  std::string dir = make_scratch_dir("backup"), why, conninfo, pg_bin = "/usr/lib/postgresql/15/bin/";
  std::vector<std::string> store;
  PostgresCluster *pg = nullptr;
  if (backend.postgres) {
    pg = &postgres_cluster();
    ASSERT_TRUE(pg->running) << pg->why_not;
    conninfo = postgres_new_database(*pg, "burst");
    store = {"--postgres", conninfo};
  } else {
    store = {"--sqlite", dir + "/scores.db"};
  }
  std::vector<std::string> args = store;
  args.insert(args.end(), {"--rate-per-address", "0", "--rate-per-player", "0",
                           "--registrations-per-hour", "0", "--test-fixed-challenge-seed",
                           std::to_string(FIXTURE_SEED), "--window-early", "60",
                           "--window-late", "600"});
  ServerProcess server;
  ASSERT_TRUE(start_server(server, args, &why)) << why;

  const int players = 4, each = 15;
  // A game each (the server enters a game once), of several lengths: a wide window above.
  ASSERT_TRUE(vantrel_server::start_headless_rules());
  std::vector<std::string> games;
  for (int i = 0; i < players * each; i++)
    games.push_back(other_game(i + 1));
  std::vector<std::string> tokens;
  std::vector<std::pair<int, long long>> jobs;  // player, challenge
  for (int p = 0; p < players; p++)
    tokens.push_back(token_of(server.url(), "Player " + std::to_string(p)));
  for (int i = 0; i < each; i++)
    for (int p = 0; p < players; p++)
      jobs.push_back({p, challenge_of(server.url(), tokens[p])});
  std::this_thread::sleep_for(std::chrono::duration<double>(play_seconds));

  std::mutex m;
  std::set<long long> acknowledged;
  std::atomic<int> next{0};
  std::vector<std::thread> senders;
  for (int p = 0; p < players; p++)
    senders.emplace_back([&] {
      for (int i; (i = next++) < (int)jobs.size();) {
        NET_ANSWER a = submit(server.url(), tokens[jobs[i].first], jobs[i].second, games[i]);
        EXPECT_EQ(201, a.status) << a.body;
        if (a.status == 201) {
          std::lock_guard<std::mutex> lock(m);
          acknowledged.insert(json::parse(a.body)["run"].get<long long>());
        }
      }
    });

  struct Taken {
    std::string file;
    std::set<long long> acknowledged_before;
  };
  std::vector<Taken> backups;
  for (int b = 0; b < 3; b++) {
    wait_until(60, [&] {
      std::lock_guard<std::mutex> lock(m);
      return acknowledged.size() >= (size_t)(b + 1) * jobs.size() / 4;
    });
    Taken t;
    t.file = dir + "/backup-" + std::to_string(b);
    {
      std::lock_guard<std::mutex> lock(m);
      t.acknowledged_before = acknowledged;
    }
    std::string out;
    int code = backend.postgres
                 ? run_command({pg_bin + "pg_dump", "-Fc", "-f", t.file, "-d", conninfo}, &out)
                 : run_program("vantrel-server", {"backup", "--sqlite", dir + "/scores.db", t.file},
                               &out);
    ASSERT_EQ(0, code) << out;
    backups.push_back(t);
  }
  for (auto &t : senders)
    t.join();
  ASSERT_EQ(jobs.size(), acknowledged.size());
  std::string text = metrics_of(server);
  EXPECT_EQ((double)jobs.size(), metric(text, "vantrel_runs_accepted_total")) << text;
  EXPECT_EQ((double)jobs.size(), metric(text, "vantrel_verify_seconds_count")) << text;
  stop_server(server);

  std::vector<long long> in_order(acknowledged.begin(), acknowledged.end());
  for (size_t b = 0; b < backups.size(); b++) {
    SCOPED_TRACE("backup " + std::to_string(b));
    std::vector<std::string> restored_store;
    std::string out;
    if (backend.postgres) {
      std::string target = postgres_new_database(*pg, "restored" + std::to_string(b));
      ASSERT_EQ(0, run_command({pg_bin + "pg_restore", "--no-owner", "-d", target,
                                backups[b].file},
                               &out))
        << out;
      restored_store = {"--postgres", target};
    } else {
      std::string target = dir + "/restored-" + std::to_string(b) + ".db";
      ASSERT_EQ(0, run_program("vantrel-server", {"restore", "--sqlite", target, backups[b].file},
                               &out))
        << out;
      EXPECT_NE(std::string::npos, out.find(" runs")) << out;
      restored_store = {"--sqlite", target};
    }
    ServerProcess restored;
    ASSERT_TRUE(start_server(restored, restored_store, &why)) << why;
    std::set<long long> runs = run_ids(restored);  // one run per player on the table...
    NET_ANSWER last = http("GET", restored.url() + "/api/runs/" +
                                    std::to_string(*backups[b].acknowledged_before.rbegin()));
    EXPECT_EQ(200, last.status) << "a run acknowledged before the backup is not in it";
    // ...so the prefix is read run by run: present up to some point, absent after.
    size_t present = 0;
    bool gap = false;
    for (long long id : in_order) {
      int status = http("GET", restored.url() + "/api/runs/" + std::to_string(id)).status;
      if (status == 200) {
        EXPECT_FALSE(gap) << "run " << id << " is in the backup after a missing one";
        present++;
      } else {
        EXPECT_EQ(404, status);
        gap = true;
      }
    }
    EXPECT_GE(present, backups[b].acknowledged_before.size());
    EXPECT_EQ(std::min((size_t)players, present), runs.size());  // the players' bests
    stop_server(restored);
  }

  // Every stored run plays to its stored result; one changed behind the server's back does
  // not, and is listed.
  std::string out;
  std::vector<std::string> reverify = {"reverify", store[0], store[1], "--workers", "3"};
  ASSERT_EQ(0, run_program("vantrel-server", reverify, &out)) << out;
  EXPECT_NE(std::string::npos,
            out.find("reverified " + std::to_string(jobs.size()) + " of " +
                     std::to_string(jobs.size()) + " runs"))
    << out;
  EXPECT_NE(std::string::npos, out.find("runs per second; 0 mismatches")) << out;
  std::string change = "UPDATE runs SET score = score + 1 WHERE id = " + std::to_string(in_order[3]);
  if (backend.postgres) {
    PGconn *conn = PQconnectdb(conninfo.c_str());
    PGresult *res = PQexec(conn, change.c_str());
    EXPECT_EQ(PGRES_COMMAND_OK, PQresultStatus(res)) << PQerrorMessage(conn);
    PQclear(res);
    PQfinish(conn);
  } else {
    sqlite3 *conn = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir + "/scores.db").c_str(), &conn));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(conn, change.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(conn);
  }
  EXPECT_EQ(3, run_program("vantrel-server", reverify, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("run " + std::to_string(in_order[3]) + " (Player"))
    << out;
  EXPECT_NE(std::string::npos, out.find("; 1 mismatch\n")) << out;
}

INSTANTIATE_TEST_SUITE_P(Backends, BackupTest,
                         ::testing::Values(Backend{"SQLite", false}, Backend{"PostgreSQL", true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
