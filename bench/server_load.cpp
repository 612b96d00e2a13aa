// The score server under load on loopback: K clients submitting real games of about 9,000
// passes (three minutes of play) and reading tables, on SQLite and on PostgreSQL (a
// throw-away cluster, as the tests start it). Reports verified submissions per second with
// p50/p99 latency, table reads per second with p99, and how much 100 idle connections delay
// a normal request. Goals: 1,000 verified submissions and 10,000 table reads per second,
// p99 under 10 ms, idle connections adding at most 100 ms.
//
// A submission is accepted only once its game's length has passed since its challenge, so
// the challenges are all asked for first and the benchmark waits one game length (three
// minutes) before the burst. Bounded: --submissions N (default 2000), --reads N (20000).
//
// --scaling measures instead how verification grows with its threads: one server each with
// --verify-threads 1, 2, 4 and one per core, each sent a burst of 2,000 submissions from
// twice as many clients as threads (and two); verified runs per second and the
// submissions' p99 beside the one-thread server's figure (the anchor), with the goal of
// 0.8 x N times it and a p99 under 25 ms.
#include "../tests/replay/climber.h"
#include "server/verify.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include "game/game.h"
#include "input/input.h"
#include "replay/replay.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;
using clock_type = std::chrono::steady_clock;

namespace {

// A keep-alive HTTP/1.1 connection: what a busy client keeps open.
struct Connection {
  int fd = -1;
  std::string buffered;

  bool open(int port)
  {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return connect(fd, (sockaddr *)&a, sizeof a) == 0;
  }
  ~Connection()
  {
    if (fd >= 0)
      close(fd);
  }

  // Sends one request and reads its answer; the status, 0 on a broken connection.
  int request(const std::string &method, const std::string &target, const std::string &token,
              const std::string &body, std::string *answer = nullptr)
  {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: bench\r\n";
    if (!token.empty())
      r += "Authorization: Bearer " + token + "\r\n";
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t sent = 0; sent < r.size();) {
      ssize_t n = send(fd, r.data() + sent, r.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        return 0;
      sent += (size_t)n;
    }
    size_t end;
    while ((end = buffered.find("\r\n\r\n")) == std::string::npos)
      if (!more())
        return 0;
    std::string head = buffered.substr(0, end);
    int status = atoi(head.c_str() + 9);
    size_t length = 0;
    size_t at = head.find("Content-Length: ");
    if (at == std::string::npos)
      at = head.find("content-length: ");
    if (at != std::string::npos)
      length = (size_t)atol(head.c_str() + at + 16);
    while (buffered.size() < end + 4 + length)
      if (!more())
        return 0;
    if (answer)
      *answer = buffered.substr(end + 4, length);
    buffered.erase(0, end + 4 + length);
    return status;
  }

