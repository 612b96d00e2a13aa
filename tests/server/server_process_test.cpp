// The real vantrel-server process on loopback, driven by the real client: vantrel-replay's
// commands and the game's HTTP client (src/net), plain sockets for what no client sends,
// headless Chromium for the page. Faults: SIGKILL in a burst of submissions, PostgreSQL
// stopped and started under load, two servers on one database.
#include "net/net.h"
#include "server_client.h"
#include "server/verify.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using json = nlohmann::json;

namespace {

void sleep_seconds(double s)
{
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

TEST(ServerProcessTest, TheClientRegistersPlaysSubmitsAndTheTablesAndPageShowTheRun)
{
  std::string dir = make_scratch_dir("server-flow"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--test-fixed-challenge-seed",
                                    std::to_string(FIXTURE_SEED)},
                           &why))
    << why;
  std::string account = dir + "/account.json", out;
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--account", account});
    return run_program("vantrel-replay", args, &out, dir);
  };
  ASSERT_EQ(0, tool({"register", "Mira K", "--server", server.url()})) << out;
  struct stat st;
  ASSERT_EQ(0, stat(account.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(std::string::npos, server_log(server).find(json::parse(read_file(account))["token"]
                                                        .get<std::string>()
                                                        .substr(2)))
    << "the secret is in the log";

  ASSERT_EQ(0, tool({"challenge"})) << out;
  EXPECT_NE(std::string::npos, out.find("seed 42: the ranked game started now with this seed"))
    << out;
  EXPECT_EQ(std::string::npos, out.find("play seed")) << out;
  std::string script = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/held_jump_42.script";
  ASSERT_EQ(0, run_program("vantrel-replay", {"make", "--seed", "42", "--rejump", "0", "--input",
                                              script, dir + "/game.kvl"},
                           &out))
    << out;
  EXPECT_EQ(1, tool({"submit", dir + "/game.kvl"}));  // sooner than the game can be played
  EXPECT_NE(std::string::npos, out.find("too_fast")) << out;
  sleep_seconds(play_seconds);
  ASSERT_EQ(0, tool({"submit", dir + "/game.kvl"})) << out;
  EXPECT_NE(std::string::npos, out.find("entered as run 1: score=186 floor=17 combo=4")) << out;

  ASSERT_EQ(0, tool({"tables", "--board", "floor", "--period", "today"})) << out;
  EXPECT_NE(std::string::npos, out.find("Mira K")) << out;
  EXPECT_NE(std::string::npos, out.find("your best:")) << out;
  ASSERT_EQ(0, tool({"fetch", "1", "--out", dir + "/fetched.kvl"})) << out;
  EXPECT_EQ(read_file(dir + "/game.kvl"), read_file(dir + "/fetched.kvl"));

  // The page as a browser renders it.
  std::string profile = make_scratch_dir("chromium-profile");
  int rc = run_command({"timeout", "90", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                        "--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--no-first-run", "--user-data-dir=" + profile,
                        "--dump-dom", server.url() + "/?period=today"},
                       &out);
  ASSERT_EQ(0, rc) << out;
  EXPECT_NE(std::string::npos, out.find("<a href=\"/players/1\">Mira K</a>")) << out;
  EXPECT_NE(std::string::npos, out.find("href=\"/runs/1\"")) << out;

  std::string log = server_log(server);
  EXPECT_NE(std::string::npos, log.find(" POST /api/runs 201 ")) << log;
  stop_server(server);
}

TEST(ServerProcessTest, OversizedSlowAndBrokenRequestsAreRefusedOverTheWire)
{
  std::string dir = make_scratch_dir("server-limits"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--header-timeout", "2"}, &why))
    << why;
  std::string token = token_of(server.url(), "Tester");

  // 2 MiB body: refused from its header, before the body is read.
  std::string big(2 << 20, 'x');
  // No challenge was requested in this test, so the 413 also shows that the size is checked before
  // the challenge.
  NET_ANSWER a = submit(server.url(), token, 1, big);
  EXPECT_EQ(413, a.status) << a.error;

  // One byte a second: the header's deadline ends it with 408.
  int fd = connect_to(server.port);
  ASSERT_GE(fd, 0);
  const std::string request = "GET /api/tables HTTP/1.1\r\nHost: x\r\n\r\n";
  // The request has 37 bytes, so at this pace it would take about 37 seconds. An answer within 6
  // shows that the 2-second deadline covers the whole header and does not start again with each
  // byte.
  auto t0 = std::chrono::steady_clock::now();
  std::string got;
  for (size_t i = 0; i < request.size() && got.empty(); i++) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test program.
    if (send(fd, &request[i], 1, MSG_NOSIGNAL) != 1)
      break;
    // Also sets the pace: with no answer it waits one second before the next byte goes out.
    got = read_all(fd, 1);
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  close(fd);
  // rfind with position 0 can only match at the start, so this checks that the answer begins with
  // the status line.
  EXPECT_EQ(0u, got.rfind("HTTP/1.1 408", 0)) << got;
  EXPECT_LT(took, 6.0);

  // Not HTTP at all, and a header over its limit.
  fd = connect_to(server.port);
  send(fd, "HELLO\r\n\r\n", 9, MSG_NOSIGNAL);
  got = read_all(fd, 3);
  close(fd);
  EXPECT_EQ(0u, got.rfind("HTTP/1.1 400", 0)) << got;
  fd = connect_to(server.port);
  std::string huge = "GET / HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a') + "\r\n\r\n";
  send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
  got = read_all(fd, 3);
  close(fd);
  EXPECT_EQ(0u, got.rfind("HTTP/1.1 431", 0)) << got;

  // The server still answers, and stored nothing.
  a = http("GET", server.url() + "/api/tables");
  EXPECT_EQ(200, a.status);
  // The oversized submission came with a valid token, so an empty table shows it left no run
  // behind.
  EXPECT_EQ(0u, json::parse(a.body)["entries"].size());
  EXPECT_EQ(200, http("GET", server.url() + "/healthz").status);
  stop_server(server);
}

TEST(ServerProcessTest, SigkillInABurstLosesNoAnsweredRunAndLeavesNoHalfRun)
{
  std::string dir = make_scratch_dir("server-kill"), why;
  std::string db = dir + "/scores.db";
  // Several verifiers and twice as many senders: runs verified while a transaction commits
  // go into the next one together. Games of several lengths, all sent after the shortest
  // could end: a wide window.
  std::vector<std::string> args = {"--sqlite", db, "--rate-per-address", "0", "--rate-per-player",
                                   "0", "--test-fixed-challenge-seed", std::to_string(FIXTURE_SEED),
                                   "--verify-threads", "4", "--window-early", "60",
                                   "--window-late", "600"};
  ASSERT_TRUE(vantrel_server::start_headless_rules());
  ServerProcess server;
  ASSERT_TRUE(start_server(server, args, &why)) << why;
  std::string token = token_of(server.url(), "Burst");
  const int total = 240;
  std::vector<long long> challenges;
  std::vector<std::string> replays;
  for (int i = 0; i < total; i++) {
    challenges.push_back(challenge_of(server.url(), token));
    replays.push_back(other_game(i + 1));
  }
  sleep_seconds(play_seconds);

  // The kill comes from the sender whose answer is the 60th 201, right after it: the other
  // senders' runs are then being verified, waiting for the writer or committing.
  std::mutex m;
  std::map<long long, std::string> acknowledged;  // run -> bytes
  std::atomic<int> next{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 8; t++)
    senders.emplace_back([&] {
      for (int i; (i = next++) < total;) {
        NET_ANSWER a = submit(server.url(), token, challenges[i], replays[i]);
        if (a.status == 201) {
          std::lock_guard<std::mutex> lock(m);
          acknowledged[json::parse(a.body)["run"].get<long long>()] = replays[i];
          if (acknowledged.size() == 60)
            kill_server(server);
        }
      }
    });
  for (auto &t : senders)
    t.join();
  ASSERT_GE(acknowledged.size(), 60u) << "the burst did not reach the kill";
  ASSERT_LT(acknowledged.size(), (size_t)total) << "the kill came after the burst";

  ServerProcess again;
  ASSERT_TRUE(start_server(again, args, &why)) << why;
  for (auto &[run, bytes] : acknowledged) {
    NET_ANSWER a = http("GET", again.url() + "/api/runs/" + std::to_string(run) + "/replay");
    EXPECT_EQ(200, a.status) << "run " << run << " was answered 201 and is gone";
    EXPECT_TRUE(a.body == bytes) << "run " << run << " holds other bytes";
  }
  stop_server(again);

  sqlite3 *conn = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &conn));
  auto number = [&](const char *query) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(conn, query, -1, &st, nullptr);
    long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
  };
  long long runs = number("SELECT COUNT(*) FROM runs");
  EXPECT_GE(runs, (long long)acknowledged.size());
  // Each transaction that stored runs raised the tables' generation once.
  long long transactions = number("SELECT value FROM meta WHERE key = 'generation'");
  EXPECT_LT(transactions, runs) << "no transaction held more than one run";
  EXPECT_GE(transactions, 2) << "the runs went in one transaction";
  EXPECT_EQ(0, number("SELECT COUNT(*) FROM runs WHERE replay IS NULL OR length(replay) < 98"));
  EXPECT_EQ(runs, number("SELECT COUNT(*) FROM challenges WHERE used = 1"));
  EXPECT_EQ(runs, number("SELECT COUNT(*) FROM runs r JOIN challenges c ON c.id = r.challenge_id"
                         " WHERE c.used = 1"));
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(conn, "PRAGMA integrity_check", -1, &st, nullptr);
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
  EXPECT_STREQ("ok", (const char *)sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(conn);
}

