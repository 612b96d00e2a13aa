// The real vantrel-server process on loopback against one hostile client: stopping with
// submissions waiting, a full disk, connections and bodies held open from one address, a
// flood of costly replays within every rate limit, names that look alike.
#include "server/storage.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <sstream>
#include <thread>

using json = nlohmann::json;

namespace {

const std::string version = VANTREL_VERSION_TEXT;
// The fixture's game lasts 9.74 s; the server allows 2 s less.
const double play_seconds = FIXTURE_PASSES / 50.0 - 1.5;

struct Answer {
  int status = 0;
  std::string head, body;
  json error() const { return json::parse(body, nullptr, false); }
};

Answer parse_answer(const std::string &raw)
{
  Answer a;
  if (raw.rfind("HTTP/1.1 ", 0) != 0)
    return a;
  a.status = atoi(raw.c_str() + 9);
  size_t end = raw.find("\r\n\r\n");
  a.head = raw.substr(0, end);
  if (end != std::string::npos)
    a.body = raw.substr(end + 4);
  return a;
}

std::string request(const std::string &method, const std::string &target,
                    const std::string &token = "", const std::string &body = "",
                    bool close = true)
{
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!token.empty())
    r += "Authorization: Bearer " + token + "\r\n";
  if (close)
    r += "Connection: close\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

// One request on a connection of its own, the answer read to its end.
Answer call(const ServerProcess &s, const std::string &method, const std::string &target,
            const std::string &token = "", const std::string &body = "",
            const char *from = nullptr)
{
  int fd = connect_to(s.port, from);
  if (fd < 0)
    return Answer{};
  std::string r = request(method, target, token, body);
  send(fd, r.data(), r.size(), MSG_NOSIGNAL);
  Answer a = parse_answer(read_all(fd, 30));
  close(fd);
  return a;
}

std::string token_of(const ServerProcess &s, const std::string &name,
                     const char *from = nullptr)
{
  Answer a = call(s, "POST", "/api/players", "", json{{"name", name}}.dump(), from);
  EXPECT_EQ(201, a.status) << a.head << a.body;
  return json::parse(a.body, nullptr, false).value("token", "");
}

// A challenge whose game has started (a challenge handed out without its seed is opened).
long long challenge_of(const ServerProcess &s, const std::string &token,
                       const char *from = nullptr)
{
  Answer a = call(s, "POST", "/api/challenges", token, "", from);
  EXPECT_EQ(201, a.status) << a.body;
  json j = json::parse(a.body, nullptr, false);
  long long id = j.value("id", 0LL);
  if (j.is_object() && !j.contains("seed")) {
    Answer started =
      call(s, "POST", "/api/challenges/" + std::to_string(id) + "/start", token, "", from);
    EXPECT_EQ(200, started.status) << started.body;
  }
  return id;
}

std::string runs_target(long long challenge)
{
  return "/api/runs?challenge=" + std::to_string(challenge) + "&version=" + version;
}

std::string error_code(const Answer &a)
{
  json j = a.error();
  return j.is_object() ? j.value("error", "") : "";
}

void sleep_seconds(double s)
{
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// True when the server has closed the connection (or answered on it) already.
bool closed_or_answered(int fd)
{
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

long proc_status_kb(int pid, const char *field)
{
  std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(std::string(field) + ":");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + strlen(field) + 1);
}

// User and system time of a process so far, in seconds.
double cpu_seconds(int pid)
{
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  if (at == std::string::npos)
    return -1;
  std::istringstream in(stat.substr(at + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; i++) {
    if (i == 14)
      utime = std::stoull(field);
    if (i == 15)
      stime = std::stoull(field);
  }
  return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

// Sockets the process holds: its listener and each connection it has accepted.
size_t open_sockets(int pid)
{
  size_t n = 0;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      char target[64] = {};
      if (readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
          !strncmp(target, "socket:", 7))
        n++;
    }
    closedir(d);
  }
  return n;
}

size_t open_descriptors(int pid)
{
  size_t n = 0;
  if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (readdir(d))
      n++;
    closedir(d);
  }
  return n - 2;  // . and ..
}

// SIGTERM with submissions waiting: the server stops taking requests, answers every run it
// took (verified within the stop timeout, else 503 with Retry-After so the client sends it
// again), commits what it answered 201, and exits 0.
TEST(ServerAbuseTest, SigtermWithSubmissionsWaitingAnswersEachAndExitsCleanly)
{
  struct Case {
    const char *stop_timeout;
    bool all_verified;
  };
  for (Case c : {Case{"60", true}, Case{"1", false}}) {
    SCOPED_TRACE(std::string("--stop-timeout ") + c.stop_timeout);
    std::string dir = make_scratch_dir("server-stop"), why;
    std::vector<std::string> args = {"--sqlite", dir + "/scores.db", "--rate-per-address", "0",
                                     "--rate-per-player", "0", "--test-fixed-challenge-seed",
                                     std::to_string(FIXTURE_SEED), "--stop-timeout",
                                     c.stop_timeout, "--verify-passes-per-player", "0",
                                     "--verify-passes-per-address", "0", "--metrics-listen",
                                     "off",
                                     // One verifier, so that the queue is still long at the stop
                                     // however many cores the machine has.
                                     "--verify-threads", "1", "--window-early", "86400"};
    // (A wide window: the costly runs below claim games of hours, and are to be verified.)
    ServerProcess server;
    ASSERT_TRUE(start_server(server, args, &why)) << why;
    std::string token = token_of(server, "Stopper");
    const int hostile = 60;
    std::vector<long long> challenges;
    for (int i = 0; i <= hostile; i++)
      challenges.push_back(challenge_of(server, token));
    if (c.all_verified)
      sleep_seconds(play_seconds);

    // Each replay costs a million passes of verification; the honest run waits behind two.
    // The connections of the calls above are gone: only the listener is left.
    ASSERT_TRUE(wait_until(30, [&] { return open_sockets(server.pid) == 1; }));
    std::vector<int> fds;
    std::string costly = standing_replay(1000000);
    for (int i = 0; i <= hostile; i++) {
      std::string body = i == 2 && c.all_verified ? fixture_replay() : costly;
      int fd = connect_to(server.port);
      ASSERT_GE(fd, 0);
      std::string r = request("POST", runs_target(challenges[i]), token, body);
      ASSERT_EQ((ssize_t)r.size(), send(fd, r.data(), r.size(), MSG_NOSIGNAL));
      fds.push_back(fd);
    }
    // Every connection taken (one not yet accepted at the stop is refused, not answered).
    ASSERT_TRUE(wait_until(30, [&] { return open_sockets(server.pid) == 1 + fds.size(); }))
      << open_sockets(server.pid) - 1 << " connections accepted";
    // The stop comes as soon as the first run is answered, whichever connection it came on
    // (the verifier takes them in the order their bodies were read, not always the order
    // they were sent).
    ASSERT_TRUE(wait_until(60, [&] {
      return server_log(server).find("POST /api/runs ") != std::string::npos;
    })) << server_log(server);
    int code = stop_server(server);

    int verified = 0, busy = 0, entered = 0;
    for (size_t i = 0; i < fds.size(); i++) {
      Answer a = parse_answer(read_all(fds[i], 60));
      close(fds[i]);
      if (a.status == 422 && error_code(a) == "replay_mismatch")
        verified++;
      else if (a.status == 201)
        entered++;
      else if (a.status == 503 && a.head.find("Retry-After: ") != std::string::npos)
        busy++;
      else
        ADD_FAILURE() << "submission " << i << " got " << a.head << "\n" << a.body;
    }
    EXPECT_EQ(0, code) << server_log(server);
    EXPECT_NE(std::string::npos, server_log(server).find("vantrel-server: stopping"));
    if (c.all_verified) {
      EXPECT_EQ(1, entered);
      EXPECT_EQ(hostile, verified);
      ServerProcess again;
      ASSERT_TRUE(start_server(again, args, &why)) << why;
      Answer t = call(again, "GET", "/api/tables");
      EXPECT_EQ(1u, json::parse(t.body)["entries"].size()) << t.body;
      EXPECT_EQ(0, stop_server(again));
    } else {
      EXPECT_GT(busy, 0) << "every run was verified within a second";
    }
  }
}

// A full disk, as the server sees it: a file-size limit set on the running process, so the
// database's next write fails at COMMIT. The run is answered 503 with Retry-After, its
// challenge stays usable, and once there is room again the same run is entered.
TEST(ServerAbuseTest, AFullDiskAnswersASubmission503WithRetryAfterAndTheRunGoesInLater)
{
  std::string dir = make_scratch_dir("server-full"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--test-fixed-challenge-seed",
                                    std::to_string(FIXTURE_SEED)},
                           &why))
    << why;
  std::string token = token_of(server, "Filler");
  long long challenge = challenge_of(server, token);
  sleep_seconds(play_seconds);

  rlimit full = {1, RLIM_INFINITY}, room = {RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(0, prlimit(server.pid, RLIMIT_FSIZE, &full, nullptr));
  Answer a = call(server, "POST", runs_target(challenge), token, fixture_replay());
  EXPECT_EQ(503, a.status) << a.head << a.body;
  EXPECT_EQ("storage_unavailable", error_code(a)) << a.body;
  EXPECT_NE(std::string::npos, a.head.find("Retry-After: ")) << a.head;
  a = call(server, "POST", "/api/players", "", json{{"name", "Latecomer"}}.dump());
  EXPECT_EQ(503, a.status) << a.head << a.body;

  ASSERT_EQ(0, prlimit(server.pid, RLIMIT_FSIZE, &room, nullptr));
  a = call(server, "POST", runs_target(challenge), token, fixture_replay());
  EXPECT_EQ(201, a.status) << a.head << a.body;
  EXPECT_EQ(0, stop_server(server));
}

