// vantrel-server: the world tables of Vantrel. Players register, ask for a challenge (a
// seed), play it and send the replay; the server plays the replay again through the game's
// own rules and enters only what it proves.
#include "server/clip_worker.h"
#include "server/http_server.h"
#include "server/operate.h"
#include "server/server_log.h"
#include "server/moderation.h"
#include "server/service.h"

#include "base/base.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>

using namespace vantrel_server;

// Turns the command line into one of four jobs: copy or restore a SQLite file, replay stored runs,
// carry out one moderation action, or serve the tables. The first two kinds branch off before the
// option loop; moderation and serving share that loop and the opening of the database. For
// serving, the parsed options fill HttpOptions and ServiceOptions, the storage is opened, a
// Service is built on it, an optional clip worker is attached, and serve() then blocks until
// shutdown. The exit code is 2 for a bad command line and 1 for a failed start or job.
static const char usage[] =
  "usage: vantrel-server [OPTION]...\n"
  "       vantrel-server backup --sqlite FILE OUT\n"
  "       vantrel-server restore --sqlite FILE BACKUP\n"
  "       vantrel-server reverify (--sqlite FILE | --postgres CONNINFO) [--workers N]\n"
  "       vantrel-server (--sqlite FILE | --postgres CONNINFO) runs|hide|unhide|ban|unban|audit ...\n"
  "Serves the Vantrel world tables over HTTP/1.1: a JSON API for the game and vantrel-replay,\n"
  "and an HTML page of the tables at /. Every run is verified by playing its replay.\n"
  "\n"
  "  --listen HOST:PORT        address to listen on (default 127.0.0.1:8080; port 0 picks one)\n"
  "  --sqlite FILE             keep everything in this SQLite file (default vantrel-scores.db)\n"
  "  --postgres CONNINFO       use PostgreSQL instead, e.g. \"host=db dbname=vantrel user=v\"\n"
  "                            or \"postgresql://v@db/vantrel\"; several servers may share it\n"
  "  --tls-cert FILE           serve HTTPS with this PEM certificate chain ...\n"
  "  --tls-key FILE            ... and this PEM private key (without both: plain HTTP)\n"
  "  --workers N               threads answering requests (default 4)\n"
  "  --io-threads N            threads doing network I/O (default 1)\n"
  "  --db-connections N        PostgreSQL connections (default: one per worker and per\n"
  "                            verifying thread, and one for storing runs)\n"
  "  --max-connections N       open connections at most (default 2048)\n"
  "  --max-connections-per-address N\n"
  "                            open connections from one address (IPv6: one /64) (64)\n"
  "  --body-memory MIB         request bodies held at once, all addresses (default 256)\n"
  "  --body-memory-per-address MIB\n"
  "                            request bodies one address may hold at once (default 16)\n"
  "  --header-timeout SECONDS  time for a request's header (default 10)\n"
  "  --body-timeout SECONDS    time for a request's body (default 30)\n"
  "  --stop-timeout SECONDS    at SIGTERM, time to finish the runs already taken; those\n"
  "                            still waiting then get 503 and are sent again (default 20)\n"
  "  --verify-queue N          replays waiting for verification at most; more get 503 (256)\n"
  "  --verify-threads N        threads verifying replays side by side (default: one per core)\n"
  "  --rate-per-address R      requests per second per address, 0 for no limit (default 50)\n"
  "  --burst-per-address N     requests an address may send at once (default 100)\n"
  "  --rate-per-player R       challenges and submissions per second per player (default 5)\n"
  "  --registrations-per-hour N  per address (default 10)\n"
  "  --verify-passes-per-player N\n"
  "                            passes of replays verified per hour per player (360000: two\n"
  "                            games at once); a run past it gets 429 verification_budget\n"
  "  --verify-passes-per-address N\n"
  "                            the same per address (3600000); 0 turns either off\n"
  "  --metrics-listen HOST:PORT  serve Prometheus metrics at /metrics here, plain HTTP\n"
  "                            (default 127.0.0.1:9464; \"off\" serves none)\n"
  "  --log-format text|json    one line per request as text (default) or a JSON object\n"
  "  --sqlite-readers N        SQLite connections that only read, beside the one that writes\n"
  "                            (default: one per worker and per verifying thread)\n"
  "  --name TEXT               the server's name on its pages and clips\n"
  "                            (default \"Vantrel world tables\")\n"
  "  --public-url URL          the address players type into the game, shown on the pages\n"
  "                            (default: the Host the browser asked for)\n"
  "  --download-url URL        where the pages say to get the game\n"
  "  --web DIR                 the game's pictures and colours for the pages (default: web/\n"
  "                            beside the program, else ../share/vantrel-server/web)\n"
  "  --clips DIR               render the top 10 runs of every table into DIR as MP4 and\n"
  "                            WebM clips with a poster, shown on the run pages; needs the\n"
  "                            renderer (vantrel-replay) installed\n"
  "  --clip-renderer PATH      the renderer (default: vantrel-replay beside the server, in\n"
  "                            ../games or on PATH)\n"
  "  --clip-cores N            CPUs the renders may use (default 1)\n"
  "  --clip-nice N             the renders' priority, 0 to 19 (default 19)\n"
  "  --clip-cache-mb N         the most the clips folder may hold (default 2048)\n"
  "  --window-early SECONDS    a ranked run may arrive this much sooner after its game\n"
  "                            started than the game lasts (default 2)\n"
  "  --window-late SECONDS     ... and this much later (default 30); outside, it is refused\n"
  "                            too_fast or too_late\n"
  "  --quiet                   no log line per request\n"
  "  --test-fixed-challenge-seed S\n"
  "                            FOR TESTS ONLY: every challenge carries seed S, so a test can\n"
  "                            prepare its game; never use it on a real server\n"
  "  --help, --version\n"
  "\n"
  "backup copies a SQLite database while a server runs on it (a consistent snapshot, the\n"
  "server keeps answering) into the single file OUT. restore puts such a copy back into FILE\n"
  "(stop the server first). For PostgreSQL use pg_dump and pg_restore.\n"
  "reverify plays every stored run through this server's rules on N threads\n"
  "(default: one per core), lists each run that no longer gives its stored result and\n"
  "reports runs per second; exit code 3 when some run mismatches.\n"
  "\n"
  "Moderation, on the database the servers share (every server sees a change at its next\n"
  "request), then exit:\n"
  "  runs [--top] [--limit N]  the newest runs (or the best scores), hidden ones too, each\n"
  "                            with its input's signals and what is flagged\n"
  "  hide RUN, unhide RUN      take a run out of every table and the pages, or put it back\n"
  "  ban PLAYER, unban PLAYER  hide every run of the player and refuse its challenges and\n"
  "                            runs (403 banned), or lift that\n"
  "                            (each with --reason TEXT --moderator NAME)\n"
  "  audit [--limit N]         every action: when, who, what and why, newest first\n"
  "\n"
  "Logs one line per request to standard error: time, address, method, path, status, bytes\n"
  "and milliseconds (never a token, a query or a replay).\n";

