// The score server's storage: one small interface over the players, their challenges and
// their runs, with two back ends (SQLite for one process, PostgreSQL for several). Every
// statement is prepared; a run and the use of its challenge are committed together before
// the server answers.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel_server {

// The back end cannot be reached or failed in a way a retry may mend: answered 503.
struct StorageUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Board { score, floor, combo };

struct Player {
  int64_t id = 0;
  std::string name;
  std::string secret_hash;  // hex SHA-256 of the secret
};

struct Challenge {
  int64_t id = 0;
  int64_t player_id = 0;
  int seed = 0;
  int64_t issued_ms = 0;  // milliseconds since 1970, UTC
  bool used = false;
  std::string day;        // "YYYY-MM-DD" for a challenge of that day's daily climb, else ""
};

struct NewRun {
  int64_t player_id = 0;
  int64_t challenge_id = 0;
  int score = 0, floor = 0, combo = 0, passes = 0;
  std::string replay_hash;  // hex SHA-256 of the replay's bytes
  std::string replay;       // the .kvl bytes
  int64_t submitted_ms = 0;
};

struct RunInfo {
  int64_t id = 0;
  int64_t player_id = 0;
  std::string player;
  int score = 0, floor = 0, combo = 0, passes = 0;
  int64_t submitted_ms = 0;
  bool has_replay = false;
};

struct TableEntry {
  int rank = 0;
  RunInfo run;
};

// A run that beat every earlier run on its board when it was entered.
struct Record {
  Board board = Board::score;
  RunInfo run;
};

struct AddRunResult {
  enum Kind { added, duplicate, challenge_used } kind = added;
  int64_t run_id = 0;  // the new run, or the one with the same replay
};

class Storage {
public:
  virtual ~Storage() = default;
  // The new player's id, or nothing when name_key (the name folded to lower case) is taken.
  virtual std::optional<int64_t> add_player(const std::string &name, const std::string &name_key,
                                            const std::string &secret_hash, int64_t now_ms) = 0;
  virtual std::optional<Player> player(int64_t id) = 0;
  // 1 renamed, 0 the name is taken, -1 no such player.
  virtual int rename_player(int64_t id, const std::string &name, const std::string &name_key) = 0;
  // Removes the player, its challenges and its runs with their replays. False when unknown.
  virtual bool delete_player(int64_t id) = 0;
  virtual int64_t add_challenge(int64_t player_id, int seed, int64_t issued_ms) = 0;
  virtual std::optional<Challenge> challenge(int64_t id) = 0;
  // The daily climb. The seed of day ("YYYY-MM-DD", UTC): the first call of the day stores
  // candidate, every later call (in any process) gets the stored one.
  virtual int daily_seed(const std::string &day, int candidate) = 0;
  // A challenge of day's daily climb: its run counts in that day's table.
  virtual int64_t add_daily_challenge(int64_t player_id, int seed, int64_t issued_ms,
                                      const std::string &day) = 0;
  // Each player's best run of day's daily climb (by score, then the earlier run), best
  // first, at most limit; and one player's entry with its rank, or nothing.
  virtual std::vector<TableEntry> daily_table(const std::string &day, int limit) = 0;
  virtual std::optional<TableEntry> daily_best(const std::string &day, int64_t player_id) = 0;
  virtual std::optional<int64_t> run_with_replay(const std::string &replay_hash) = 0;
  // Marks the challenge used with no run (its replay was refused once played); false when
  // it was used already.
  virtual bool use_challenge(int64_t id) = 0;
  // In one transaction: marks the challenge used and stores the run, unless the challenge
  // was used meanwhile or a run with the same replay exists (then nothing changes).
  virtual AddRunResult add_run(const NewRun &run) = 0;
  // Several runs in one transaction, so a burst costs one write to disk: each in order as
  // add_run would store it (a later run sees the earlier ones). All or none are stored.
  virtual std::vector<AddRunResult> add_runs(const std::vector<NewRun> &runs) = 0;
  // Each player's best run since since_ms on the board, best first: higher value, then the
  // earlier run. At most limit entries.
  virtual std::vector<TableEntry> table(Board board, int64_t since_ms, int limit) = 0;
  // The player's best run on the board since since_ms and its rank, or nothing.
  virtual std::optional<TableEntry> player_best(Board board, int64_t since_ms,
                                                int64_t player_id) = 0;
  virtual std::optional<RunInfo> run(int64_t id) = 0;
  // Up to limit runs with ids above after_id, in the order of their ids: every stored run,
  // page by page.
  virtual std::vector<RunInfo> runs_after(int64_t after_id, int limit) = 0;
  // The player's runs, newest first, at most limit.
  virtual std::vector<RunInfo> player_runs(int64_t player_id, int limit) = 0;
  // The newest records of all boards (runs that beat every earlier run on their board),
  // newest first, at most limit.
  virtual std::vector<Record> records(int limit) = 0;
  // The replay's bytes; nothing when the run is unknown or its replay was dropped.
  virtual std::optional<std::string> replay(int64_t id) = 0;
  // Rises with every change a table can show (runs, renames, deletions), in every process
  // sharing the database: cached tables are valid while it stays.
  virtual int64_t generation() = 0;
  // Drops the replays of runs submitted before before_ms that are no player's best on any
  // board (every entry of an all-time table is such a best; week and day tables hold only
  // newer runs), and removes challenges issued before challenges_before_ms. Returns the
  // replays dropped.
  virtual int prune(int64_t before_ms, int64_t challenges_before_ms) = 0;
  // Throws StorageUnavailable when the back end does not answer.
  virtual void check() = 0;
};

// Opens (creating and migrating) the SQLite database file at path. Throws on failure. One
// connection writes; `readers` more read beside it (WAL lets them read while it writes), so
// one slow read does not hold up the others.
std::unique_ptr<Storage> open_sqlite_storage(const std::string &path, int readers = 4);
// Connects to PostgreSQL with a libpq connection string (creating and migrating the
// schema); `connections` connections are kept for concurrent requests. Throws on failure.
std::unique_ptr<Storage> open_postgres_storage(const std::string &conninfo, int connections);

const char *board_name(Board b);

}  // namespace vantrel_server