// One address holding every connection it can, sending nothing: past its share (64) each
// new one is closed at once, and another client is still served. Out of descriptors, the
// acceptor waits instead of spinning, and takes connections again once some close.
TEST(ServerAbuseTest, OneAddressGetsAShareOfTheConnectionsAndRunningOutOfDescriptorsIdles)
{
  std::string dir = make_scratch_dir("server-conns"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--max-connections", "200",
                                    "--header-timeout", "60"},
                           &why))
    << why;
  std::vector<int> hostile;
  for (int i = 0; i < 250; i++) {
    int fd = connect_to(server.port, "127.0.0.2");
    ASSERT_GE(fd, 0) << i;
    hostile.push_back(fd);
  }
  auto closed = [&](size_t from) {
    size_t n = 0;
    for (size_t i = from; i < hostile.size(); i++)
      n += closed_or_answered(hostile[i]);
    return n;
  };
  EXPECT_TRUE(wait_until(20, [&] { return closed(0) >= 250 - 64; })) << closed(0) << " closed";
  EXPECT_EQ(0u, closed(0) - closed(64)) << "one of the first 64 was closed";
  EXPECT_EQ(200, call(server, "GET", "/api/tables").status) << "another client is refused";

  // No descriptor left: a client of a third address waits in the queue, the server idles.
  rlimit high;
  ASSERT_EQ(0, prlimit(server.pid, RLIMIT_NOFILE, nullptr, &high));
  rlimit low = {(rlim_t)open_descriptors(server.pid) + 4, high.rlim_max};
  ASSERT_EQ(0, prlimit(server.pid, RLIMIT_NOFILE, &low, nullptr));
  std::vector<int> more;
  for (int i = 0; i < 20; i++)
    more.push_back(connect_to(server.port, "127.0.0.3"));
  EXPECT_TRUE(wait_until(20, [&] {
    return server_log(server).find("cannot accept: Too many open files") != std::string::npos;
  })) << server_log(server);
  double cpu0 = cpu_seconds(server.pid);
  sleep_seconds(2);  // the span over which the server's processor time is measured
  double spent = cpu_seconds(server.pid) - cpu0;
  EXPECT_LT(spent, 0.5) << "the acceptor spins while out of descriptors";

  for (int fd : more)
    close(fd);
  for (int fd : hostile)
    close(fd);
  ASSERT_EQ(0, prlimit(server.pid, RLIMIT_NOFILE, &high, nullptr));
  EXPECT_EQ(200, call(server, "GET", "/api/tables").status);
  EXPECT_EQ(0, stop_server(server));
}