  bool more()
  {
    char b[65536];
    ssize_t n = recv(fd, b, sizeof b, 0);
    if (n <= 0)
      return false;
    buffered.append(b, (size_t)n);
    return true;
  }
};

double ms_since(clock_type::time_point t)
{
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

double percentile(std::vector<double> v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

// One game of the reckless climber, recorded after `idle` passes of standing still at the
// start; its passes, or -1 when it does not end within 20,000 passes.
static GAME game;
static REPLAY *game_log = nullptr;

static int climber_game(int seed, int variant, int idle)
{
  destroy_replay(game_log);
  game_log = create_replay(REPLAY_RECORD_ENTRIES);
  if (!game_log)
    return -1;
  init_game(&game);
  game.rules_decoration = 0;
  new_recorded_game(&game, game_log, seed, 0);
  start_play_rules(&game);
  CLIMBER bot;
  climber_start(&bot, variant);
  int pass = 0;
  while (game.play_state.keep_playing && pass < 20000) {
    int bits = pass < idle ? 0 : climber_keys(&bot, &game);
    play_pass(&game, bits);
    pass++;
  }
  return game.play_state.keep_playing ? -1 : pass;
}

// A played game of about 9,000 passes (three minutes): the reckless climber on many seeds
// and styles, the longest one, played again after standing still at the start for the
// passes it lacks (the view waits for the first climb, so the climb plays much as before).
// Its bytes, seed and passes.
// The game just played as its replay file's bytes; its scratch folder goes at once, as a
// run of thousands of games would otherwise leave as many behind.
static std::string saved_game_bytes()
{
  std::string dir = make_scratch_dir("bench-game"), bytes;
  if (save_recorded_game(&game, (dir + "/game.kvl").c_str(), "Bench"))
    bytes = read_file(dir + "/game.kvl");
  remove_scratch_dir(dir);
  return bytes;
}

int game_seed = 0, game_variant = 0, game_idle = 0;  // the chosen game's, for more like it

bool find_game(std::string *bytes, int *seed, int *passes)
{
  // The climber presses the default keys; the headless rules start with no controls set.
  init_controls(&player_controls);
  int best = -1, best_seed = 0, best_variant = 0;
  for (int s = 1; s <= 400 && best != 9000; s++)
    for (int variant = 0; variant < 5; variant++) {
      int n = climber_game(s, variant, 0);
      if (n > 0 && (best < 0 || abs(n - 9000) < abs(best - 9000))) {
        best = n;
        best_seed = s;
        best_variant = variant;
      }
    }
  if (best <= 0)
    return false;
  game_seed = best_seed;
  game_variant = best_variant;
  game_idle = best < 9000 ? 9000 - best : 0;
  int n = climber_game(best_seed, best_variant, game_idle);
  if (n <= 0)
    return false;
  *bytes = saved_game_bytes();
  if (bytes->empty())
    return false;
  *seed = best_seed;
  *passes = n;
  return true;
}

// Another game of the same climb: the server enters a game once, whatever its file says,
// so each submission is the climb after its own number of idle passes at the start (one
// pass more each, within 2,000 of the first: runs beyond that repeat a game).
std::string another_game(const std::string &first, int i)
{
  if (i % 2000 == 0 || climber_game(game_seed, game_variant, game_idle + i % 2000) <= 0)
    return first;
  std::string bytes = saved_game_bytes();
  return bytes.empty() ? first : bytes;
}

// One server of the scaling run: its verifying threads and what it is sent.
struct ScalingServer {
  int threads = 0;
  std::string db_dir;  // SQLite's folder, removed when the server has stopped
  ServerProcess process;
  std::vector<std::string> tokens;
  std::vector<long long> challenges;
};

// The burst of `submissions` on one server from `clients` connections; accepted runs per
// second and the p99 of the submissions' latency.
void burst(ScalingServer &s, const std::vector<std::string> &replays, int clients,
           double *per_second, double *p99, int *refused_out)
{
  int submissions = (int)s.challenges.size();
  std::vector<std::vector<double>> latency(clients);
  std::atomic<int> accepted{0}, refused{0};
  auto t0 = clock_type::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; k++)
    threads.emplace_back([&, k] {
      Connection c;
      c.open(s.process.port);
      for (int i = k; i < submissions; i += clients) {
        auto t = clock_type::now();
        int status = c.request("POST",
                               "/api/runs?challenge=" + std::to_string(s.challenges[i]) +
                                 "&version=" VANTREL_VERSION_TEXT,
                               s.tokens[i % s.tokens.size()], replays[i]);
        latency[k].push_back(ms_since(t));
        (status == 201 ? accepted : refused)++;
      }
    });
  for (auto &t : threads)
    t.join();
  double seconds = ms_since(t0) / 1000;
  std::vector<double> all;
  for (auto &l : latency)
    all.insert(all.end(), l.begin(), l.end());
  *per_second = accepted / seconds;
  *p99 = percentile(all, 0.99);
  *refused_out = refused;
}

int scaling(const std::string &backend, std::vector<std::string> base_args, const std::string &game,
            int passes)
{
  int cores = (int)std::thread::hardware_concurrency();
  std::vector<int> counts = {1, 2, 4};
  if (cores > 4)
    counts.push_back(cores);
  std::vector<ScalingServer> servers(counts.size());
  // Distinct games: 2,000 of them, every server sent all (each has a database of its own).
  const int submissions = 2000;
  int most = submissions;
  for (size_t k = 0; k < counts.size(); k++) {
    ScalingServer &s = servers[k];
    s.threads = counts[k];
    std::vector<std::string> args = base_args;
    args.insert(args.end(), {"--verify-threads", std::to_string(s.threads), "--workers",
                             std::to_string(std::max(4, s.threads))});
    if (backend == "postgres") {
      PostgresCluster &pg = postgres_cluster();
      if (!pg.running) {
        fprintf(stderr, "%s\n", pg.why_not.c_str());
        return 1;
      }
      args.insert(args.end(), {"--postgres", postgres_new_database(pg, "scaling" + std::to_string(k))});
    } else {
      s.db_dir = make_scratch_dir("bench-db");
      args.insert(args.end(), {"--sqlite", s.db_dir + "/scores.db"});
    }
    std::string why;
    if (!start_server(s.process, args, &why)) {
      fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    Connection setup;
    setup.open(s.process.port);
    int players = 2 * s.threads + 2;
    for (int p = 0; p < players; p++) {
      std::string answer;
      setup.request("POST", "/api/players", "",
                    json{{"name", "Bench " + std::to_string(p)}}.dump(), &answer);
      s.tokens.push_back(json::parse(answer)["token"]);
    }
    for (int i = 0; i < submissions; i++) {
      std::string answer;
      setup.request("POST", "/api/challenges", s.tokens[i % players], "", &answer);
      s.challenges.push_back(json::parse(answer)["id"]);
      setup.request("POST", "/api/challenges/" + std::to_string(s.challenges.back()) + "/start",
                    s.tokens[i % players], "", &answer);
    }
  }
  std::vector<std::string> replays(most);
  for (int i = 0; i < most; i++)
    replays[i] = another_game(game, i);
  double wait_s = passes / 50.0 - 1.0;
  printf("%s: waiting %.0f s: a run is accepted only a game's length after its challenge\n",
         backend.c_str(), wait_s);
  fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
  double one = 0;
  int status = 0;
  for (ScalingServer &s : servers) {
    double rate, p99;
    int refused;
    burst(s, replays, 2 * s.threads + 2, &rate, &p99, &refused);
    if (s.threads == 1)
      one = rate;
    double load[1] = {0};
    getloadavg(load, 1);
    bool good = rate >= 0.8 * s.threads * one && p99 < 25.0 && refused == 0;
    printf("%s --verify-threads %-2d: %6.0f verified/s (%5.1f M passes/s), p99 %5.1f ms, %d "
           "refused; %5.2f x one thread's %.0f/s (goal %.1f x, p99 under 25 ms); load %.1f%s\n",
           backend.c_str(), s.threads, rate, rate * passes / 1e6, p99, refused, rate / one, one,
           0.8 * s.threads, load[0], good ? "" : "  BELOW THE GOAL");
    fflush(stdout);
    status |= refused ? 1 : 0;
    stop_server(s.process);
    if (!s.db_dir.empty())
      remove_scratch_dir(s.db_dir);
  }
  return status;
}

}  // namespace

int main(int argc, char **argv)
{
  std::string backend = "sqlite";
  int submissions = 2000, reads = 20000, clients = 8;
  bool scale = false;
  for (int i = 1; i < argc; i++)
    if (!strcmp(argv[i], "--scaling"))
      scale = true;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--scaling") {
      i--;
      continue;
    }
    if (a == "--backend")
      backend = argv[i + 1];
    else if (a == "--submissions")
      submissions = std::clamp(atoi(argv[i + 1]), 1, 20000);
    else if (a == "--reads")
      reads = std::clamp(atoi(argv[i + 1]), 1, 1000000);
    else if (a == "--clients")
      clients = std::clamp(atoi(argv[i + 1]), 1, 64);
  }
  if (!vantrel_server::start_headless_rules())
    return 1;
  std::string game;
  int seed = 0, passes = 0;
  if (!find_game(&game, &seed, &passes)) {
    fprintf(stderr, "no game found\n");
    return 1;
  }
  printf("game: seed %d, %d passes (%.0f s of play), %zu bytes\n", seed, passes, passes / 50.0,
         game.size());
  if (scale)
    return scaling(backend,
                   {"--rate-per-address", "0", "--rate-per-player", "0", "--registrations-per-hour",
                    "0", "--verify-passes-per-player", "0", "--verify-passes-per-address", "0",
                    "--quiet", "--verify-queue", "100000", "--metrics-listen", "off",
                    "--test-fixed-challenge-seed", std::to_string(seed), "--window-early",
                    "3600", "--window-late", "3600"},
                   game, passes);

