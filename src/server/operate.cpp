// Backups, restores and re-verification for the operator (see operate.h).
#include "server/operate.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace vantrel_server {

namespace {

struct Db {
  sqlite3 *db = nullptr;
  ~Db() { sqlite3_close(db); }
};

bool open_db(Db &d, const std::string &path, int flags, std::string *why)
{
  if (sqlite3_open_v2(path.c_str(), &d.db, flags, nullptr) != SQLITE_OK) {
    *why = "cannot open " + path + ": " + (d.db ? sqlite3_errmsg(d.db) : "out of memory");
    return false;
  }
  sqlite3_busy_timeout(d.db, 10000);
  return true;
}

bool exec(Db &d, const char *sql, std::string *why)
{
  char *error = nullptr;
  if (sqlite3_exec(d.db, sql, nullptr, nullptr, &error) == SQLITE_OK)
    return true;
  *why = std::string(sql) + ": " + (error ? error : "unknown error");
  sqlite3_free(error);
  return false;
}

// The first column of the first row, as text.
bool single(Db &d, const char *sql, std::string *out, std::string *why)
{
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(d.db, sql, -1, &st, nullptr) != SQLITE_OK) {
    *why = std::string(sql) + ": " + sqlite3_errmsg(d.db);
    return false;
  }
  bool ok = sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    const unsigned char *t = sqlite3_column_text(st, 0);
    *out = t ? (const char *)t : "";
  } else {
    *why = std::string(sql) + ": " + sqlite3_errmsg(d.db);
  }
  sqlite3_finalize(st);
  return ok;
}

// A file that holds the server's schema and passes SQLite's own check.
bool check_copy(Db &d, const std::string &name, DatabaseCounts *counts, std::string *why)
{
  std::string result, players, runs;
  if (!single(d, "PRAGMA quick_check", &result, why))
    return false;
  if (result != "ok") {
    *why = name + " is damaged: " + result;
    return false;
  }
  if (!single(d, "SELECT COUNT(*) FROM players", &players, why) ||
      !single(d, "SELECT COUNT(*) FROM runs", &runs, why)) {
    *why = name + " is not a score database: " + *why;
    return false;
  }
  if (counts) {
    counts->players = atoll(players.c_str());
    counts->runs = atoll(runs.c_str());
  }
  return true;
}

bool copy_all(Db &from, Db &to, std::string *why)
{
  sqlite3_backup *b = sqlite3_backup_init(to.db, "main", from.db, "main");
  if (!b) {
    *why = std::string("cannot start the copy: ") + sqlite3_errmsg(to.db);
    return false;
  }
  // All pages in one step: one read transaction, so one snapshot of the source.
  int rc;
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
    sqlite3_sleep(50);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    *why = std::string("the copy failed: ") + sqlite3_errstr(rc);
    return false;
  }
  return true;
}