// A clip is sent from its file as each connection takes it: many clients asking for a large
// clip and reading it slowly hold no copy of it each in the server's memory.
TEST(ServerAbuseTest, ClipsReadSlowlyByManyHoldNoCopyEachInMemory)
{
  std::string dir = make_scratch_dir("server-clips"), why;
  {
    auto storage = vantrel_server::open_sqlite_storage(dir + "/scores.db", 0);
    int64_t player = *storage->add_player("Mira K", "mira k", std::string(64, '0'), 1000);
    vantrel_server::NewRun r;
    r.player_id = player;
    r.challenge_id = storage->add_challenge(player, FIXTURE_SEED, 1000);
    r.score = 100, r.floor = 10, r.combo = 0, r.passes = FIXTURE_PASSES;
    r.replay_hash = "hash";
    r.replay = fixture_replay();
    r.submitted_ms = (int64_t)time(nullptr) * 1000;
    ASSERT_EQ(vantrel_server::AddRunResult::added, storage->add_run(r).kind);
  }
  // A made clip as the clip worker leaves it: its three files, the video 32 MiB.
  std::string clips = dir + "/clips";
  mkdir(clips.c_str(), 0755);
  const size_t clip_size = 32u << 20;
  write_file(clips + "/1.mp4", std::string(clip_size, 'v'));
  write_file(clips + "/1.webm", "webm");
  write_file(clips + "/1.png", "png");
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--clips", clips,
                                    "--rate-per-address", "0"},
                           &why))
    << why;
  long before = proc_status_kb(server.pid, "VmRSS");
  // Each client asks and reads only the start of the answer.
  std::vector<int> readers;
  for (int i = 0; i < 40; i++) {
    int fd = connect_to(server.port, "127.0.0.2");
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string r = request("GET", "/clips/1.mp4");
    send(fd, r.data(), r.size(), MSG_NOSIGNAL);
    readers.push_back(fd);
  }
  for (int fd : readers) {
    char head[64];
    timeval tv = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_GT(recv(fd, head, sizeof head, MSG_WAITALL), 12);
    EXPECT_EQ(0, memcmp(head, "HTTP/1.1 200", 12));
  }
  long held = proc_status_kb(server.pid, "VmRSS") - before;
  EXPECT_LT(held, 64 * 1024) << "kB more resident with 40 clips of 32 MiB being read";
  for (int fd : readers)
    close(fd);
  EXPECT_EQ(0, stop_server(server)) << server_log(server);
}

