// The score server's pages under wrk, beside nginx serving the same bytes on the same cores
// in the same run: GET / (the tables page: three boards of 100) and a run page, 64
// connections, on SQLite and on PostgreSQL (a throw-away cluster, as the tests start it).
// Goal: the server at 0.5 of nginx's rate or more, with a p99 under 10 ms.
//
//   bench_server_page [--backend sqlite|postgres|both] [--seconds S] [--rounds N]
//                     [--cores 0-1] [--client-cores 2-3]
// The server and nginx run pinned to --cores (default the first two), wrk on the next two.
#include "server/storage.h"
#include "server/verify.h"
#include "server_fixtures.h"
#include "support/test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace vantrel_server;

namespace {

int free_port()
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

struct Figures {
  double rate = 0, p99_ms = 0;
  bool ok = false;
};

// wrk's own summary: "Requests/sec: N" and the 99% line of --latency.
Figures run_wrk(const std::string &cores, const std::string &url, int seconds)
{
  std::string out;
  int rc = run_command({"taskset", "-c", cores, "wrk", "-t2", "-c64", "-d" + std::to_string(seconds) + "s",
                        "--latency", url},
                       &out);
  Figures f;
  size_t r = out.find("Requests/sec:");
  size_t p = out.find(" 99%");
  if (rc != 0 || r == std::string::npos || p == std::string::npos) {
    fprintf(stderr, "wrk failed:\n%s\n", out.c_str());
    return f;
  }
  f.rate = atof(out.c_str() + r + 13);
  const char *q = out.c_str() + p + 4;
  while (*q == ' ')
    q++;
  double v = atof(q);
  const char *unit = q;
  while ((*unit >= '0' && *unit <= '9') || *unit == '.')
    unit++;
  f.p99_ms = unit[0] == 'u' ? v / 1000 : unit[0] == 'm' ? v : unit[0] == 's' ? v * 1000 : v;
  f.ok = out.find("Non-2xx") == std::string::npos && out.find("Socket errors") == std::string::npos;
  if (!f.ok)
    fprintf(stderr, "wrk saw errors:\n%s\n", out.c_str());
  return f;
}

// 100 players, each with three runs, so every board of every period holds 100 rows.
void fill(Storage &s)
{
  int64_t now = (int64_t)time(nullptr) * 1000;
  std::string replay = fixture_replay();
  for (int i = 0; i < 100; i++) {
    std::string name = "Climber " + std::to_string(1000 + i);
    std::string key = name;
    for (char &c : key)
      c = (char)tolower((unsigned char)c);
    int64_t p = *s.add_player(name, key, std::string(64, '0'), now);
    for (int k = 0; k < 3; k++) {
      NewRun r;
      r.player_id = p;
      r.challenge_id = s.add_challenge(p, FIXTURE_SEED, now);
      r.score = 5000 + i * 31 + k, r.floor = 100 + i, r.combo = 10 + (i * 7) % 90;
      r.passes = FIXTURE_PASSES;
      r.replay_hash = "bench-" + std::to_string(i) + "-" + std::to_string(k);
      r.replay = replay;
      r.submitted_ms = now - 60000 + i * 100 + k;
      s.add_run(r);
    }
  }
}

bool write(const std::string &path, const std::string &bytes)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string fetch(const std::string &url)
{
  std::string out;
  run_command({"curl", "-sS", "--fail", url}, &out);
  return out;
}

int bench_backend(const std::string &backend, int seconds, int rounds, const std::string &cores,
                  const std::string &client_cores)
{
  std::string dir = make_scratch_dir("bench-page"), why;
  std::vector<std::string> args = {"--rate-per-address", "0", "--quiet", "--workers", "4",
                                   "--io-threads", "2"};
  if (backend == "postgres") {
    PostgresCluster &pg = postgres_cluster();
    if (!pg.running) {
      fprintf(stderr, "PostgreSQL: %s\n", pg.why_not.c_str());
      return 1;
    }
    std::string conninfo = postgres_new_database(pg, "pagebench");
    fill(*open_postgres_storage(conninfo, 1));
    args.insert(args.end(), {"--postgres", conninfo});
  } else {
    fill(*open_sqlite_storage(dir + "/scores.db", 0));
    args.insert(args.end(), {"--sqlite", dir + "/scores.db"});
  }
  ServerProcess server;
  if (!start_server(server, args, &why)) {
    fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::string out;
  run_command({"taskset", "-a", "-c", "-p", cores, std::to_string(server.pid)}, &out);

  // nginx with the same bytes at the same paths, two workers on the same cores.
  // nginx's workers run as an unprivileged user: the folders must be theirs to read.
  chmod(dir.c_str(), 0755);
  std::string root = dir + "/root";
  mkdir(root.c_str(), 0755);
  mkdir((root + "/runs").c_str(), 0755);
  std::string tables = fetch(server.url() + "/"), run = fetch(server.url() + "/runs/150");
  if (tables.size() < 50000 || run.empty()) {
    fprintf(stderr, "the server's pages did not arrive (%zu, %zu bytes)\n", tables.size(), run.size());
    stop_server(server);
    return 1;
  }
  write(root + "/index.html", tables);
  write(root + "/runs/150", run);
  int nginx_port = free_port();
  std::string conf = dir + "/nginx.conf";
  write(conf, "worker_processes 2;\npid " + dir + "/nginx.pid;\nerror_log " + dir +
                "/nginx-error.log;\ndaemon off;\nevents { worker_connections 1024; }\n"
                "http {\n  access_log off;\n  default_type text/html;\n  server {\n"
                "    listen 127.0.0.1:" + std::to_string(nginx_port) + ";\n    root " + root +
                ";\n    location = /runs/150 { }\n    location = / { try_files /index.html =404; }\n"
                "  }\n}\n");
  pid_t nginx = fork();
  if (nginx == 0) {
    execlp("taskset", "taskset", "-c", cores.c_str(), "nginx", "-c", conf.c_str(), "-p", dir.c_str(),
           (char *)nullptr);
    _exit(127);
  }
  std::string nginx_url = "http://127.0.0.1:" + std::to_string(nginx_port);
  if (!wait_until(10, [&] { return fetch(nginx_url + "/") == tables; }) ||
      fetch(nginx_url + "/runs/150") != run) {
    fprintf(stderr, "nginx does not serve the server's bytes\n");
    kill(nginx, SIGTERM);
    waitpid(nginx, nullptr, 0);
    stop_server(server);
    return 1;
  }

  printf("%s: tables page %zu bytes, run page %zu bytes; cores %s (wrk on %s); wrk -c64, "
         "median of %d rounds of %d s\n", backend.c_str(), tables.size(), run.size(), cores.c_str(),
         client_cores.c_str(), rounds, seconds);
  int failed = 0;
  // Rounds of nginx then the server, the median of each: other work on the machine comes
  // and goes, and each side gets its share of it.
  auto median = [](std::vector<Figures> v) {
    Figures m;
    m.ok = true;
    std::vector<double> rates, p99s;
    for (const Figures &f : v) {
      rates.push_back(f.rate);
      p99s.push_back(f.p99_ms);
      m.ok = m.ok && f.ok;
    }
    std::sort(rates.begin(), rates.end());
    std::sort(p99s.begin(), p99s.end());
    m.rate = rates[rates.size() / 2];
    m.p99_ms = p99s[p99s.size() / 2];
    return m;
  };
  for (const char *path : {"/", "/runs/150"}) {
    std::vector<Figures> ns, ss;
    for (int round = 0; round < rounds; round++) {
      ns.push_back(run_wrk(client_cores, nginx_url + path, seconds));
      ss.push_back(run_wrk(client_cores, server.url() + path, seconds));
    }
    Figures n = median(ns), s = median(ss);
    double ratio = n.rate > 0 ? s.rate / n.rate : 0;
    bool met = s.ok && n.ok && ratio >= 0.5 && s.p99_ms < 10;
    printf("  GET %-9s server %8.0f req/s p99 %6.2f ms | nginx %8.0f req/s p99 %6.2f ms | "
           "ratio %.2f (goal >= 0.50, p99 < 10 ms): %s\n",
           path, s.rate, s.p99_ms, n.rate, n.p99_ms, ratio, met ? "met" : "NOT MET");
    failed += !met;
  }
  fflush(stdout);
  kill(nginx, SIGTERM);
  waitpid(nginx, nullptr, 0);
  stop_server(server);
  run_command({"rm", "-rf", dir}, &out);
  return failed ? 2 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
  std::string backend = "both", cores = "0-1", client_cores = "2-3";
  int seconds = 5, rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--backend")
      backend = argv[i + 1];
    else if (a == "--seconds")
      seconds = std::max(1, std::min(600, atoi(argv[i + 1])));
    else if (a == "--rounds")
      rounds = std::max(1, std::min(21, atoi(argv[i + 1])));
    else if (a == "--cores")
      cores = argv[i + 1];
    else if (a == "--client-cores")
      client_cores = argv[i + 1];
  }
  if (!start_headless_rules())
    return 1;
  int code = 0;
  for (const char *b : {"sqlite", "postgres"})
    if (backend == "both" || backend == b)
      code = std::max(code, bench_backend(b, seconds, rounds, cores, client_cores));
  postgres_remove(postgres_cluster());
  fflush(stdout);
  end_program_scratch_dirs(false);  // _exit skips what exit would run
  _exit(code);
}
