// The PostgreSQL back end (libpq): for a community that runs several server processes on
// one database. Each process keeps a few connections; a lost connection answers 503 and is
// made again on the next request, so the server recovers when the database is back.
#include "server/sql_db.h"

#include <libpq-fe.h>
#include <poll.h>

#include <map>

namespace vantrel_server {

namespace {

// Runs the shared SQL storage's statements on PostgreSQL connections. run prepares a statement on
// its first use, sends the values, and turns the result into rows; exec sends plain SQL without
// values. Both pass their results through check, which tells a lost connection from a failed
// statement by the exception it throws. After a loss, reconnect must come before further
// statements, since the server's prepared statements go with the session.
const SqlDialect postgres_dialect = {"BIGSERIAL PRIMARY KEY", "BYTEA"};

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

class PostgresConnection : public SqlConnection {
public:
  explicit PostgresConnection(const std::string &conninfo) : conninfo_(conninfo) { connect(); }
  ~PostgresConnection() override { PQfinish(conn_); }

  const SqlDialect &dialect() const override { return postgres_dialect; }

  std::vector<SqlRow> run(const char *statement, const std::vector<SqlValue> &values) override
  {
    const std::string &name = prepared(statement);
    // Holds the text form of the values while pointers refers to it. It has its full size from the
    // start, because growing would move the strings.
    std::vector<std::string> texts(values.size());
    std::vector<const char *> pointers(values.size());
    std::vector<int> lengths(values.size()), formats(values.size());
    for (size_t i = 0; i < values.size(); i++) {
      if (auto n = std::get_if<int64_t>(&values[i])) {
        texts[i] = std::to_string(*n);
      } else if (auto t = std::get_if<std::string>(&values[i])) {
        texts[i] = *t;
      } else {
        // Bytes go in binary format straight from the caller's string, with no copy or escaping.
        // The length matters here, as the data may contain zeros.
        const std::string *b = std::get<Bytes>(values[i]).data;
        pointers[i] = b->data();
        lengths[i] = (int)b->size();
        formats[i] = 1;
        continue;
      }
      pointers[i] = texts[i].c_str();
      lengths[i] = (int)texts[i].size();
    }
    // The last 0 asks for results as text, which is why bytea columns need unhex below.
    PGresult *res = PQexecPrepared(conn_, name.c_str(), (int)values.size(), pointers.data(),
                                   lengths.data(), formats.data(), 0);
    check(res, "statement");
    std::vector<SqlRow> rows;
    int count = PQntuples(res), columns = PQnfields(res);
    rows.reserve(count);
    for (int r = 0; r < count; r++) {
      SqlRow row;
      for (int c = 0; c < columns; c++) {
        if (PQgetisnull(res, r, c)) {
          row.emplace_back();
          continue;
        }
        const char *v = PQgetvalue(res, r, c);
        int size = PQgetlength(res, r, c);
        if (PQftype(res, c) == 17)  // bytea, in its hex text form \x...
          row.emplace_back(unhex(v, size));
        else
          row.emplace_back(std::string(v, (size_t)size));
      }
      rows.push_back(std::move(row));
    }
    PQclear(res);
    return rows;
  }

  void exec(const std::string &statements) override
  {
    PGresult *res = PQexec(conn_, statements.c_str());
    check(res, "statement");
    PQclear(res);
  }


  // libpq notices a lost server only when it next reads. A database that restarted or went
  // away has left its goodbye or the end of the stream on this idle socket, so read what is
  // waiting first (without blocking): the pool then reconnects before the call instead of the
  // call's first statement failing with 503.
  bool healthy() override
  {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
      return false;
    // The goodbye and the end of the stream may take one read each; a few reads at most.
    for (int reads = 0; reads < 4 && PQstatus(conn_) == CONNECTION_OK; reads++) {
      pollfd waiting{PQsocket(conn_), POLLIN, 0};
      if (waiting.fd < 0 || poll(&waiting, 1, 0) <= 0 || !PQconsumeInput(conn_))
        break;
    }
    return PQstatus(conn_) == CONNECTION_OK;
  }