// A GET over IPv6 from one address of this machine to another: its status, 0 when no answer.
int get_from(const char *from, const char *to, int port, const std::string &target)
{
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 f = {}, t = {};
  f.sin6_family = t.sin6_family = AF_INET6;
  inet_pton(AF_INET6, from, &f.sin6_addr);
  inet_pton(AF_INET6, to, &t.sin6_addr);
  t.sin6_port = htons((uint16_t)port);
  if (bind(fd, (sockaddr *)&f, sizeof f) != 0 || connect(fd, (sockaddr *)&t, sizeof t) != 0) {
    close(fd);
    return 0;
  }
  std::string r = request("GET", target);
  send(fd, r.data(), r.size(), MSG_NOSIGNAL);
  Answer a = parse_answer(read_all(fd, 10));
  close(fd);
  return a.status;
}

// The test's thread in a network namespace of its own while it lives (a loopback with the
// addresses given, each added to lo), back in the first one after.
struct OwnNetwork {
  int saved = -1;
  bool ready = false;
  explicit OwnNetwork(const std::vector<std::string> &addresses)
  {
    saved = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved < 0 || unshare(CLONE_NEWNET) != 0)
      return;
    std::string script = "ip link set lo up";
    for (const std::string &a : addresses)
      script += " && ip -6 addr add " + a + " dev lo nodad";
    std::string out;
    ready = run_command({"sh", "-c", script}, &out) == 0;
  }
  ~OwnNetwork()
  {
    if (saved >= 0) {
      setns(saved, CLONE_NEWNET);
      close(saved);
    }
  }
};