TEST(ServerProcessTest, OnPostgresTwoServersAgreeAndSurviveTheDatabaseRestarting)
{
  PostgresCluster &pg = postgres_cluster();
  ASSERT_TRUE(pg.running) << pg.why_not;
  std::string conninfo = postgres_new_database(pg, "two_servers"), why;
  // The database's restart may take longer than a game's window: a wide one.
  std::vector<std::string> args = {"--postgres", conninfo, "--rate-per-address", "0",
                                   "--test-fixed-challenge-seed", std::to_string(FIXTURE_SEED),
                                   "--window-early", "60", "--window-late", "600"};
  ASSERT_TRUE(vantrel_server::start_headless_rules());
  ServerProcess a, b;
  ASSERT_TRUE(start_server(a, args, &why)) << why;
  ASSERT_TRUE(start_server(b, args, &why)) << why;
  std::string ada = token_of(a.url(), "Ada"), bob = token_of(b.url(), "Bob");
  long long c1 = challenge_of(b.url(), ada), c2 = challenge_of(a.url(), bob);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, json::parse(http("GET", b.url() + "/api/tables").body)["entries"].size());

  // Load on both servers while the database goes away and comes back.
  std::atomic<bool> stop{false};
  std::atomic<int> unavailable{0}, other{0};
  std::vector<std::thread> readers;
  for (ServerProcess *s : {&a, &b})
    readers.emplace_back([&, s] {
      while (!stop) {
        long status = http("GET", s->url() + "/api/tables?board=combo").status;
        if (status == 503)
          unavailable++;
        else if (status != 200)
          other++;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  ASSERT_TRUE(postgres_stop(pg));
  EXPECT_TRUE(wait_until(20, [&] { return http("GET", a.url() + "/healthz").status == 503; }));
  EXPECT_TRUE(wait_until(20, [&] { return unavailable > 4; }));
  ASSERT_TRUE(postgres_start(pg));
  for (ServerProcess *s : {&a, &b})
    EXPECT_TRUE(wait_until(30, [&] { return http("GET", s->url() + "/healthz").status == 200; }))
      << server_log(*s);
  stop = true;
  for (auto &t : readers)
    t.join();
  EXPECT_EQ(0, other.load()) << "answers other than 200 and 503 while the database restarted";

  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (waited < play_seconds)
    sleep_seconds(play_seconds - waited);
  NET_ANSWER r1 = submit(a.url(), ada, c1, renamed_replay("ada"));
  EXPECT_EQ(201, r1.status) << r1.body;
  NET_ANSWER r2 = submit(b.url(), bob, c2, other_game(1));
  EXPECT_EQ(201, r2.status) << r2.body;
  // The same replay again, through the other server: one run.
  EXPECT_EQ(200, submit(b.url(), ada, c1, renamed_replay("ada")).status);
  for (const char *q : {"board=score", "board=floor&period=today", "board=combo&period=week"}) {
    NET_ANSWER ta = http("GET", a.url() + "/api/tables?" + q);
    NET_ANSWER tb = http("GET", b.url() + "/api/tables?" + q);
    EXPECT_EQ(ta.body, tb.body) << q;
    EXPECT_EQ(2u, json::parse(ta.body)["entries"].size()) << ta.body;
  }
  stop_server(a);
  stop_server(b);
}

TEST(ServerProcessTest, ServesHttpsWithTheGivenCertificate)
{
  std::string dir = make_scratch_dir("server-tls"), out, why;
  // -nodes leaves the key without a passphrase, which nobody could type in for the server. The
  // address is also given as subjectAltName, because that is where clients look for an IP address.
  ASSERT_EQ(0, run_command({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                            dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "1", "-subj",
                            "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                           &out))
    << out;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--tls-cert",
                                    dir + "/cert.pem", "--tls-key", dir + "/key.pem"},
                           &why))
    << why;
  EXPECT_NE(std::string::npos, server_log(server).find("listening on https://"));
  // Built by hand because url() gives an http address.
  std::string https = "https://127.0.0.1:" + std::to_string(server.port);
  // run_command joins standard output and error, so -sS is needed: it hides the progress display,
  // which would spoil the exact comparison below, and still prints errors.
  EXPECT_EQ(0, run_command({"curl", "-sS", "--max-time", "20", "--cacert", dir + "/cert.pem",
                            https + "/healthz"},
                           &out));
  EXPECT_EQ("ok\n", out);
  // Not trusted without the certificate: the client checks it against the CA store.
  NET_ANSWER a = http("GET", https + "/healthz");
  // Status 0 means the connection ended before any HTTP answer, as a failed certificate check
  // does.
  EXPECT_EQ(0, a.status);
  // Plain HTTP to the TLS port is no request.
  EXPECT_NE(200, http("GET", server.url() + "/healthz").status);
  stop_server(server);
}

// The game's worker must stop within a second when the game closes, whatever the network
// does: a server that accepts and never answers.
TEST(NetClientTest, ACancelledRequestEndsAtOnceAndTheTimeoutBoundsTheRest)
{
  // The socket listens but accept is never called. The kernel still completes connections from the
  // backlog, so the client connects, sends its request and waits for an answer that never comes.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(0, bind(listener, (sockaddr *)&a, sizeof a));
  ASSERT_EQ(0, listen(listener, 4));
  getsockname(listener, (sockaddr *)&a, &size);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/api/tables";

  std::atomic<int> cancel{0};
  // Cancels from another thread after 0.3 seconds, while the call below is blocked. The limit of 1
  // second leaves 0.7 for it to notice.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = 1;
  });
  auto t0 = std::chrono::steady_clock::now();
  std::string text, error;
  // score_tables takes the server's address without a path, so the 11 characters of "/api/tables"
  // are cut off.
  EXPECT_FALSE(score_tables(url.substr(0, url.size() - 11), nullptr, "score", "all", &text,
                            &error, &cancel));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  closer.join();
  EXPECT_LT(took, 1.0);
  EXPECT_NE(std::string::npos, error.find("cancelled")) << error;

  NET_ANSWER answer;
  t0 = std::chrono::steady_clock::now();
  // The same silent server without a cancel flag: now the 1-second timeout has to end the request,
  // with status 0 and an error text.
  EXPECT_FALSE(net_request("GET", url, nullptr, nullptr, nullptr, 0, 1, 1024, &answer));
  took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(0, answer.status);
  EXPECT_FALSE(answer.error.empty());
  close(listener);
}

}  // namespace

