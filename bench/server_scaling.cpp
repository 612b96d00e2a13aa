// Verified runs per second with 1, 2 and 3 score servers on one PostgreSQL behind HAProxy,
// all on loopback. The runs are distinct real games of the reckless climber (the same climb
// after standing still for 0, 1, 2, ... passes), long enough that playing them is the
// server's main work. Each configuration gets a database and servers of its own; every
// player takes its challenges in all of them first, the games' length passes once, then
// each configuration in turn gets every run at once from K clients (the game's own HTTP
// client). The anchor is one server answered directly, without the proxy, in the same run;
// each proxied figure is printed beside it and beside one proxied server times the servers
// (what perfect scaling would give). Then `vantrel-server reverify` plays the stored runs
// of one database again on one thread (its anchor) and on one per core.
// Bounded: --runs N per configuration (default 4000), --clients K (default 32).
#include "../tests/replay/climber.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include "game/game.h"
#include "input/input.h"
#include "net/net.h"
#include "replay/replay.h"
#include "server/verify.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;
using steady = std::chrono::steady_clock;

namespace {

const std::string version = VANTREL_VERSION_TEXT;

NET_ANSWER request(const std::string &method, const std::string &url, const std::string &token,
                   const std::string &type, const std::string &body)
{
  NET_ANSWER a;
  net_request(method.c_str(), url, token.empty() ? nullptr : token.c_str(),
              type.empty() ? nullptr : type.c_str(), body.empty() ? nullptr : body.data(),
              body.size(), 60, 1 << 20, &a);
  return a;
}

struct Result {
  double runs_per_second = 0;
  int accepted = 0, other = 0;
};

// One configuration: its servers on a database of their own, HAProxy in front when proxied,
// its players and their challenges.
struct Config {
  int servers = 1;
  bool proxied = false;
  std::vector<ServerProcess> running;
  pid_t haproxy = 0;
  std::string front;
  std::vector<std::string> tokens;
  std::vector<long long> challenges;
  std::string conninfo;
  Result result;

  bool start(PostgresCluster &pg, int id, int clients, size_t runs)
  {
    conninfo = postgres_new_database(pg, "scaling" + std::to_string(id));
    std::string why;
    running.resize((size_t)servers);
    std::vector<std::string> args = {
      "--postgres", conninfo, "--rate-per-address", "0", "--rate-per-player", "0",
      "--registrations-per-hour", "0", "--verify-passes-per-player", "0",
      "--verify-passes-per-address", "0", "--verify-queue", "100000", "--quiet",
      "--metrics-listen", "off", "--test-fixed-challenge-seed", std::to_string(FIXTURE_SEED)};
    // The runs wait for the other configurations' bursts: the late window gives them room.
    args.insert(args.end(), {"--window-late", "600"});
    for (ServerProcess &s : running)
      if (!start_server(s, args, &why)) {
        fprintf(stderr, "%s\n", why.c_str());
        return false;
      }
    front = running[0].url();
    if (proxied) {
      std::string dir = make_scratch_dir("bench-haproxy");
      int port = free_loopback_port();
      std::string cfg = "global\n  maxconn 4000\ndefaults\n  mode http\n  timeout connect 2s\n"
                        "  timeout client 120s\n  timeout server 120s\n"
                        "frontend players\n  bind 127.0.0.1:" + std::to_string(port) +
                        "\n  default_backend servers\nbackend servers\n  balance roundrobin\n";
      for (int i = 0; i < servers; i++)
        cfg += "  server s" + std::to_string(i) + " 127.0.0.1:" +
               std::to_string(running[i].port) + "\n";
      write_file(dir + "/haproxy.cfg", cfg);
      haproxy = fork();
      if (haproxy == 0) {
        execlp("haproxy", "haproxy", "-q", "-db", "-f", (dir + "/haproxy.cfg").c_str(), nullptr);
        _exit(127);
      }
      front = "http://127.0.0.1:" + std::to_string(port);
      if (!wait_until(20,
                      [&] { return request("GET", front + "/healthz", "", "", "").status == 200; })) {
        fprintf(stderr, "HAProxy does not answer\n");
        return false;
      }
    }
    for (int p = 0; p < clients; p++) {
      NET_ANSWER a = request("POST", front + "/api/players", "", "application/json",
                             json{{"name", "bench" + std::to_string(p)}}.dump());
      if (a.status != 201) {
        fprintf(stderr, "registration: %ld %s\n", a.status, a.body.c_str());
        return false;
      }
      tokens.push_back(json::parse(a.body)["token"].get<std::string>());
    }
    for (size_t i = 0; i < runs; i++) {
      NET_ANSWER a = request("POST", front + "/api/challenges", tokens[i % tokens.size()], "", "");
      if (a.status != 201) {
        fprintf(stderr, "challenge: %ld %s\n", a.status, a.body.c_str());
        return false;
      }
      challenges.push_back(json::parse(a.body)["id"].get<long long>());
    }
    return true;
  }

  // Each challenge is started as its game starts: all at once.
  bool open_games()
  {
    for (size_t i = 0; i < challenges.size(); i++) {
      NET_ANSWER a = request("POST", front + "/api/challenges/" + std::to_string(challenges[i]) +
                                       "/start",
                             tokens[i % tokens.size()], "", "");
      if (a.status != 200 && a.status != 201) {
        fprintf(stderr, "start: %ld %s\n", a.status, a.body.c_str());
        return false;
      }
    }
    return true;
  }

