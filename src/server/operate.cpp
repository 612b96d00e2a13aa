// Backups, restores and re-verification for the operator (see operate.h).
#include "server/operate.h"

#include "game/game.h"
#include "replay/replay.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace vantrel_server {

namespace {

// Owns one connection and closes it at the end of its scope; closing a null handle does nothing.
// It must not be copied, as both copies would close the same handle. Statements and backups have
// to be finished first, or sqlite3_close refuses and the connection stays open.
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
  // Wait up to ten seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(d.db, 10000);
  return true;
}

bool exec(Db &d, const char *sql, std::string *why)
{
  char *error = nullptr;
  if (sqlite3_exec(d.db, sql, nullptr, nullptr, &error) == SQLITE_OK)
    return true;
  *why = std::string(sql) + ": " + (error ? error : "unknown error");
  // SQLite allocated the message, so it must be given back with its own function, after the text
  // has been copied into *why.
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
  // Only a row counts as success, so a query that yields none fails too. The error text is read
  // before the statement is finalized.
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
  // A sound file answers with the single row "ok"; otherwise the first row describes the first
  // problem found, which becomes the message.
  if (!single(d, "PRAGMA quick_check", &result, why))
    return false;
  if (result != "ok") {
    *why = name + " is damaged: " + result;
    return false;
  }
  // Doubles as the schema test: in a file without these tables the statement cannot even be
  // prepared.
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
  // A step of -1 asks for all remaining pages. Busy and locked are passing states, tried again
  // every 50 ms without a limit; any other code ends the loop.
  while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED)
    sqlite3_sleep(50);
  // Needed after success and failure alike, since it releases the locks and lets both connections
  // close. The result is judged by the rc kept from the last step.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) {
    *why = std::string("the copy failed: ") + sqlite3_errstr(rc);
    return false;
  }
  return true;
}

bool sync_path(const std::string &path)
{
  // Read-only is enough for fsync and is the only way to open a folder, which backup_sqlite also
  // passes here.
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
  // "/data/a.db" gives "/data", "/a.db" gives "/" and a bare "a.db" gives ".".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool backup_sqlite(const std::string &from, const std::string &to, DatabaseCounts *counts,
                   std::string *why)
{
  // In the same folder as the target, hence on the same file system, where rename replaces the old
  // file in one step.
  std::string partial = to + ".partial";
  // A partial file left by an interrupted run would otherwise be opened as the destination.
  unlink(partial.c_str());
  {
    // The block closes both connections before the file is synced and renamed.
    Db source, copy;
    // Without the create flag a mistyped source path is an error instead of a new, empty database.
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
  // Contents reach the disk before the name does; the other way round, a power cut could leave the
  // final name on an incomplete file.
  if (!sync_path(partial) || rename(partial.c_str(), to.c_str()) != 0) {
    *why = "cannot put the copy at " + to + ": " + strerror(errno);
    unlink(partial.c_str());
    return false;
  }
  // Makes the rename itself durable. A failure is not reported, as the checked copy is already in
  // place.
  sync_path(folder_of(to));
  return true;
}

bool restore_sqlite(const std::string &from, const std::string &to, DatabaseCounts *counts,
                    std::string *why)
{
  {
    Db backup, target;
    // The order protects the target: it is opened only after the backup has passed its check, so a
    // damaged backup leaves it untouched.
    if (!open_db(backup, from, SQLITE_OPEN_READONLY, why) ||
        !check_copy(backup, "the backup " + from, nullptr, why) ||
        !open_db(target, to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, why) ||
        !copy_all(backup, target, why))
      return false;
  }
  try {
    // The storage is dropped at once; it is opened for what opening does to the schema and for the
    // exception if that fails. The counts below are therefore taken from the database as the
    // server will see it.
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

// Plays one replay in a game of its own: safe beside other threads doing the same.
ReplayFacts replayed_facts(const std::string &bytes, long long max_passes)
{
  // The cheap reading comes first, so bytes it rejects, by max_passes for one, are never played.
  // Score, floor and combo stay as read here; only the verdict and the passes are replaced by what
  // the game gave.
  ReplayFacts f = read_replay_facts(bytes, max_passes);
  if (f.verdict != ReplayFacts::ok)
    return f;
  REPLAY *r = load_replay_bytes(reinterpret_cast<const unsigned char *>(bytes.data()),
                                bytes.size());
  if (!r)
    return ReplayFacts{};
  GAME_OUTCOME out;
  f.verdict = verify_replay(r, &out) ? ReplayFacts::ok : ReplayFacts::mismatch;
  f.passes = out.passes;
  destroy_replay(r);
  return f;
}

}  // namespace

ReverifyReport reverify_runs(const std::function<std::unique_ptr<Storage>(int)> &open_storage,
                             int workers, long long max_passes)
{
  ReverifyReport report;
  report.workers = workers < 1 ? 1 : workers;
  auto started = std::chrono::steady_clock::now();
  if (!start_headless_rules()) {
    report.error = "cannot start the game's rules";
    return report;
  }
  std::unique_ptr<Storage> storage;
  std::vector<RunInfo> stored;
  try {
    storage = open_storage(report.workers);
    // Pages by id, not by offset: each page starts after the last id seen, so runs_after must
    // return rising ids. 2500 runs come as 1000, 1000 and 500, and an empty page ends the loop.
    for (int64_t after = 0;;) {
      std::vector<RunInfo> page = storage->runs_after(after, 1000);
      if (page.empty())
        break;
      for (RunInfo &r : page) {
        // Taken before r may be moved into stored.
        after = r.id;
        report.runs++;
        if (r.has_replay)
          stored.push_back(std::move(r));
        else
          report.without_replay++;
      }
    }
  } catch (const std::exception &e) {
    report.error = e.what();
    return report;
  }

  // Each worker takes the next run, reads its replay and plays it in a game of its own.
  std::atomic<size_t> next{0};
  // Guards the report while the workers run. The list of stored runs needs no lock, because nobody
  // changes it until they have joined.
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int w = 0; w < report.workers; w++)
    threads.emplace_back([&] {
      // The atomic increment hands each index to one worker only, and a slow replay holds up
      // nobody else.
      for (size_t i; (i = next++) < stored.size();) {
        const RunInfo &r = stored[i];
        std::optional<std::string> bytes;
        try {
          bytes = storage->replay(r.id);
        } catch (const std::exception &e) {
          std::lock_guard<std::mutex> lock(mutex);
          report.error = e.what();
          // Sends the counter past the end, so the other workers stop after the run they have in
          // hand. The report then holds an error beside partial counts.
          next = stored.size();
          return;
        }
        if (!bytes) {
          std::lock_guard<std::mutex> lock(mutex);
          report.without_replay++;  // dropped meanwhile
          continue;
        }
        // Played before the lock is taken; under it, the games would run one at a time.
        ReplayFacts f = replayed_facts(*bytes, max_passes);
        std::lock_guard<std::mutex> lock(mutex);
        report.played++;
        if (f.verdict != ReplayFacts::ok || f.score != r.score || f.floor != r.floor ||
            f.combo != r.combo || f.passes != r.passes)
          report.mismatches.push_back(ReverifiedRun{r, f});
      }
    });
  for (auto &t : threads)
    t.join();
  // Workers finish in no fixed order, so sorting makes two reports on the same data comparable.
  std::sort(report.mismatches.begin(), report.mismatches.end(),
            [](const ReverifiedRun &a, const ReverifiedRun &b) { return a.stored.id < b.stored.id; });
  report.seconds =
    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace vantrel_server