// The account file keeps the token: written for its owner alone and only by write-and-
// rename, and read only from a regular file, so a pipe planted at its name cannot stop the
// client and a link there is never written through.
TEST(NetClientTest, TheAccountFileIsPrivateAndOnlyARegularFileIsReadOrReplaced)
{
  std::string dir = make_scratch_dir("account");
  std::string path = dir + "/score-account.json";
  // The values are arbitrary, and nothing connects to this address. The last one is the
  // challenge's seed, checked again after loading.
  SCORE_ACCOUNT saved = {"http://127.0.0.1:1", 7, "Mira", "7.secret", 3, 42};
  std::string error;
  ASSERT_TRUE(save_score_account(path, saved, &error)) << error;
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  SCORE_ACCOUNT back = {};
  ASSERT_TRUE(load_score_account(path, &back));
  EXPECT_EQ(back.token, "7.secret");
  EXPECT_EQ(back.challenge_seed, 42);

  std::string pipe = dir + "/pipe.json";
  // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody does
  // here. That the load returns at all is part of the check.
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  EXPECT_FALSE(load_score_account(pipe, &back)) << "a pipe is not an account";
  EXPECT_FALSE(save_score_account(pipe, saved, &error));

  std::string target = dir + "/elsewhere.txt";
  write_file(target, "not yours");
  std::string link = dir + "/link.json";
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  // Both halves matter: the save must report failure, and the file the link points to must keep
  // its text.
  EXPECT_FALSE(save_score_account(link, saved, &error));
  EXPECT_EQ(read_file(target), "not yours");
}

