// The SQLite back end: one database file, nothing to set up. One connection writes (SQLite
// takes one writer at a time anyway), in WAL mode with full syncs, so a committed run
// survives a crash or a power cut; a few more connections read beside it, each seeing the
// last commit, so a page or a table is never queued behind a write or a slow read.
#include "server/sql_db.h"

#include <sqlite3.h>

#include <map>

namespace vantrel_server {

namespace {

// Implements SqlConnection on the SQLite C API and opens the storage with a single such
// connection. A statement is translated and prepared on first use, kept, and from then on bound,
// stepped to its end and reset by each run. The connection does no locking of its own between
// threads: it relies on SqlStorage leasing it to one caller at a time.
const SqlDialect sqlite_dialect = {"INTEGER PRIMARY KEY", "BLOB"};

// $1, $2, ... become ?1, ?2, ...: the same numbering in SQLite's own form.
std::string sqlite_text(const char *statement)
{
  // Replaces each '$' wherever it stands, so a statement must not use that character for anything
  // but a parameter.
  std::string s(statement);
  for (char &ch : s)
    if (ch == '$')
      ch = '?';
  return s;
}

class SqliteConnection : public SqlConnection {
public:
  explicit SqliteConnection(const std::string &path)
  {
    // NOMUTEX turns off SQLite's own lock on the connection, so two threads must not use it at
    // once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // SQLite may hand back a handle even when opening fails. The message is copied before the
      // close ends its life, and the close is done here because a throwing constructor runs no
      // destructor.
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::runtime_error("cannot open the database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
  }

  ~SqliteConnection() override
  {
    // Statements go first: sqlite3_close refuses to close a connection that still has some.
    for (auto &p : statements_)
      sqlite3_finalize(p.second);
    sqlite3_close(db_);
  }

  const SqlDialect &dialect() const override { return sqlite_dialect; }

  std::vector<SqlRow> run(const char *statement, const std::vector<SqlValue> &values) override
  {
    sqlite3_stmt *st = prepared(statement);
    // Resets the kept statement on every way out, also after a throw, so that it can be bound
    // again and holds no read open. Bindings are cleared because SQLITE_STATIC made them point
    // into the caller's values.
    struct Reset {
      sqlite3_stmt *st;
      ~Reset()
      {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
      }
    } reset{st};
    for (size_t i = 0; i < values.size(); i++) {
      int at = (int)i + 1, rc;
      if (auto n = std::get_if<int64_t>(&values[i]))
        rc = sqlite3_bind_int64(st, at, *n);
      else if (auto t = std::get_if<std::string>(&values[i]))
        rc = sqlite3_bind_text(st, at, t->data(), (int)t->size(), SQLITE_STATIC);
      else {
        const std::string *b = std::get<Bytes>(values[i]).data;
        rc = sqlite3_bind_blob(st, at, b->data(), (int)b->size(), SQLITE_STATIC);
      }
      if (rc != SQLITE_OK)
        fail("bind");
    }
    std::vector<SqlRow> rows;
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE)
        break;
      if (rc != SQLITE_ROW)
        fail("step");
      int n = sqlite3_column_count(st);
      SqlRow row;
      row.reserve(n);
      for (int c = 0; c < n; c++) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.emplace_back();
          continue;
        }
        // Reading a number as a blob converts it to text, so 42 arrives as "42" for to_int to
        // parse. The size is asked for afterwards, to be that of the converted text.
        const void *p = sqlite3_column_blob(st, c);
        int size = sqlite3_column_bytes(st, c);
        row.emplace_back(std::string(static_cast<const char *>(p), (size_t)size));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Also COMMIT: on a full disk that is where the write fails.
  void exec(const std::string &statements) override
  {
    char *error = nullptr;
    int code = sqlite3_exec(db_, statements.c_str(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
      std::string why = "database: " + std::string(error ? error : "unknown error");
      sqlite3_free(error);
      if (passing(code))
        throw StorageUnavailable(why);
      throw std::runtime_error(why);
    }
  }

  bool healthy() override { return true; }
  void reconnect() override {}
  // Nothing to do: BEGIN IMMEDIATE already holds the database's write lock here.
  void lock_schema() override {}

protected:
  // Takes the write lock at the start. A plain BEGIN would take it at the first write, which can
  // fail as busy after an earlier read, and add_one_run reads before it writes.
  const char *begin_statement() const override { return "BEGIN IMMEDIATE"; }

private:
  sqlite3_stmt *prepared(const char *statement)
  {
    auto it = statements_.find(statement);
    if (it != statements_.end())
      return it->second;
    std::string text = sqlite_text(statement);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v3(db_, text.c_str(), (int)text.size(), SQLITE_PREPARE_PERSISTENT, &st,
                           nullptr) != SQLITE_OK)
      fail("prepare");
    statements_[statement] = st;
    return st;
  }

  [[noreturn]] void fail(const char *step)
  {
    int code = sqlite3_errcode(db_);
    std::string why = std::string("database ") + step + ": " + sqlite3_errmsg(db_);
    if (passing(code))
      throw StorageUnavailable(why);
    throw std::runtime_error(why);
  }

  // A locked or busy database, a full disk or a failing disk may pass; answer 503.
  static bool passing(int code)
  {
    code &= 0xff;  // the primary code of an extended one (SQLITE_IOERR_WRITE, ...)
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_FULL ||
           code == SQLITE_IOERR || code == SQLITE_CANTOPEN;
  }

  sqlite3 *db_ = nullptr;
  // Keyed by the statement's address: every statement is one of the constants of schema.cpp.
  std::map<const char *, sqlite3_stmt *> statements_;
};

}  // namespace

std::unique_ptr<Storage> open_sqlite_storage(const std::string &path, int readers)
{
  std::vector<std::unique_ptr<SqlConnection>> connections, reading;
  connections.push_back(std::make_unique<SqliteConnection>(path));
  for (int i = 0; i < readers; i++)
    reading.push_back(std::make_unique<SqliteConnection>(path));
  return make_sql_storage(std::move(connections), std::move(reading));
}

}  // namespace vantrel_server