// Parses a whole argument as a number in low..high, both ends included, and writes *out only on
// success, so a caller's default survives a refusal. A null text counts as a missing value and is
// refused like an empty one.
static bool number(const char *text, double low, double high, double *out)
{
  if (!text || !*text)
    return false;
  char *end = nullptr;
  double v = strtod(text, &end);
  // Text left after the number, as in "10s", is refused. The range test is written as a negation
  // so that "nan", which strtod accepts, fails as well: every comparison with it is false.
  if (*end || !(v >= low && v <= high))
    return false;
  *out = v;
  return true;
}

// HOST:PORT, [IPv6]:PORT.
static bool host_port(const char *text, std::string *host, unsigned short *port)
{
  std::string s = text;
  // The last colon separates the port, because an IPv6 address has colons of its own: "[::1]:8080"
  // splits into "[::1]" and 8080, and the brackets are then stripped to leave "::1".
  size_t colon = s.rfind(':');
  double n;
  if (colon == std::string::npos || !number(s.c_str() + colon + 1, 0, 65535, &n))
    return false;
  *host = s.substr(0, colon);
  if (host->size() > 2 && host->front() == '[' && host->back() == ']')
    *host = host->substr(1, host->size() - 2);
  *port = (unsigned short)n;
  // An empty host, as in ":8080", is refused. *host has been overwritten by then, which is
  // harmless because the callers exit on false.
  return !host->empty();
}