// An IPv6 host usually has a /64 to itself and may send from any address in it: the rate
// limits count the /64, as the connection shares do, so a new address in it is no new client.
TEST(ServerAbuseTest, AnIPv6ClientIsLimitedByItsSlash64NotByEachAddress)
{
  OwnNetwork net({"fd00:1::1/64", "fd00:1::2/64", "fd00:1::3/64", "fd00:2::1/64"});
  if (!net.ready)
    GTEST_SKIP() << "needs a network namespace of its own (root and ip)";
  std::string dir = make_scratch_dir("server-ipv6"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--listen", "[::]:0",
                                    "--rate-per-address", "0.01", "--burst-per-address", "3"},
                           &why))
    << why;
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(200, get_from("fd00:1::2", "fd00:1::1", server.port, "/api/info")) << i;
  EXPECT_EQ(429, get_from("fd00:1::2", "fd00:1::1", server.port, "/api/info"));
  EXPECT_EQ(429, get_from("fd00:1::3", "fd00:1::1", server.port, "/api/info"))
    << "another address of the same /64 starts with a full bucket";
  EXPECT_EQ(200, get_from("fd00:2::1", "fd00:1::1", server.port, "/api/info"))
    << "another /64 is another client";
  EXPECT_EQ(0, stop_server(server)) << server_log(server);
}

// Bodies that never finish: each costs its Content-Length at once. One address may hold
// 16 MiB of them (429 past it), all addresses together --body-memory (503 past it), so the
// server stays far inside its memory cap.
TEST(ServerAbuseTest, UnfinishedBodiesHoldBoundedMemoryPerAddressAndInAll)
{
  std::string dir = make_scratch_dir("server-bodies"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--body-timeout", "60",
                                    "--max-connections-per-address", "1000", "--body-memory",
                                    "64", "--rate-per-address", "0"},
                           &why))
    << why;
  const size_t mib = 1 << 20;
  std::string chunk(mib - 1, 'x');
  std::string head = "POST /api/players HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     std::to_string(mib) + "\r\n\r\n";
  struct Sender {
    const char *from;
    int connections;
  };
  std::vector<Sender> senders = {{"127.0.0.2", 100}};
  char from[24][16];
  for (int i = 0; i < 12; i++) {
    snprintf(from[i], sizeof from[i], "127.0.1.%d", i + 1);
    senders.push_back({from[i], 8});
  }
  std::vector<int> fds;
  for (const Sender &s : senders)
    for (int i = 0; i < s.connections; i++) {
      int fd = connect_to(server.port, s.from);
      ASSERT_GE(fd, 0);
      timeval tv = {5, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
  // At most 64 bodies fit: every other request is answered.
  auto answered = [&] {
    size_t n = 0;
    for (int fd : fds)
      n += closed_or_answered(fd);
    return n;
  };
  EXPECT_TRUE(wait_until(20, [&] { return answered() >= fds.size() - 64; })) << answered();
  int limited = 0, busy = 0, waiting = 0;
  for (int fd : fds) {
    if (!closed_or_answered(fd)) {
      waiting++;
      continue;
    }
    Answer a = parse_answer(read_all(fd, 5));
    limited += a.status == 429;
    busy += a.status == 503;
  }
  long rss = proc_status_kb(server.pid, "VmRSS");
  EXPECT_LT(rss, 160 * 1024) << "kB resident with " << waiting << " bodies held";
  EXPECT_GE(limited, 100 - 16) << "one address held more than 16 MiB";
  EXPECT_GT(busy, 0) << "all addresses together held more than 64 MiB";
  EXPECT_LE(waiting, 64);
  EXPECT_EQ(200, call(server, "GET", "/api/tables").status);
  for (int fd : fds)
    close(fd);
  // Once they are gone, their room is free again.
  EXPECT_TRUE(wait_until(20, [&] {
    return call(server, "POST", "/api/players", "", json{{"name", "After"}}.dump()).status == 201;
  }));
  EXPECT_EQ(0, stop_server(server));
}

// Replays that cost verification and are refused, sent by three players of one address
// within every rate limit: a refused replay uses its challenge, and the passes verified come
// out of a budget per player and per address, so the flood gets 429 while an honest run of
// another address goes in.
TEST(ServerAbuseTest, CostlyRefusedReplaysUseTheirChallengeAndAreHeldToABudget)
{
  std::string dir = make_scratch_dir("server-budget"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--test-fixed-challenge-seed",
                                    std::to_string(FIXTURE_SEED), "--verify-passes-per-player",
                                    "1000", "--verify-passes-per-address", "2000"},
                           &why))
    << why;
  const char *hostile = "127.0.0.2";
  const int rounds = 6;
  std::vector<std::string> players;
  std::vector<std::vector<long long>> challenges;
  for (int p = 0; p < 3; p++) {
    players.push_back(token_of(server, "Flood " + std::to_string(p), hostile));
    challenges.emplace_back();
    for (int i = 0; i < rounds; i++)
      challenges.back().push_back(challenge_of(server, players.back(), hostile));
  }
  long long reused = challenge_of(server, players[0], hostile);
  std::string honest = token_of(server, "Honest");
  long long honest_challenge = challenge_of(server, honest);
  sleep_seconds(play_seconds);

  // Standing still for 480 passes: a game as long as the fixture's, refused once played.
  Answer a = call(server, "POST", runs_target(reused), players[0], standing_replay(480), hostile);
  EXPECT_EQ("replay_mismatch", error_code(a)) << a.head << a.body;
  a = call(server, "POST", runs_target(reused), players[0], standing_replay(481), hostile);
  EXPECT_EQ(409, a.status) << a.body;
  EXPECT_EQ("challenge_used", error_code(a)) << a.body;

  int verified = 0, budgeted = 0;
  for (int i = 0; i < rounds; i++)
    for (int p = 0; p < 3; p++) {
      a = call(server, "POST", runs_target(challenges[p][i]), players[p],
               standing_replay(480 + i), hostile);
      if (error_code(a) == "replay_mismatch") {
        verified++;
      } else if (a.status == 429 && error_code(a) == "verification_budget") {
        budgeted++;
        EXPECT_NE(std::string::npos, a.head.find("Retry-After: ")) << a.head;
      } else {
        ADD_FAILURE() << a.head << "\n" << a.body;
      }
    }
  // 2,000 passes for the address: the reused challenge's run and three more.
  EXPECT_LE(verified, 4);
  EXPECT_GE(budgeted, 3 * rounds - 4);

  a = call(server, "POST", runs_target(honest_challenge), honest, fixture_replay());
  EXPECT_EQ(201, a.status) << a.head << a.body;
  EXPECT_EQ(0, stop_server(server));
}

