// The real vantrel-server process on loopback against one hostile client: stopping with
// submissions waiting, a full disk, connections and bodies held open from one address, a
// flood of costly replays within every rate limit, names that look alike.
#include "server_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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
            const std::string &token = "", const std::string &body = "")
{
  int fd = connect_to(s.port);
  if (fd < 0)
    return Answer{};
  std::string r = request(method, target, token, body);
  send(fd, r.data(), r.size(), MSG_NOSIGNAL);
  Answer a = parse_answer(read_all(fd, 30));
  close(fd);
  return a;
}

std::string token_of(const ServerProcess &s, const std::string &name)
{
  Answer a = call(s, "POST", "/api/players", "", json{{"name", name}}.dump());
  EXPECT_EQ(201, a.status) << a.head << a.body;
  return json::parse(a.body, nullptr, false).value("token", "");
}

long long challenge_of(const ServerProcess &s, const std::string &token)
{
  Answer a = call(s, "POST", "/api/challenges", token);
  EXPECT_EQ(201, a.status) << a.body;
  return json::parse(a.body, nullptr, false).value("id", 0LL);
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
                                     c.stop_timeout};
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
    std::string first = read_all(fds[0], 60);
    ASSERT_EQ(422, parse_answer(first).status) << first;
    int code = stop_server(server);

    int verified = 0, busy = 0, entered = 0;
    for (size_t i = 1; i < fds.size(); i++) {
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
    close(fds[0]);
    EXPECT_EQ(0, code) << server_log(server);
    EXPECT_NE(std::string::npos, server_log(server).find("vantrel-server: stopping"));
    if (c.all_verified) {
      EXPECT_EQ(1, entered);
      EXPECT_EQ(hostile - 1, verified);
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

}  // namespace