// Reports the option and returns the usage exit code, so a caller can write "return bad(...)".
// value may be null when the option was the last argument; it is replaced because %s must not get
// a null pointer.
static int bad(const char *option, const char *value)
{
  fprintf(stderr, "vantrel-server: bad or missing value for %s: %s\n(see --help)\n", option,
          value ? value : "(none)");
  return 2;
}

static void print_counts(const char *what, const std::string &file, const DatabaseCounts &c)
{
  printf("%s %s: %lld players, %lld runs\n", what, file.c_str(), c.players, c.runs);
}

// Handles both copy commands, which share one argument shape: program, command, --sqlite, FILE,
// then the other file, hence exactly 5 arguments. Returns 0 when done, 1 when the copy failed with
// its reason on standard error, and 2 for wrong usage.
static int backup_or_restore(bool backup, int argc, char **argv)
{
  if (argc != 5 || strcmp(argv[2], "--sqlite") != 0) {
    fprintf(stderr, "usage: vantrel-server %s --sqlite FILE %s\n", backup ? "backup" : "restore",
            backup ? "OUT" : "BACKUP");
    return 2;
  }
  DatabaseCounts counts;
  std::string why;
  // Both calls take the source first and the destination second. FILE is argv[3] in either
  // command, so it is the source of a backup and the destination of a restore; swapping the
  // arguments would overwrite the wrong database.
  bool done = backup ? backup_sqlite(argv[3], argv[4], &counts, &why)
                     : restore_sqlite(argv[4], argv[3], &counts, &why);
  if (!done) {
    fprintf(stderr, "vantrel-server: %s\n", why.c_str());
    return 1;
  }
  print_counts(backup ? "backed up to" : "restored", backup ? argv[4] : argv[3], counts);
  return 0;
}

// Replays the stored runs through reverify_runs and prints one line per mismatch, then a summary.
// It has its own small option loop because it accepts only three options, and it opens its storage
// through a callback instead of sharing main's set-up.
static int reverify(int argc, char **argv)
{
  std::string sqlite_path, postgres;
  // sysconf can return -1 when the count is unknown, so the default is held at 1 or more. It is a
  // double because number() writes into it directly.
  double workers = (double)std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  for (int i = 2; i < argc; i++) {
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!strcmp(argv[i], "--sqlite") && v)
      sqlite_path = argv[++i];
    else if (!strcmp(argv[i], "--postgres") && v)
      postgres = argv[++i];
    else if (!strcmp(argv[i], "--workers") && number(v, 1, 1024, &workers))
      i++;
    else
      return bad(argv[i], v);
  }
  // The two are equal when both databases were named or neither was; exactly one is required.
  // There is no default file here, unlike when serving.
  if (sqlite_path.empty() == postgres.empty()) {
    fprintf(stderr, "usage: vantrel-server reverify (--sqlite FILE | --postgres CONNINFO) "
                    "[--workers N]\n");
    return 2;
  }
  // Handed to reverify_runs, which decides how many connections it asks for. The count matters to
  // PostgreSQL only; the SQLite branch ignores it.
  auto open = [&](int connections) -> std::unique_ptr<Storage> {
    if (!postgres.empty())
      return open_postgres_storage(postgres, connections);
    return open_sqlite_storage(sqlite_path);
  };
  // Built only to read the default max_passes, so that runs are replayed under the same pass limit
  // a server starts with.
  ServiceOptions defaults;
  ReverifyReport report = reverify_runs(open, (int)workers, defaults.max_passes);
  if (!report.error.empty()) {
    fprintf(stderr, "vantrel-server: reverify: %s\n", report.error.c_str());
    return 1;
  }
  // Indexed by the numeric value of the replay's verdict, so the order here must follow the
  // ReplayFacts enumeration. The "ok" entry only keeps the others in place, since that verdict is
  // handled before the lookup.
  static const char *const verdicts[] = {"ok", "unreadable", "too long", "mismatch"};
  for (const ReverifiedRun &m : report.mismatches) {
    const RunInfo &r = m.stored;
    printf("run %lld (%s): stored score %d floor %d combo %d passes %d; ", (long long)r.id,
           r.player.c_str(), r.score, r.floor, r.combo, r.passes);
    // A replay can still be valid and yet give other numbers than the stored ones, so those are
    // printed for comparison. Otherwise there is no result worth showing, only the reason.
    if (m.replayed.verdict == ReplayFacts::ok)
      printf("replays to score %d floor %d combo %d passes %d\n", m.replayed.score,
             m.replayed.floor, m.replayed.combo, m.replayed.passes);
    else
      printf("the replay no longer verifies (%s)\n", verdicts[m.replayed.verdict]);
  }
  // Guards the division when the measured time is zero, as it may be with nothing to play.
  double rate = report.seconds > 0 ? report.played / report.seconds : 0;
  printf("reverified %lld of %lld runs (%lld without a replay) in %.2f s on %d workers: "
         "%.0f runs per second; %zu mismatch%s\n",
         report.played, report.runs, report.without_replay, report.seconds, report.workers, rate,
         report.mismatches.size(), report.mismatches.size() == 1 ? "" : "es");
  // Code 3 keeps "the check ran and found mismatches" apart from 1, where the check itself failed,
  // so scripts can tell them apart.
  return report.mismatches.empty() ? 0 : 3;
}