  // Every run at once from the clients.
  void burst(const std::vector<FixtureGame> &games, int clients)
  {
    std::atomic<size_t> next{0};
    std::atomic<int> accepted{0}, other{0};
    auto began = steady::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; c++)
      threads.emplace_back([&] {
        for (size_t i; (i = next++) < challenges.size();) {
          NET_ANSWER a = request("POST",
                                 front + "/api/runs?challenge=" + std::to_string(challenges[i]) +
                                   "&version=" + version,
                                 tokens[i % tokens.size()], "application/octet-stream",
                                 games[i].bytes);
          (a.status == 201 ? accepted : other)++;
        }
      });
    for (auto &t : threads)
      t.join();
    double seconds = std::chrono::duration<double>(steady::now() - began).count();
    result.runs_per_second = accepted / seconds;
    result.accepted = accepted;
    result.other = other;
  }

  void stop()
  {
    if (haproxy > 0) {
      kill(haproxy, SIGTERM);
      waitpid(haproxy, nullptr, 0);
      haproxy = 0;
    }
    for (ServerProcess &s : running)
      stop_server(s);
  }
};

// Distinct games of the reckless climber on the servers' seed: each of its variants whose
// game ends, played after standing still for 0, 1, 2, ... passes; shortest first.
bool climber_games(size_t count, std::vector<FixtureGame> *games)
{
  if (!vantrel_server::start_headless_rules())
    return false;
  init_controls(&player_controls);
  std::string dir = make_scratch_dir("bench-games");
  auto play = [&](int variant, int idle, bool save) {
    REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
    GAME game;
    init_game(&game);
    game.rules_decoration = 0;
    new_recorded_game(&game, log, FIXTURE_SEED, 0);
    start_play_rules(&game);
    CLIMBER bot;
    climber_start(&bot, variant);
    int pass = 0;
    while (game.play_state.keep_playing && pass < 20000) {
      play_pass(&game, pass < idle ? 0 : climber_keys(&bot, &game));
      pass++;
    }
    bool ended = !game.play_state.keep_playing;
    if (ended && save) {
      std::string path = dir + "/game.kvl";
      ended = save_recorded_game(&game, path.c_str(), "Bench");
      if (ended)
        games->push_back(FixtureGame{read_file(path), pass});
    }
    destroy_replay(log);
    return ended ? pass : -1;
  };
  std::vector<int> variants;
  for (int variant = 0; variant < 20; variant++)
    if (play(variant, 0, false) > 0)
      variants.push_back(variant);
  if (variants.empty())
    return false;
  for (size_t idle = 0; games->size() < count && idle < count; idle++)
    for (size_t v = 0; v < variants.size() && games->size() < count; v++)
      play(variants[v], (int)idle, true);
  std::sort(games->begin(), games->end(),
            [](const FixtureGame &a, const FixtureGame &b) { return a.passes < b.passes; });
  return games->size() == count;
}

}  // namespace

int main(int argc, char **argv)
{
  int runs = 4000, clients = 32;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--runs"))
      runs = std::clamp(atoi(argv[i + 1]), 10, 20000);
    else if (!strcmp(argv[i], "--clients"))
      clients = std::clamp(atoi(argv[i + 1]), 1, 60);
  }
  if (!net_start()) {
    fprintf(stderr, "libcurl does not start\n");
    return 1;
  }
  std::vector<FixtureGame> games;
  if (!climber_games((size_t)runs, &games)) {
    fprintf(stderr, "the climber's games could not be made\n");
    return 1;
  }
  PostgresCluster &pg = postgres_cluster();
  if (!pg.running) {
    fprintf(stderr, "%s\n", pg.why_not.c_str());
    return 1;
  }
  printf("%d distinct games of %d to %d passes per configuration, %d clients, %u cores\n", runs,
         games.front().passes, games.back().passes, clients,
         std::thread::hardware_concurrency());
  fflush(stdout);

  std::vector<Config> configs(4);
  for (int i = 0; i < 4; i++) {
    configs[i].servers = i == 0 ? 1 : i;
    configs[i].proxied = i > 0;
    if (!configs[i].start(pg, i, clients, games.size()))
      return 1;
  }
  for (Config &c : configs)
    if (!c.open_games())
      return 1;
  // A run is accepted once its game's length has passed since its challenge.
  std::this_thread::sleep_for(std::chrono::milliseconds(games.back().passes * 20));
  for (Config &c : configs) {
    c.burst(games, clients);
    c.stop();
  }

  const Result &anchor = configs[0].result, &one = configs[1].result;
  printf("anchor: 1 server, no proxy      %7.1f verified runs/s (%d accepted, %d other)\n",
         anchor.runs_per_second, anchor.accepted, anchor.other);
  for (int n = 1; n <= 3; n++) {
    const Result &r = configs[n].result;
    printf("%d server%s behind HAProxy       %7.1f verified runs/s (%d accepted, %d other): "
           "%.2fx the anchor, %.2fx one proxied server (perfect: %d.00x)\n",
           n, n == 1 ? " " : "s", r.runs_per_second, r.accepted, r.other,
           r.runs_per_second / anchor.runs_per_second, r.runs_per_second / one.runs_per_second,
           n);
  }

  // Re-verification of the stored runs: one thread (the anchor), then one per core.
  double rate[2] = {0, 0};
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (int k = 0; k < 2; k++) {
    std::string out;
    run_program("vantrel-server", {"reverify", "--postgres", configs[3].conninfo, "--workers",
                                   std::to_string(k ? cores : 1)},
                &out);
    size_t at = out.find(" workers: ");
    rate[k] = at == std::string::npos ? 0 : atof(out.c_str() + at + 10);
    if (!rate[k])
      fprintf(stderr, "reverify: %s\n", out.c_str());
  }
  printf("reverify of %zu stored runs: anchor 1 thread %.0f runs/s; %u threads %.0f runs/s "
         "(%.1fx)\n",
         games.size(), rate[0], cores, rate[1], rate[0] > 0 ? rate[1] / rate[0] : 0);
  net_stop();
  return 0;
}