// Names a browser shows alike are one name: runs of spaces are refused, case is folded,
// and the ASCII-only rule keeps out every Unicode lookalike.
TEST(ServerAbuseTest, NamesThatLookTheSameAreOneName)
{
  std::string dir = make_scratch_dir("server-names"), why;
  ServerProcess server;
  ASSERT_TRUE(start_server(server, {"--sqlite", dir + "/scores.db", "--registrations-per-hour",
                                    "100"},
                           &why))
    << why;
  std::string mira = token_of(server, "Mira K");
  struct Case {
    const char *name;
    int status;
    const char *error;
  };
  for (Case c : {Case{"Mira  K", 422, "bad_name"}, Case{"Mira   K", 422, "bad_name"},
                 Case{"mira k", 409, "name_taken"}, Case{"MIRA K", 409, "name_taken"},
                 Case{"Mira\xC2\xA0K", 422, "bad_name"},       // no-break space
                 Case{"Mira\xE2\x80\x8BK", 422, "bad_name"},  // zero-width space
                 Case{"M\xD1\x96ra K", 422, "bad_name"},       // Cyrillic i
                 Case{"Mira K2", 201, ""}}) {
    Answer a = call(server, "POST", "/api/players", "", json{{"name", c.name}}.dump());
    EXPECT_EQ(c.status, a.status) << c.name << ": " << a.body;
    if (*c.error) {
      EXPECT_EQ(c.error, error_code(a)) << c.name;
    }
  }
  Answer a = call(server, "PUT", "/api/players/me", mira, json{{"name", "Mira  K2"}}.dump());
  EXPECT_EQ("bad_name", error_code(a)) << a.body;
  EXPECT_EQ(0, stop_server(server));
}

}  // namespace