int main(int argc, char **argv)
{
  // These commands count only as the first argument and parse the rest themselves. They must be
  // caught before the loop below, which would report them as unknown options.
  if (argc > 1 && (!strcmp(argv[1], "backup") || !strcmp(argv[1], "restore")))
    return backup_or_restore(!strcmp(argv[1], "backup"), argc, argv);
  if (argc > 1 && !strcmp(argv[1], "reverify"))
    return reverify(argc, argv);

  HttpOptions http;
  ServiceOptions service;
  service.rules_version = VANTREL_VERSION;
  std::string sqlite_path = "vantrel-scores.db", postgres;
  // Both values mean "not given" and are replaced by computed defaults when the storage is opened.
  // The readers need -1 for that because 0 is a valid choice on the command line; --db-connections
  // starts at 1, so 0 is free.
  int db_connections = 0, sqlite_readers = -1;
  ClipOptions clip_options;
  std::string clip_renderer;
  std::string web_dir;
  ModerationCommand moderation;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
    double n = 0;
    // Reads the option's value into n and steps over it, but only if it is in range. On false, i
    // has not moved and the branch returns bad(a, v). Callers cast n to an integer where needed,
    // which drops a fraction: --workers 4.9 gives 4.
    auto take = [&](double low, double high) {
      if (!number(v, low, high, &n))
        return false;
      i++;
      return true;
    };
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      fputs(usage, stdout);
      return 0;
    } else if (!strcmp(a, "--version")) {
      printf("vantrel-server %s (rules of Vantrel %s)\n", VANTREL_VERSION, VANTREL_VERSION);
      return 0;
    } else if (!strcmp(a, "--listen") && v) {
      if (!host_port(v, &http.address, &http.port))
        return bad(a, v);
      i++;
    } else if (!strcmp(a, "--metrics-listen") && v) {
      // Clearing the address is how HttpOptions turns the metrics listener off; the port is left
      // as it was.
      if (!strcmp(v, "off"))
        http.metrics_address.clear();
      else if (!host_port(v, &http.metrics_address, &http.metrics_port))
        return bad(a, v);
      i++;
    } else if (!strcmp(a, "--log-format") && v) {
      if (strcmp(v, "text") && strcmp(v, "json"))
        return bad(a, v);
      set_log_json(!strcmp(v, "json"));
      i++;
    } else if (!strcmp(a, "--sqlite") && v) {
      sqlite_path = v;
      i++;
    } else if (!strcmp(a, "--postgres") && v) {
      postgres = v;
      i++;
    } else if (!strcmp(a, "--tls-cert") && v) {
      http.tls_cert = v;
      i++;
    } else if (!strcmp(a, "--tls-key") && v) {
      http.tls_key = v;
      i++;
    } else if (!strcmp(a, "--workers")) {
      if (!take(1, 256))
        return bad(a, v);
      http.workers = (int)n;
    } else if (!strcmp(a, "--io-threads")) {
      if (!take(1, 64))
        return bad(a, v);
      http.io_threads = (int)n;
    } else if (!strcmp(a, "--db-connections")) {
      if (!take(1, 256))
        return bad(a, v);
      db_connections = (int)n;
    } else if (!strcmp(a, "--max-connections")) {
      if (!take(1, 1000000))
        return bad(a, v);
      http.max_connections = (size_t)n;
    } else if (!strcmp(a, "--max-connections-per-address")) {
      if (!take(1, 1000000))
        return bad(a, v);
      http.max_connections_per_address = (size_t)n;
    } else if (!strcmp(a, "--body-memory")) {
      if (!take(1, 1 << 20))
        return bad(a, v);
      // MiB to bytes, cast to an integer first because a double cannot be shifted: 256 becomes
      // 268435456. The upper limit of 1 << 20 MiB gives 2^40 bytes, which needs a 64-bit size_t.
      http.body_memory = (size_t)n << 20;
    } else if (!strcmp(a, "--body-memory-per-address")) {
      if (!take(1, 1 << 20))
        return bad(a, v);
      http.body_memory_per_address = (size_t)n << 20;
    } else if (!strcmp(a, "--header-timeout")) {
      if (!take(1, 3600))
        return bad(a, v);
      http.header_timeout_s = (int)n;
    } else if (!strcmp(a, "--body-timeout")) {
      if (!take(1, 3600))
        return bad(a, v);
      http.body_timeout_s = (int)n;
    } else if (!strcmp(a, "--stop-timeout")) {
      if (!take(0, 3600))
        return bad(a, v);
      http.stop_timeout_s = (int)n;
    } else if (!strcmp(a, "--verify-queue")) {
      if (!take(1, 100000))
        return bad(a, v);
      service.verify_queue = (size_t)n;
    } else if (!strcmp(a, "--verify-threads")) {
      if (!take(1, 1024))
        return bad(a, v);
      service.verify_threads = (unsigned)n;
    } else if (!strcmp(a, "--rate-per-address")) {
      if (!take(0, 1e9))
        return bad(a, v);
      service.address_rate = n;
    } else if (!strcmp(a, "--burst-per-address")) {
      if (!take(1, 1e9))
        return bad(a, v);
      service.address_burst = n;
    } else if (!strcmp(a, "--rate-per-player")) {
      if (!take(0, 1e9))
        return bad(a, v);
      service.player_rate = n;
      // The burst follows the rate at four seconds' worth, but never below 20: a rate of 5 gives
      // 20, a rate of 10 gives 40.
      service.player_burst = std::max(n * 4, 20.0);
    } else if (!strcmp(a, "--verify-passes-per-player")) {
      if (!take(0, 1e12))
        return bad(a, v);
      service.verify_passes_per_player = n;
    } else if (!strcmp(a, "--verify-passes-per-address")) {
      if (!take(0, 1e12))
        return bad(a, v);
      service.verify_passes_per_address = n;
    } else if (!strcmp(a, "--registrations-per-hour")) {
      if (!take(0, 1e9))
        return bad(a, v);
      // The option is per hour while the limiter's rate is per second, hence the division.
      service.register_rate = n / 3600;
      // The burst grows more slowly than the hourly figure, never exceeds it except for the floor
      // of 1: 10 an hour allows 6 at once, 100 allows 15, 2 allows 2, and 0 still gives 1.
      service.register_burst = std::max(1.0, std::min(n, 5.0 + n / 10));
    } else if (!strcmp(a, "--clips") && v) {
      clip_options.folder = v;
      i++;
    } else if (!strcmp(a, "--clip-renderer") && v) {
      clip_renderer = v;
      i++;
    } else if (!strcmp(a, "--clip-cores")) {
      if (!take(1, 256))
        return bad(a, v);
      clip_options.cores = (int)n;
    } else if (!strcmp(a, "--clip-nice")) {
      if (!take(0, 19))
        return bad(a, v);
      clip_options.nice = (int)n;
    } else if (!strcmp(a, "--clip-cache-mb")) {
      if (!take(1, 1e7))
        return bad(a, v);
      // The cast to 64 bits comes before the shift, since the largest accepted value, 10 million,
      // comes to about 10^13 bytes and would overflow an int.
      clip_options.max_bytes = (int64_t)n << 20;
    } else if (!strcmp(a, "--sqlite-readers")) {
      if (!take(0, 64))
        return bad(a, v);
      sqlite_readers = (int)n;
    } else if ((!strcmp(a, "--name") || !strcmp(a, "--public-url") ||
                !strcmp(a, "--download-url") || !strcmp(a, "--web")) && v) {
      std::string value = v;
      // The four options share this branch and are told apart by the first letter after the
      // dashes: n, w, p or d. Another option added here needs a letter of its own. The name is
      // limited to 1 to 60 bytes, not characters.
      if (a[2] == 'n') {
        if (value.empty() || value.size() > 60)
          return bad(a, v);
        service.server_name = value;
      } else if (a[2] == 'w') {
        web_dir = value;
      } else if (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0) {
        return bad(a, v);
      } else {
        (a[2] == 'p' ? service.public_url : service.download_url) = value;
      }
      i++;
    } else if (!strcmp(a, "--quiet")) {
      http.quiet = true;
    } else if (!strcmp(a, "--test-fixed-challenge-seed")) {
      if (!take(0, 2147483647))
        return bad(a, v);
      service.fixed_challenge_seed = (int)n;
    } else if (!strcmp(a, "--window-early")) {
      if (!take(0, 24 * 3600))
        return bad(a, v);
      // Multiplied before the cast, so fractions of a second count: 1.5 becomes 1500 ms.
      service.too_fast_tolerance_ms = (int64_t)(n * 1000);
    } else if (!strcmp(a, "--window-late")) {
      if (!take(0, 24 * 3600))
        return bad(a, v);
      // Converted in the same way as the early tolerance, keeping fractions of a second.
      service.too_late_tolerance_ms = (int64_t)(n * 1000);
    } else if (moderation.command.empty() && is_moderation_command(a)) {
      // The command word is taken once, at any place among the options, so --sqlite or --postgres
      // may come before it or after it. The moderation options below are recognised only once it
      // has been seen.
      moderation.command = a;
    } else if (!moderation.command.empty() && !moderation.target && a[0] != '-') {
      // A target of 0 means none yet, so ids start at 1 and a second bare number falls through to
      // the unknown-option error. The upper bound is 2^53, up to which a double holds every
      // integer exactly; a larger id could silently become its neighbour.
      if (!number(a, 1, 9007199254740992.0, &n))
        return bad(moderation.command.c_str(), a);
      moderation.target = (int64_t)n;
    } else if (!moderation.command.empty() && !strcmp(a, "--reason") && v) {
      moderation.reason = v;
      i++;
    } else if (!moderation.command.empty() && !strcmp(a, "--moderator") && v) {
      moderation.moderator = v;
      i++;
    } else if (!moderation.command.empty() && !strcmp(a, "--limit")) {
      if (!take(1, 100000))
        return bad(a, v);
      moderation.limit = (int)n;
    } else if (!moderation.command.empty() && !strcmp(a, "--top")) {
      moderation.top = true;
    } else {
      fprintf(stderr, "vantrel-server: unknown option %s (see --help)\n", a);
      return 2;
    }
  }
  // Just one of the two is an error. Falling back to plain HTTP would leave the operator believing
  // that the traffic is encrypted.
  if (http.tls_cert.empty() != http.tls_key.empty()) {
    fprintf(stderr, "vantrel-server: HTTPS needs both --tls-cert and --tls-key\n");
    return 2;
  }
  // Writing to a connection the peer has closed raises SIGPIPE, whose default action ends the
  // process. Ignored, the write fails with an error that concerns that connection alone.
  signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write fails (and the run is answered 503) instead of the
  // signal ending the server.
  signal(SIGXFSZ, SIG_IGN);
  if (!start_headless_rules()) {
    log_event("error", "cannot start the game's rules");
    return 1;
  }
  // Any value from 0 up counts as set, so seed 0 triggers the warning too.
  if (service.fixed_challenge_seed >= 0)
    log_event("warning", "TEST MODE: every challenge carries seed " +
                           std::to_string(service.fixed_challenge_seed));

  std::unique_ptr<Storage> storage;
  try {
    // Each worker and each verifying thread (which reads the follow check's candidates) may
    // hold a connection at once; runs are stored by one more.
    int verifiers = !service.threaded_verification ? 0
                    : service.verify_threads        ? (int)service.verify_threads
                                                    : (int)VerifyQueue::default_threads();
    // PostgreSQL wins when both are given, as sqlite_path always has a default and cannot show
    // whether it was asked for. With 4 workers and 8 verifying threads the default is 13
    // connections; SQLite gets 12 readers, its writing connection being separate. Opening may
    // throw, which ends the start with code 1.
    if (!postgres.empty())
      storage = open_postgres_storage(
        postgres, db_connections ? db_connections : http.workers + verifiers + 1);
    else
      storage = open_sqlite_storage(sqlite_path,
                                    sqlite_readers >= 0 ? sqlite_readers : http.workers + verifiers);
  } catch (const std::exception &e) {
    log_event("error", e.what());
    return 1;
  }
  if (web_dir.empty()) {
    char program[4096];
    // readlink does not end its result with a zero byte, so the string is built from the returned
    // length.
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    std::string folder = n > 0 ? std::string(program, (size_t)n) : std::string(".");
    // Drops the program's name: "/usr/bin/vantrel-server" becomes "/usr/bin". If readlink failed,
    // the folder is "." without a slash; rfind then returns npos and substr keeps it whole, so the
    // search starts in the working directory.
    folder = folder.substr(0, folder.rfind('/'));
    struct stat st;
    // One known picture stands for the whole folder. If it is absent beside the program, the
    // installed location is used without a check of its own.
    web_dir = stat((folder + "/web/logo.png").c_str(), &st) == 0
                ? folder + "/web"
                : folder + "/../share/vantrel-server/web";
  }
  service.web_dir = web_dir;
  // With SQLite every page request asks for the tables' generation (a read of the file's
  // shared memory): a change by any process (a moderator hiding a run) shows on the next
  // request. PostgreSQL's answer is a round trip, so there another server's changes (or a
  // moderation command's) reach the pages within 10 ms, this process's own at once.
  service.generation_poll_ms = postgres.empty() ? 0 : 10;
  service.pages_on_io_thread = true;
  // Wall-clock milliseconds, not a steady clock, so that times stay comparable across restarts and
  // between processes that share a database.
  auto clock = [] {
    return (int64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
  };
  // Moderation ends here, after the storage is open but before a Service exists, so nothing
  // listens and no clips are rendered. Its result becomes the exit code.
  if (!moderation.command.empty()) {
    try {
      return run_moderation(*storage, moderation, clock(), stdout, stderr);
    } catch (const std::exception &e) {
      fprintf(stderr, "vantrel-server: %s\n", e.what());
      return 1;
    }
  }
  Service svc(*storage, service, clock);
  try {
    // Done before serving starts. A count of 0 logs nothing, and a failure is only a warning: the
    // server starts all the same, with those runs left as they were.
    if (int keyed = svc.key_old_runs())
      log_event("info", std::to_string(keyed) + " runs stored before keyed on their game");
  } catch (const std::exception &e) {
    log_event("warning", std::string("runs stored before not keyed: ") + e.what());
  }
  // Stays null without --clips or when no renderer is found; neither stops the server. It is
  // declared after storage and svc, so even on an early exit it is destroyed before both.
  std::unique_ptr<ClipWorker> clips;
  if (!clip_options.folder.empty()) {
    clip_options.renderer = find_clip_renderer(clip_renderer);
    clip_options.server_name = service.server_name;
    if (clip_options.renderer.empty()) {
      log_event("warning", "clips: no renderer (vantrel-replay) found; the run pages show "
                           "posters only");
    } else {
      clips = std::make_unique<ClipWorker>(*storage, clip_options, [] {
        return (int64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
      });
      // The service gets a bare pointer while clips keeps ownership, so the worker has to outlive
      // every request. It is attached before it starts and long before the first request is
      // accepted.
      svc.set_clips(clips.get());
      clips->start();
      log_event("info", "clips: rendering into " + clip_options.folder + " with " +
                          clip_options.renderer);
    }
  }
  // Blocks until a stop signal has been handled and the last answer written. Only then is the clip
  // worker destroyed, while the storage it was given and the service that points to it still
  // exist.
  int code = serve(svc, http);
  clips.reset();
  return code;
}