  std::vector<std::string> args = {"--rate-per-address", "0", "--rate-per-player", "0",
                                   "--registrations-per-hour", "0", "--verify-passes-per-player",
                                   "0", "--verify-passes-per-address", "0", "--quiet",
                                   "--verify-queue", "100000", "--test-fixed-challenge-seed",
                                   std::to_string(seed), "--window-early", "3600",
                                   "--window-late", "3600"};
  std::string db_dir;  // SQLite's folder, removed when the server has stopped
  if (backend == "postgres") {
    PostgresCluster &pg = postgres_cluster();
    if (!pg.running) {
      fprintf(stderr, "%s\n", pg.why_not.c_str());
      return 1;
    }
    args.insert(args.end(), {"--postgres", postgres_new_database(pg, "bench")});
  } else {
    db_dir = make_scratch_dir("bench-db");
    args.insert(args.end(), {"--sqlite", db_dir + "/scores.db"});
  }
  ServerProcess server;
  std::string why;
  if (!start_server(server, args, &why)) {
    if (!db_dir.empty())
      remove_scratch_dir(db_dir);
    fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }

  // Players, challenges started at once and distinct games.
  Connection setup;
  setup.open(server.port);
  std::vector<std::string> tokens;
  for (int k = 0; k < clients; k++) {
    std::string answer;
    setup.request("POST", "/api/players", "", json{{"name", "Bench " + std::to_string(k)}}.dump(),
                  &answer);
    tokens.push_back(json::parse(answer)["token"]);
  }
  std::vector<long long> challenges(submissions);
  std::vector<std::string> replays(submissions);
  for (int i = 0; i < submissions; i++) {
    std::string answer;
    setup.request("POST", "/api/challenges", tokens[i % clients], "", &answer);
    challenges[i] = json::parse(answer)["id"];
    setup.request("POST", "/api/challenges/" + std::to_string(challenges[i]) + "/start",
                  tokens[i % clients], "", &answer);
    replays[i] = another_game(game, i);
  }
  double wait_s = passes / 50.0 - 1.0;
  printf("waiting %.0f s: a run is accepted only a game's length after its challenge\n", wait_s);
  fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));

  // The burst of submissions.
  std::vector<std::vector<double>> latency(clients);
  std::atomic<int> accepted{0}, refused{0};
  auto t0 = clock_type::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < clients; k++)
    threads.emplace_back([&, k] {
      Connection c;
      c.open(server.port);
      for (int i = k; i < submissions; i += clients) {
        auto t = clock_type::now();
        int status = c.request("POST",
                               "/api/runs?challenge=" + std::to_string(challenges[i]) +
                                 "&version=" VANTREL_VERSION_TEXT,
                               tokens[i % clients], replays[i]);
        latency[k].push_back(ms_since(t));
        (status == 201 ? accepted : refused)++;
      }
    });
  for (auto &t : threads)
    t.join();
  double seconds = ms_since(t0) / 1000;
  std::vector<double> all;
  for (auto &l : latency)
    all.insert(all.end(), l.begin(), l.end());
  printf("%s submissions: %d accepted, %d refused in %.2f s: %.0f verified/s (%.1f M passes/s), "
         "p50 %.1f ms, p99 %.1f ms\n",
         backend.c_str(), accepted.load(), refused.load(), seconds, accepted / seconds,
         accepted * (double)passes / seconds / 1e6, percentile(all, 0.5), percentile(all, 0.99));

  // Table reads, every board and period in turn.
  static const char *const queries[] = {
    "board=score&period=all", "board=floor&period=all", "board=combo&period=all",
    "board=score&period=week", "board=floor&period=today", "board=combo&period=today"};
  threads.clear();
  for (auto &l : latency)
    l.clear();
  std::atomic<int> ok{0};
  t0 = clock_type::now();
  for (int k = 0; k < clients; k++)
    threads.emplace_back([&, k] {
      Connection c;
      c.open(server.port);
      for (int i = k; i < reads; i += clients) {
        auto t = clock_type::now();
        if (c.request("GET", std::string("/api/tables?") + queries[i % 6], "", "") == 200)
          ok++;
        latency[k].push_back(ms_since(t));
      }
    });
  for (auto &t : threads)
    t.join();
  seconds = ms_since(t0) / 1000;
  all.clear();
  for (auto &l : latency)
    all.insert(all.end(), l.begin(), l.end());
  printf("%s table reads: %d of %d answered 200 in %.2f s: %.0f/s, p50 %.2f ms, p99 %.2f ms\n",
         backend.c_str(), ok.load(), reads, seconds, ok / seconds, percentile(all, 0.5),
         percentile(all, 0.99));

  // 100 idle connections (one has sent half a header), then normal requests.
  auto sample = [&](int count) {
    Connection c;
    c.open(server.port);
    std::vector<double> v;
    for (int i = 0; i < count; i++) {
      auto t = clock_type::now();
      c.request("GET", "/api/tables?board=score", "", "");
      v.push_back(ms_since(t));
    }
    return v;
  };
  std::vector<double> before = sample(200);
  std::vector<Connection> idle(100);
  for (auto &c : idle)
    c.open(server.port);
  send(idle[0].fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  std::vector<double> during = sample(200);
  printf("%s with 100 idle connections: p50 %.2f ms, max %.2f ms (without: p50 %.2f ms, max "
         "%.2f ms)\n",
         backend.c_str(), percentile(during, 0.5), percentile(during, 1.0),
         percentile(before, 0.5), percentile(before, 1.0));
  idle.clear();
  stop_server(server);
  if (!db_dir.empty())
    remove_scratch_dir(db_dir);
  return 0;
}
