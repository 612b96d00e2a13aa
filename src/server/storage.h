// The score server's storage: one small interface over the players, their challenges and
// their runs, with two back ends (SQLite for one process, PostgreSQL for several). Every
// statement is prepared; a run and the use of its challenge are committed together before
// the server answers.
#pragma once
#include <cstdint>
#include <functional>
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
  bool banned = false;
};

struct Challenge {
  int64_t id = 0;
  int64_t player_id = 0;
  int seed = 0;
  int64_t issued_ms = 0;  // milliseconds since 1970, UTC
  bool used = false;
  std::string day;        // "YYYY-MM-DD" for a challenge of that day's daily climb, else ""
  int64_t opened_ms = 0;  // when its game started (the seed was shown); 0 while not yet
};

// What a run's input says about the hands that made it: moderators read these, nothing is
// refused for them. Counted over the passes the game played, from its log.
struct InputSignals {
  int changes = 0;            // times the input changed
  int busiest_second = 0;     // most changes within any 50 passes
  int one_pass_permille = 0;  // presses (of left, right or jump) held exactly one pass, per mille
  int shortest_press = 0;     // passes; 0 when there was no press
  int shortest_gap = 0;       // passes between two presses of one key; 0 when none
};

struct NewRun {
  int64_t player_id = 0;
  int64_t challenge_id = 0;
  int score = 0, floor = 0, combo = 0, passes = 0;
  std::string replay_hash;  // hex SHA-256 of the replay's bytes
  std::string replay;       // the .kvl bytes
  int64_t submitted_ms = 0;
  int seed = 0;
  // The game itself (seed, setting and input as the rules read them); two runs with one key
  // are one game whatever their files say. Empty: the replay's hash stands for it.
  std::string game_key;
  std::string path;      // where the player was, sampled (see verify.h)
  int64_t follows = 0;   // the other player's run whose path this one follows, 0 for none
  InputSignals signals;
};

struct RunInfo {
  int64_t id = 0;
  int64_t player_id = 0;
  std::string player;
  int score = 0, floor = 0, combo = 0, passes = 0;
  int64_t submitted_ms = 0;
  bool has_replay = false;
};

// A run as moderators see it: hidden ones too, with their signals.
struct ModeratedRun {
  RunInfo run;
  int hidden = 0;  // 0 shown, 1 hidden by a moderator, 2 hidden with its banned player
  bool banned = false;
  int seed = 0;
  int64_t follows = 0;
  bool has_signals = false;
  InputSignals signals;
};

// Who acts and why; every action is a row of the audit table.
struct ModeratorAction {
  std::string moderator, reason;
  int64_t at_ms = 0;
};

struct AuditEntry {
  int64_t id = 0, at_ms = 0;
  std::string moderator, action, target, reason;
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
  // duplicate: the player's own run of this game is stored already; copied: another
  // player's is.
  enum Kind { added, duplicate, challenge_used, copied } kind = added;
  int64_t run_id = 0;  // the new run, or the player's own with the same game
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
  // Marks the challenge opened at now_ms: false when it was opened before (or is unknown),
  // also when another server process opened it a moment ago.
  virtual bool open_challenge(int64_t id, int64_t now_ms) = 0;
  virtual std::optional<int64_t> run_with_replay(const std::string &replay_hash) = 0;
  // Marks the challenge used with no run (its replay was refused once played); false when
  // it was used already.
  virtual bool use_challenge(int64_t id) = 0;
  // The stored run of this game (or of these very bytes): its id and player.
  virtual std::optional<std::pair<int64_t, int64_t>> run_with_game(const std::string &game_key,
                                                                   const std::string &replay_hash) = 0;
  // Other players' runs on the seed that kept their path, best first, at most limit of
  // them: the first whose path `follows` accepts, 0 when none does. A stored path never
  // changes, so each is read from the database once and kept (within a bound) in memory;
  // `follows` runs on the caller's thread, outside any connection.
  virtual int64_t followed_run(int seed, int64_t player_id, int limit,
                               const std::function<bool(const std::string &path)> &follows) = 0;
  // Runs stored before runs were keyed on their game, with their replays: after after_id,
  // oldest first, at most limit. set_game_key gives one its key and signals; false when
  // another run already has that game (the first stored keeps it) or the run is keyed.
  virtual std::vector<std::pair<int64_t, std::string>> runs_without_game_key(int64_t after_id,
                                                                             int limit) = 0;
  virtual bool set_game_key(int64_t run, const std::string &game_key, int seed,
                            const InputSignals &signals) = 0;
  // In one transaction: marks the challenge used and stores the run, unless the challenge
  // was used meanwhile or a run of the same game exists (then nothing changes). The game's
  // key is unique in the database, so two processes storing one game at once store it once.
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
  // Drops the replays (and the paths) of runs submitted before before_ms that are no
  // player's best on any board and not hidden (every entry of an all-time table is such a
  // best; week and day tables hold only newer runs), and removes challenges issued before
  // challenges_before_ms. Returns the replays dropped.
  virtual int prune(int64_t before_ms, int64_t challenges_before_ms) = 0;
  // Throws StorageUnavailable when the back end does not answer.
  virtual void check() = 0;

  // Moderation. Each changes the tables at once (a new generation) and writes its row of
  // the audit table in the same transaction. 1 done, 0 it was so already (nothing written),
  // -1 no such run or player.
  virtual int set_run_hidden(int64_t run, bool hidden, const ModeratorAction &a) = 0;
  // A ban hides every run of the player (and lifting it shows them again, apart from runs a
  // moderator hid one by one).
  virtual int set_player_banned(int64_t player, bool banned, const ModeratorAction &a) = 0;
  // Runs for moderators, newest first or best score first, hidden ones included.
  virtual std::vector<ModeratedRun> moderated_runs(bool newest, int limit) = 0;
  virtual std::optional<ModeratedRun> moderated_run(int64_t id) = 0;
  // The audit, newest first.
  virtual std::vector<AuditEntry> audit(int limit) = 0;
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