namespace {

// The moderators' commands on the database the servers use, SQLite and PostgreSQL: hide,
// unhide, ban, unban, each seen by every server at its next request, and the audit holding
// each action in order. On PostgreSQL two servers share the database, and two players
// sending one new game at the same moment through the two of them get one run between
// them: the second is told it is a copy, never that the run is his.
struct ModerationBackend {
  const char *name;
  bool postgres;
};

class ModerationProcessTest : public ::testing::TestWithParam<ModerationBackend> {};

TEST_P(ModerationProcessTest, CommandsHideBanAndAuditWhatEveryServerShows)
{
  std::string dir = make_scratch_dir("moderation"), why;
  std::vector<std::string> store;
  if (GetParam().postgres) {
    PostgresCluster &pg = postgres_cluster();
    ASSERT_TRUE(pg.running) << pg.why_not;
    store = {"--postgres", postgres_new_database(pg, "moderation")};
  } else {
    store = {"--sqlite", dir + "/scores.db"};
  }
  std::vector<std::string> args = store;
  args.insert(args.end(), {"--rate-per-address", "0", "--rate-per-player", "0",
                           "--test-fixed-challenge-seed", std::to_string(FIXTURE_SEED),
                           "--window-early", "60", "--metrics-listen", "off"});
  ServerProcess a, b;
  ASSERT_TRUE(start_server(a, args, &why)) << why;
  // SQLite is one process's: both "servers" are the one then.
  ServerProcess *other = &a;
  if (GetParam().postgres) {
    ASSERT_TRUE(start_server(b, args, &why)) << why;
    other = &b;
  }
  ASSERT_TRUE(vantrel_server::start_headless_rules());
  std::string ada = token_of(a.url(), "Ada"), bob = token_of(other->url(), "Bob");
  const std::string shared = other_game(7);
  long long c1 = challenge_of(a.url(), ada), c2 = challenge_of(other->url(), bob);
  sleep_seconds(play_seconds);

  // The same new game from both players at once, through both servers.
  NET_ANSWER r1, r2;
  std::thread one([&] { r1 = submit(a.url(), ada, c1, shared); });
  std::thread two([&] { r2 = submit(other->url(), bob, c2, shared); });
  one.join();
  two.join();
  EXPECT_EQ(1, (r1.status == 201) + (r2.status == 201)) << r1.body << "\n" << r2.body;
  NET_ANSWER &refused = r1.status == 201 ? r2 : r1;
  EXPECT_EQ(409, refused.status) << refused.body;
  EXPECT_NE(std::string::npos, refused.body.find("\"copied\"")) << refused.body;
  long long run = json::parse((r1.status == 201 ? r1 : r2).body)["run"];
  std::string winner = r1.status == 201 ? "Ada" : "Bob";
  long long winner_id = r1.status == 201 ? 1 : 2;

  auto table_names = [&](ServerProcess &s) {
    return http("GET", s.url() + "/api/tables?board=score").body;
  };
  ASSERT_NE(std::string::npos, table_names(*other).find(winner));
  auto moderate = [&](std::vector<std::string> words, std::string *out) {
    std::vector<std::string> argv = store;
    argv.insert(argv.end(), words.begin(), words.end());
    return run_program("vantrel-server", argv, out);
  };
  std::string out;
  ASSERT_EQ(2, moderate({"hide", std::to_string(run)}, &out)) << "no reason given: " << out;
  ASSERT_EQ(0, moderate({"hide", std::to_string(run), "--reason", "planned offline",
                         "--moderator", "kim"}, &out)) << out;
  EXPECT_EQ(1, moderate({"hide", std::to_string(run), "--reason", "again", "--moderator", "kim"},
                        &out)) << out;
  EXPECT_TRUE(wait_until(5, [&] { return table_names(*other).find(winner) == std::string::npos; }))
    << "the hidden run is still in the other server's table: " << table_names(*other);
  EXPECT_EQ(404, http("GET", a.url() + "/api/runs/" + std::to_string(run)).status);
  ASSERT_EQ(0, moderate({"runs"}, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("run " + std::to_string(run))) << out;
  EXPECT_NE(std::string::npos, out.find("HIDDEN")) << out;
  ASSERT_EQ(0, moderate({"unhide", std::to_string(run), "--reason", "checked: played",
                         "--moderator", "lee"}, &out)) << out;
  EXPECT_TRUE(wait_until(5, [&] { return table_names(*other).find(winner) != std::string::npos; }));

  std::string token = winner == "Ada" ? ada : bob;
  ASSERT_EQ(0, moderate({"ban", std::to_string(winner_id), "--reason", "a bot",
                         "--moderator", "kim"}, &out)) << out;
  EXPECT_TRUE(wait_until(5, [&] { return table_names(*other).find(winner) == std::string::npos; }));
  NET_ANSWER refused_challenge = http("POST", other->url() + "/api/challenges", token);
  EXPECT_EQ(403, refused_challenge.status);
  EXPECT_NE(std::string::npos, refused_challenge.body.find("\"banned\""));
  ASSERT_EQ(0, moderate({"unban", std::to_string(winner_id), "--reason", "appeal",
                         "--moderator", "lee"}, &out)) << out;
  EXPECT_TRUE(wait_until(5, [&] { return table_names(*other).find(winner) != std::string::npos; }));
  EXPECT_EQ(201, http("POST", other->url() + "/api/challenges", token).status);

  ASSERT_EQ(0, moderate({"audit"}, &out)) << out;
  size_t at = 0;
  for (const char *line : {"lee  unban player", "kim  ban player", "lee  unhide run",
                           "kim  hide run"}) {
    size_t next = out.find(line, at);
    EXPECT_NE(std::string::npos, next) << line << " not in order in:\n" << out;
    at = next == std::string::npos ? at : next;
  }
  EXPECT_NE(std::string::npos, out.find("because: planned offline")) << out;
  EXPECT_EQ(4, (int)std::count(out.begin(), out.end(), '\n')) << out;
  stop_server(a);
  if (GetParam().postgres)
    stop_server(b);
}

INSTANTIATE_TEST_SUITE_P(Backends, ModerationProcessTest,
                         ::testing::Values(ModerationBackend{"SQLite", false},
                                           ModerationBackend{"PostgreSQL", true}),
                         [](const ::testing::TestParamInfo<ModerationBackend> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace

namespace {

// A game planned with vantrel-replay make once the challenge has shown its seed, and sent
// after the game could have ended: refused too_late, however well it verifies. (The server
// allows no lateness here, so the test waits one game's length, not ten minutes.)
TEST(ServerProcessTest, APlannedRunSentAfterItsWindowIsRefusedTooLate)
{
  std::string dir = make_scratch_dir("server-late"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--test-fixed-challenge-seed",
                                    std::to_string(FIXTURE_SEED), "--window-late", "0",
                                    "--metrics-listen", "off"},
                           &why))
    << why;
  std::string account = dir + "/account.json", out;
  auto tool = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--account", account});
    return run_program("vantrel-replay", args, &out, dir);
  };
  ASSERT_EQ(0, tool({"register", "Planner", "--server", server.url()})) << out;
  ASSERT_EQ(0, tool({"challenge"})) << out;
  std::string script = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/held_jump_42.script";
  ASSERT_EQ(0, run_program("vantrel-replay", {"make", "--seed", "42", "--rejump", "0", "--input",
                                              script, dir + "/planned.kvl"},
                           &out))
    << out;
  sleep_seconds(FIXTURE_PASSES / 50.0 + 1);
  EXPECT_EQ(1, tool({"submit", dir + "/planned.kvl"}));
  EXPECT_NE(std::string::npos, out.find("(too_late)")) << out;
  EXPECT_EQ(0u, json::parse(http("GET", server.url() + "/api/tables").body)["entries"].size());
  stop_server(server);
}

}  // namespace
