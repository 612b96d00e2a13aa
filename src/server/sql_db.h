// One database connection as the storage logic sees it: run a prepared statement (by its
// text, which the connection prepares once and keeps) with bound values, get rows of text.
// SQLite and PostgreSQL each implement it; sql_storage.cpp holds the logic once for both.
#pragma once
#include "server/schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantrel_server {

// A bound value: a whole number, a text, or raw bytes.
struct Bytes {
  const std::string *data;
};
using SqlValue = std::variant<int64_t, std::string, Bytes>;
// A result cell: text (or raw bytes for a bytes column), nothing for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

class SqlConnection {
public:
  virtual ~SqlConnection() = default;
  virtual const SqlDialect &dialect() const = 0;
  // Runs one statement; rows for a query. Throws StorageUnavailable when the database
  // cannot be reached, std::runtime_error for any other failure.
  virtual std::vector<SqlRow> run(const char *statement, const std::vector<SqlValue> &values) = 0;
  // Runs statements without values (schema changes, transaction control).
  virtual void exec(const std::string &statements) = 0;
  // A transaction that writes. commit and rollback do nothing outside one, so a step that
  // rolled back early leaves nothing for the caller's commit.
  void begin()
  {
    exec(begin_statement());
    in_transaction_ = true;
  }
  void commit() { end_transaction("COMMIT"); }
  void rollback() { end_transaction("ROLLBACK"); }
  // False after the connection was lost; the pool then calls reconnect before reusing it.
  virtual bool healthy() = 0;
  virtual void reconnect() = 0;
  // Serialises schema migration between processes sharing the database (within begin).
  virtual void lock_schema() = 0;

protected:
  // How this database opens a transaction that writes.
  virtual const char *begin_statement() const = 0;
  // A lost connection takes its transaction with it.
  void forget_transaction() { in_transaction_ = false; }

private:
  void end_transaction(const char *statement)
  {
    if (!in_transaction_)
      return;
    in_transaction_ = false;
    exec(statement);
  }
  bool in_transaction_ = false;
};

// The storage logic over a set of connections (one per concurrent request at most). Reads
// that change nothing go to `readers` when there are any, everything else to `connections`.
std::unique_ptr<Storage> make_sql_storage(std::vector<std::unique_ptr<SqlConnection>> connections,
                                          std::vector<std::unique_ptr<SqlConnection>> readers = {});

}  // namespace vantrel_server