  void reconnect() override
  {
    PQfinish(conn_);
    // Cleared before connect, so that the freed handle cannot be used or freed a second time.
    conn_ = nullptr;
    // The names belonged to the old session. If they were kept, prepared would return statements
    // the new one does not know.
    names_.clear();
    forget_transaction();
    connect();
  }

  // Servers starting together on one database take turns with the schema. The lock ends with the
  // transaction, so this must be called inside one.
  void lock_schema() override { exec("SELECT pg_advisory_xact_lock(7306284519)"); }

protected:
  const char *begin_statement() const override { return "BEGIN"; }

private:
  void connect()
  {
    // connect_timeout bounds how long a request waits for a database that is down; the
    // keepalives and tcp_user_timeout how long a statement waits on a link that went dead
    // (no answer, no reset), so a request gets its 503 within seconds, not TCP's minutes.
    // The operator's connection string comes last and may set any of them.
    const char *keys[] = {"connect_timeout", "keepalives",     "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "tcp_user_timeout",
                          "application_name", "dbname",     nullptr};
    const char *values[] = {"3", "1", "5", "2", "3", "10000", "vantrel-server", conninfo_.c_str(),
                            nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn_) != CONNECTION_OK)
      throw StorageUnavailable(std::string("cannot connect to PostgreSQL: ") +
                               PQerrorMessage(conn_));
    PGresult *res = PQexec(conn_, "SET client_min_messages = warning");
    PQclear(res);
  }

  // The map compares the pointer, not the text, so callers must pass statements whose address and
  // content never change, such as string literals.
  const std::string &prepared(const char *statement)
  {
    auto it = names_.find(statement);
    if (it != names_.end())
      return it->second;
    std::string name = "s" + std::to_string(names_.size() + 1);
    PGresult *res = PQprepare(conn_, name.c_str(), statement, 0, nullptr);
    check(res, "prepare");
    PQclear(res);
    // Stored only after the server has accepted it, so a failed prepare is tried again next time.
    return names_[statement] = name;
  }

  void check(PGresult *res, const char *step)
  {
    ExecStatusType s = PQresultStatus(res);
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK)
      return;
    std::string why = std::string("database ") + step + ": " + PQerrorMessage(conn_);
    // Classes that pass: 40 (the transaction was rolled back: a deadlock, as when two
    // servers store batches holding the same two games in the other order), 53 (a full
    // disk, no memory, too many connections), 57P (the server shutting down or starting),
    // 58 (an I/O error).
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    std::string sqlstate = state ? state : "";
    PQclear(res);
    if (PQstatus(conn_) != CONNECTION_OK || sqlstate.rfind("40", 0) == 0 ||
        sqlstate.rfind("53", 0) == 0 ||
        sqlstate.rfind("57P", 0) == 0 || sqlstate.rfind("58", 0) == 0)
      throw StorageUnavailable(why);
    throw std::runtime_error(why);
  }

  // Decodes "\x4a6f" pair by pair: 4*16+10 is 'J' and 6*16+15 is 'o'. Text without the \x prefix
  // gives an empty string.
  static std::string unhex(const char *v, int size)
  {
    std::string out;
    if (size < 2 || v[0] != '\\' || v[1] != 'x')
      return out;
    out.reserve((size_t)(size - 2) / 2);
    for (int i = 2; i + 1 < size; i += 2)
      out.push_back((char)(hex_value(v[i]) * 16 + hex_value(v[i + 1])));
    return out;
  }

  std::string conninfo_;
  PGconn *conn_ = nullptr;
  std::map<const char *, std::string> names_;
};

}  // namespace

std::unique_ptr<Storage> open_postgres_storage(const std::string &conninfo, int connections)
{
  std::vector<std::unique_ptr<SqlConnection>> list;
  // Makes at least one connection. Each connects in its constructor, so an unreachable database
  // makes this throw at the start.
  for (int i = 0; i < (connections < 1 ? 1 : connections); i++)
    list.push_back(std::make_unique<PostgresConnection>(conninfo));
  return make_sql_storage(std::move(list));
}

}  // namespace vantrel_server