bool sync_path(const std::string &path)
{
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

std::string folder_of(const std::string &path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool backup_sqlite(const std::string &from, const std::string &to, DatabaseCounts *counts,
                   std::string *why)
{
  std::string partial = to + ".partial";
  unlink(partial.c_str());
  {
    Db source, copy;
    if (!open_db(source, from, SQLITE_OPEN_READWRITE, why) ||
        !open_db(copy, partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, why))
      return false;
    // The copy is one file: no write-ahead log beside it.
    if (!copy_all(source, copy, why) || !exec(copy, "PRAGMA journal_mode = DELETE", why) ||
        !check_copy(copy, "the copy", counts, why)) {
      unlink(partial.c_str());
      return false;
    }
  }
  if (!sync_path(partial) || rename(partial.c_str(), to.c_str()) != 0) {
    *why = "cannot put the copy at " + to + ": " + strerror(errno);
    unlink(partial.c_str());
    return false;
  }
  sync_path(folder_of(to));
  return true;
}

bool restore_sqlite(const std::string &from, const std::string &to, DatabaseCounts *counts,
                    std::string *why)
{
  {
    Db backup, target;
    if (!open_db(backup, from, SQLITE_OPEN_READONLY, why) ||
        !check_copy(backup, "the backup " + from, nullptr, why) ||
        !open_db(target, to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, why) ||
        !copy_all(backup, target, why))
      return false;
  }
  try {
    open_sqlite_storage(to);
  } catch (const std::exception &e) {
    *why = std::string("the restored database does not open: ") + e.what();
    return false;
  }
  Db restored;
  return open_db(restored, to, SQLITE_OPEN_READWRITE, why) &&
         check_copy(restored, to, counts, why);
}

namespace {

// What a worker sends back for each run it played.
struct Played {
  int64_t id;
  int32_t verdict, score, floor, combo, passes;
};

bool write_all(int fd, const void *data, size_t size)
{
  const char *p = static_cast<const char *>(data);
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

// In the worker process: plays its share of the runs, sends each result, exits.
[[noreturn]] void worker(const std::function<std::unique_ptr<Storage>()> &open_storage,
                         const std::vector<int64_t> &ids, int fd, long long max_passes)
{
  int code = 0;
  try {
    if (!start_headless_rules())
      _exit(3);
    std::unique_ptr<Storage> storage = open_storage();
    for (int64_t id : ids) {
      Played p = {id, -1, 0, 0, 0, 0};  // -1: the replay was dropped meanwhile
      if (auto bytes = storage->replay(id)) {
        ReplayFacts f = verify_replay_bytes(*bytes, max_passes);
        p = {id, (int32_t)f.verdict, f.score, f.floor, f.combo, f.passes};
      }
      if (!write_all(fd, &p, sizeof p))
        _exit(4);
    }
  } catch (const std::exception &e) {
    fprintf(stderr, "vantrel-server: reverify worker: %s\n", e.what());
    code = 5;
  }
  close(fd);
  _exit(code);
}

}  // namespace

ReverifyReport reverify_runs(const std::function<std::unique_ptr<Storage>()> &open_storage,
                             int workers, long long max_passes)
{
  ReverifyReport report;
  report.workers = workers < 1 ? 1 : workers;
  auto started = std::chrono::steady_clock::now();
  std::map<int64_t, RunInfo> stored;
  try {
    std::unique_ptr<Storage> storage = open_storage();
    for (int64_t after = 0;;) {
      std::vector<RunInfo> page = storage->runs_after(after, 1000);
      if (page.empty())
        break;
      for (RunInfo &r : page) {
        after = r.id;
        report.runs++;
        if (r.has_replay)
          stored[r.id] = std::move(r);
        else
          report.without_replay++;
      }
    }
  } catch (const std::exception &e) {
    report.error = e.what();
    return report;
  }
  // The connection is closed before the workers are made: none of them shares it.
  std::vector<std::vector<int64_t>> shares((size_t)report.workers);
  size_t k = 0;
  for (auto &entry : stored)
    shares[k++ % shares.size()].push_back(entry.first);

  struct Worker {
    pid_t pid;
    int fd;
    std::string pending;
  };
  std::vector<Worker> running;
  for (auto &share : shares) {
    if (share.empty())
      continue;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
      report.error = std::string("cannot make a pipe: ") + strerror(errno);
      break;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipe_fds[0]);
      for (Worker &w : running)
        close(w.fd);
      worker(open_storage, share, pipe_fds[1], max_passes);
    }
    close(pipe_fds[1]);
    if (pid < 0) {
      close(pipe_fds[0]);
      report.error = std::string("cannot start a worker: ") + strerror(errno);
      break;
    }
    running.push_back(Worker{pid, pipe_fds[0], {}});
  }

  size_t open_pipes = running.size();
  while (open_pipes) {
    std::vector<pollfd> fds;
    for (Worker &w : running)
      fds.push_back(pollfd{w.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      report.error = std::string("poll: ") + strerror(errno);
      break;
    }
    for (size_t i = 0; i < running.size(); i++) {
      Worker &w = running[i];
      if (w.fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buffer[64 * sizeof(Played)];
      ssize_t n = read(w.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        close(w.fd);
        w.fd = -1;
        open_pipes--;
        continue;
      }
      w.pending.append(buffer, (size_t)n);
      size_t whole = w.pending.size() / sizeof(Played) * sizeof(Played);
      for (size_t at = 0; at < whole; at += sizeof(Played)) {
        Played p;
        memcpy(&p, w.pending.data() + at, sizeof p);
        auto it = stored.find(p.id);
        if (it == stored.end())
          continue;
        if (p.verdict < 0) {
          report.without_replay++;
          continue;
        }
        report.played++;
        ReplayFacts f;
        f.verdict = (ReplayFacts::Verdict)p.verdict;
        f.score = p.score;
        f.floor = p.floor;
        f.combo = p.combo;
        f.passes = p.passes;
        const RunInfo &r = it->second;
        if (f.verdict != ReplayFacts::ok || f.score != r.score || f.floor != r.floor ||
            f.combo != r.combo || f.passes != r.passes)
          report.mismatches.push_back(ReverifiedRun{r, f});
      }
      w.pending.erase(0, whole);
    }
  }
  for (Worker &w : running) {
    if (w.fd >= 0)
      close(w.fd);
    int status = 0;
    waitpid(w.pid, &status, 0);
    if (report.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      report.error = "a worker failed (exit status " + std::to_string(status) + ")";
  }
  std::sort(report.mismatches.begin(), report.mismatches.end(),
            [](const ReverifiedRun &a, const ReverifiedRun &b) { return a.stored.id < b.stored.id; });
  report.seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace vantrel_server
