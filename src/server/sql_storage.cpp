// The storage logic of the score server, once for both back ends: the schema brought up to
// date at start, every statement prepared, a run stored in one transaction with the use of
// its challenge and the tables' generation.
#include "server/sql_db.h"

#include "server/metrics.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace vantrel_server {

namespace {

// NULL reads as 0, so a caller for whom the two differ must test the cell itself, as moderated
// does for has_signals. Text that is no number makes std::stoll throw, which on() counts as a
// database error.
int64_t to_int(const std::optional<std::string> &cell)
{
  return cell ? std::stoll(*cell) : 0;
}

// NULL and unknown text both read as false.
bool to_bool(const std::optional<std::string> &cell)
{
  // SQLite gives 0/1, PostgreSQL t/f.
  return cell && (*cell == "1" || *cell == "t" || *cell == "true");
}

// Reads columns 0 to 8, so a query whose rows come here must select them in this order. Extra
// columns start at 9: the rank in the daily queries, the board in records, the hidden state in
// moderated. A row that is too short throws from at().
RunInfo run_info(const SqlRow &r)
{
  RunInfo info;
  info.id = to_int(r.at(0));
  info.player_id = to_int(r.at(1));
  info.player = r.at(2).value_or("");
  info.score = (int)to_int(r.at(3));
  info.floor = (int)to_int(r.at(4));
  info.combo = (int)to_int(r.at(5));
  info.passes = (int)to_int(r.at(6));
  info.submitted_ms = to_int(r.at(7));
  info.has_replay = to_bool(r.at(8));
  return info;
}

// The value player_best hands to the rank query. Whatever is neither floor nor combo counts as
// score.
int board_value(const RunInfo &r, Board b)
{
  return b == Board::floor ? r.floor : b == Board::combo ? r.combo : r.score;
}

// The paths of stored runs by run id, for the follow check, which compares every new run
// with up to a few hundred others on its seed: read from the database each time, those
// paths were most of a submission's cost. A stored path never changes; pruning drops it,
// and the candidates' query then no longer names its run. An entry also holds the run's
// player, checked on every use: a SQLite run id freed by deleting the newest run may come
// back for another run (the cache is emptied when this process deletes runs, and another
// process deleting the newest run of the very player who then stores the next one is what
// this check cannot see). Bounded in bytes, the least recently used going first.
class PathCache {
public:
  using Path = std::shared_ptr<const std::string>;
  // The budget covers the paths and a flat 64 bytes an entry. With 48 MiB, a 32 KiB path counts
  // 32768 + 64 = 32832 bytes, so 1533 such paths fit before the oldest goes.
  explicit PathCache(size_t budget) : budget_(budget) {}

  // An entry under another player counts as a miss and stays until put replaces it. The shared
  // pointer returned keeps the path alive even when the entry is dropped while the caller still
  // uses it.
  Path find(int64_t run, int64_t player)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(run);
    if (it == entries_.end() || it->second.player != player)
      return nullptr;
    // splice moves the list node without copying it, so the iterator kept in the entry stays
    // valid.
    order_.splice(order_.begin(), order_, it->second.used);
    return it->second.path;
  }

  // Returns the shared path whether or not it was cached, so the caller can use the result without
  // looking it up again.
  Path put(int64_t run, int64_t player, std::string path)
  {
    Path kept = std::make_shared<const std::string>(std::move(path));
    // drop must subtract this same sum, or bytes_ would drift away from what the cache holds.
    size_t size = kept->size() + 64;
    // Such a path would push out the whole cache and still not fit.
    if (size > budget_)
      return kept;
    std::lock_guard<std::mutex> lock(mutex_);
    // An entry already there for this run goes first; otherwise its bytes would count twice and
    // its old node would stay in order_.
    drop(run);
    while (bytes_ + size > budget_ && !order_.empty())
      drop(order_.back());
    // The node must be in the list before the entry is made, because the entry stores the iterator
    // to it.
    order_.push_front(run);
    entries_[run] = Entry{player, kept, order_.begin()};
    bytes_ += size;
    return kept;
  }

  void clear()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    order_.clear();
    bytes_ = 0;
  }

private:
  // The caller holds mutex_, which is not recursive, so this must not lock it. The id is taken by
  // value: put passes order_.back(), and a reference to it would dangle once the node is erased.
  void drop(int64_t run)
  {
    auto it = entries_.find(run);
    if (it == entries_.end())
      return;
    // The size is read from the entry, so this comes before the erase.
    bytes_ -= it->second.path->size() + 64;
    order_.erase(it->second.used);
    entries_.erase(it);
  }

  struct Entry {
    int64_t player;
    Path path;
    // The run's own node in order_, which lets find and drop reach it without searching the list.
    std::list<int64_t>::iterator used;
  };
  size_t budget_, bytes_ = 0;
  std::mutex mutex_;
  // entries_ and order_ hold the same run ids, one node for each entry, and bytes_ is the sum of
  // their sizes. All three change together under mutex_.
  std::unordered_map<int64_t, Entry> entries_;
  std::list<int64_t> order_;  // most recently used first
};

// Enough for the candidates of a few busy seeds (a daily climb's 200 at up to 32 KiB each).
const size_t path_cache_bytes = 48u << 20;

// Each database call leases one connection for as long as its lambda runs, through with, read or
// transaction. A lambda must therefore not call another method that leases: with a single
// connection in the pool it would wait for itself for ever. A missing row comes back as nullopt,
// false or a code, while database failures are thrown.
class SqlStorage : public Storage {
public:
  // Needs at least one connection in `connections`. The pools hold plain pointers to what all_ and
  // all_readers_ own. migrate comes last because it leases from writers_, which must be filled by
  // then; if it throws, no storage is made.
  SqlStorage(std::vector<std::unique_ptr<SqlConnection>> connections,
             std::vector<std::unique_ptr<SqlConnection>> readers)
    : all_(std::move(connections)), all_readers_(std::move(readers)), paths_(path_cache_bytes)
  {
    for (auto &c : all_)
      writers_.idle.push_back(c.get());
    for (auto &c : all_readers_)
      readers_.idle.push_back(c.get());
    server_metrics().pool_size(all_.size() + all_readers_.size());
    migrate();
  }

  // An insert that gives back no row is an ordinary answer here, nullopt, not an error.
  std::optional<int64_t> add_player(const std::string &name, const std::string &name_key,
                                    const std::string &secret_hash, int64_t now_ms) override
  {
    return with([&](SqlConnection &c) -> std::optional<int64_t> {
      auto rows = c.run(sql::add_player, {name, name_key, secret_hash, now_ms});
      if (rows.empty())
        return std::nullopt;
      return to_int(rows[0].at(0));
    });
  }

  std::optional<Player> player(int64_t id) override
  {
    return read([&](SqlConnection &c) -> std::optional<Player> {
      auto rows = c.run(sql::player, {id});
      if (rows.empty())
        return std::nullopt;
      return Player{to_int(rows[0].at(0)), rows[0].at(1).value_or(""),
                    rows[0].at(2).value_or(""), to_int(rows[0].at(3)) != 0};
    });
  }

  // Returns -1 when there is no such player, 0 when the update gave back no row, and 1 when
  // renamed. The generation rises in the same transaction, so it never announces a name that was
  // not committed.
  int rename_player(int64_t id, const std::string &name, const std::string &name_key) override
  {
    return transaction([&](SqlConnection &c) {
      if (c.run(sql::player, {id}).empty())
        return -1;
      if (c.run(sql::rename_player, {id, name, name_key}).empty())
        return 0;
      c.run(sql::bump_generation, {});
      return 1;
    });
  }

  // The runs, the challenges, the player and the new generation go in one transaction, so a
  // failure halfway leaves the player as it was.
  bool delete_player(int64_t id) override
  {
    bool deleted = transaction([&](SqlConnection &c) {
      if (c.run(sql::player, {id}).empty())
        return false;
      c.run(sql::delete_player_runs, {id});
      c.run(sql::delete_player_challenges, {id});
      c.run(sql::delete_player, {id});
      c.run(sql::bump_generation, {});
      return true;
    });
    // Reached only once the transaction has committed; a failed delete throws before this and
    // leaves the cache alone.
    if (deleted)
      paths_.clear();  // their run ids may be given out again
    return deleted;
  }

  int64_t add_challenge(int64_t player_id, int seed, int64_t issued_ms) override
  {
    return with([&](SqlConnection &c) {
      auto rows = c.run(sql::add_challenge, {player_id, (int64_t)seed, issued_ms});
      return to_int(rows.at(0).at(0));
    });
  }

  std::optional<Challenge> challenge(int64_t id) override
  {
    return read([&](SqlConnection &c) -> std::optional<Challenge> {
      auto rows = c.run(sql::challenge, {id});
      if (rows.empty())
        return std::nullopt;
      const SqlRow &r = rows[0];
      return Challenge{to_int(r.at(0)), to_int(r.at(1)), (int)to_int(r.at(2)), to_int(r.at(3)),
                       to_int(r.at(4)) != 0, r.at(5).value_or(""), to_int(r.at(6))};
    });
  }

  // The candidate is only a proposal. The seed is read back after the insert, on the same
  // connection, and the stored one is returned, which may be one that another request drew first.
  int daily_seed(const std::string &day, int candidate) override
  {
    return with([&](SqlConnection &c) {
      c.run(sql::draw_daily_seed, {day, (int64_t)candidate});
      return (int)to_int(c.run(sql::daily_seed, {day}).at(0).at(0));
    });
  }

  int64_t add_daily_challenge(int64_t player_id, int seed, int64_t issued_ms,
                              const std::string &day) override
  {
    return with([&](SqlConnection &c) {
      auto rows = c.run(sql::add_daily_challenge, {player_id, (int64_t)seed, issued_ms, day});
      return to_int(rows.at(0).at(0));
    });
  }

  // The rank comes from the query's column 9, unlike table, which numbers the rows itself.
  std::vector<TableEntry> daily_table(const std::string &day, int limit) override
  {
    return read([&](SqlConnection &c) {
      std::vector<TableEntry> out;
      for (auto &r : c.run(sql::daily_table, {day, (int64_t)limit}))
        out.push_back(TableEntry{(int)to_int(r.at(9)), run_info(r)});
      return out;
    });
  }

  std::optional<TableEntry> daily_best(const std::string &day, int64_t player_id) override
  {
    return read([&](SqlConnection &c) -> std::optional<TableEntry> {
      auto rows = c.run(sql::daily_best, {day, player_id});
      if (rows.empty())
        return std::nullopt;
      return TableEntry{(int)to_int(rows[0].at(9)), run_info(rows[0])};
    });
  }

  // True only when the statement gave back a row, so the caller learns whether this very call
  // changed the challenge.
  bool open_challenge(int64_t id, int64_t now_ms) override
  {
    return with([&](SqlConnection &c) { return !c.run(sql::open_challenge, {id, now_ms}).empty(); });
  }

  // Looks up with the key add_one_run stores, made by key_of, so a run without a game key is found
  // too. The pair is the run's id and its player's id.
  std::optional<std::pair<int64_t, int64_t>> run_with_game(const std::string &game_key,
                                                           const std::string &replay_hash) override
  {
    return read([&](SqlConnection &c) -> std::optional<std::pair<int64_t, int64_t>> {
      auto rows = c.run(sql::run_with_game, {key_of(game_key, replay_hash), replay_hash});
      if (rows.empty())
        return std::nullopt;
      return std::make_pair(to_int(rows[0].at(0)), to_int(rows[0].at(1)));
    });
  }

  // Returns the first candidate, in the query's order, that `follows` accepts, or 0 when there is
  // none. `follows` is called with neither a connection nor the cache's lock held, so a slow
  // comparison does not hold up other requests.
  int64_t followed_run(int seed, int64_t player_id, int limit,
                       const std::function<bool(const std::string &)> &follows) override
  {
    // The candidates from the index, and the paths not yet known, on one reader; the
    // comparisons after it is given back.
    struct Candidate {
      int64_t run;
      PathCache::Path path;
    };
    std::vector<Candidate> candidates = read([&](SqlConnection &c) {
      std::vector<Candidate> out;
      for (auto &r : c.run(sql::follow_candidates, {(int64_t)seed, player_id, (int64_t)limit})) {
        int64_t run = to_int(r.at(0)), owner = to_int(r.at(1));
        // The owner comes from the row just read, so a cached path left from a freed run id of
        // another player is not used.
        PathCache::Path path = paths_.find(run, owner);
        if (!path) {
          auto rows = c.run(sql::run_path, {run});
          if (rows.empty() || !rows[0].at(0))
            continue;  // pruned a moment ago
          path = paths_.put(run, owner, std::move(*rows[0].at(0)));
        }
        out.push_back(Candidate{run, std::move(path)});
      }
      return out;
    });
    // The candidates share ownership of their paths, so a path evicted or cleared by another
    // thread meanwhile stays readable here.
    for (const Candidate &c : candidates)
      if (follows(*c.path))
        return c.run;
    return 0;
  }

  std::optional<int64_t> run_with_replay(const std::string &replay_hash) override
  {
    return read([&](SqlConnection &c) -> std::optional<int64_t> {
      auto rows = c.run(sql::run_with_replay, {replay_hash});
      if (rows.empty())
        return std::nullopt;
      return to_int(rows[0].at(0));
    });
  }

  // True when this call marked the challenge used. The check and the change are one statement,
  // with no separate read before it.
  bool use_challenge(int64_t id) override
  {
    return with([&](SqlConnection &c) { return !c.run(sql::use_challenge, {id}).empty(); });
  }

  AddRunResult add_run(const NewRun &run) override { return add_runs({run}).at(0); }

  // The results stand in the order of `runs`, which the cache loop below relies on. The batch is
  // one transaction: a refused run only gets its own result, but an exception loses the whole
  // batch.
  std::vector<AddRunResult> add_runs(const std::vector<NewRun> &runs) override
  {
    std::vector<AddRunResult> results = transaction([&](SqlConnection &c) {
      std::vector<AddRunResult> results;
      bool stored = false;
      for (const NewRun &run : runs) {
        results.push_back(add_one_run(c, run));
        stored = stored || results.back().kind == AddRunResult::added;
      }
      // One rise covers the batch: for added, duplicate, added the generation goes up once. When
      // nothing was stored it stays, so cached pages remain valid, and the commit in transaction()
      // then finds no transaction to end.
      if (stored)
        c.run(sql::bump_generation, {});
      else
        c.rollback();
      return results;
    });
    // Committed: the next runs on these seeds are compared with these without a read.
    for (size_t i = 0; i < runs.size(); i++)
      if (results[i].kind == AddRunResult::added)
        paths_.put(results[i].run_id, runs[i].player_id, runs[i].path);
    return results;
  }

  // The rank is the row's position, so the query's order decides it, and runs with equal values
  // still get different ranks.
  std::vector<TableEntry> table(Board board, int64_t since_ms, int limit) override
  {
    return read([&](SqlConnection &c) {
      std::vector<TableEntry> out;
      int rank = 0;
      for (auto &r : c.run(sql::table(board), {since_ms, (int64_t)limit}))
        out.push_back(TableEntry{++rank, run_info(r)});
      return out;
    });
  }

  // Two queries on one connection: the player's best run, then the number of runs ahead of it. The
  // time and id go along with the value so that equal values can be told apart. With 4 runs ahead
  // the rank is 5; with none it is 1.
  std::optional<TableEntry> player_best(Board board, int64_t since_ms, int64_t player_id) override
  {
    return read([&](SqlConnection &c) -> std::optional<TableEntry> {
      auto rows = c.run(sql::player_best(board), {since_ms, player_id});
      if (rows.empty())
        return std::nullopt;
      TableEntry e{0, run_info(rows[0])};
      auto ahead = c.run(sql::rank_of(board), {since_ms, (int64_t)board_value(e.run, board),
                                               e.run.submitted_ms, e.run.id});
      e.rank = (int)to_int(ahead.at(0).at(0)) + 1;
      return e;
    });
  }

  std::optional<RunInfo> run(int64_t id) override
  {
    return read([&](SqlConnection &c) -> std::optional<RunInfo> {
      auto rows = c.run(sql::run, {id});
      if (rows.empty())
        return std::nullopt;
      return run_info(rows[0]);
    });
  }

  std::vector<RunInfo> runs_after(int64_t after_id, int limit) override
  {
    return with([&](SqlConnection &c) {
      std::vector<RunInfo> out;
      for (auto &r : c.run(sql::runs_after, {after_id, (int64_t)limit}))
        out.push_back(run_info(r));
      return out;
    });
  }

  // A run that does not exist and one whose replay was pruned both give nullopt.
  std::optional<std::string> replay(int64_t id) override
  {
    return read([&](SqlConnection &c) -> std::optional<std::string> {
      auto rows = c.run(sql::replay, {id});
      if (rows.empty() || !rows[0].at(0))
        return std::nullopt;
      return *rows[0].at(0);
    });
  }

  // Relies on the generation's row being there; without it at() throws instead of reporting 0.
  int64_t generation() override
  {
    return read([&](SqlConnection &c) { return to_int(c.run(sql::generation, {}).at(0).at(0)); });
  }

  // The result counts replays only, not the challenges removed. With 120 replays held before and
  // 95 after, it returns 25.
  int prune(int64_t before_ms, int64_t challenges_before_ms) override
  {
    return transaction([&](SqlConnection &c) {
      // Replays dropped: counted by the rows that still held one before.
      auto rows = c.run("SELECT COUNT(*) FROM runs WHERE replay IS NOT NULL", {});
      int64_t before = to_int(rows.at(0).at(0));
      c.run(sql::prune_replays, {before_ms});
      c.run(sql::prune_challenges, {challenges_before_ms});
      rows = c.run("SELECT COUNT(*) FROM runs WHERE replay IS NOT NULL", {});
      return (int)(before - to_int(rows.at(0).at(0)));
    });
  }

  std::vector<RunInfo> player_runs(int64_t player_id, int limit) override
  {
    return read([&](SqlConnection &c) {
      std::vector<RunInfo> out;
      for (auto &r : c.run(sql::player_runs, {player_id, (int64_t)limit}))
        out.push_back(run_info(r));
      return out;
    });
  }

  std::vector<Record> records(int limit) override
  {
    return read([&](SqlConnection &c) {
      std::vector<Record> out;
      for (auto &r : c.run(sql::records, {(int64_t)limit})) {
        // 1 is floor and 2 is combo; anything else, NULL included, is taken as score.
        int64_t b = to_int(r.at(9));
        out.push_back(Record{b == 1 ? Board::floor : b == 2 ? Board::combo : Board::score,
                             run_info(r)});
      }
      return out;
    });
  }

  // Tries one connection of each pool and drops the answer: the check passes by not throwing.
  void check() override
  {
    with([&](SqlConnection &c) { return c.run(sql::generation, {}).size(); });
    if (!all_readers_.empty())
      read([&](SqlConnection &c) { return c.run(sql::generation, {}).size(); });
  }

  std::vector<std::pair<int64_t, std::string>> runs_without_game_key(int64_t after_id,
                                                                     int limit) override
  {
    return with([&](SqlConnection &c) {
      std::vector<std::pair<int64_t, std::string>> out;
      for (auto &r : c.run(sql::runs_without_game_key, {after_id, (int64_t)limit}))
        out.emplace_back(to_int(r.at(0)), r.at(1).value_or(""));
      return out;
    });
  }

  // False means either that no row was updated or that the statement failed. The failure is caught
  // inside the lambda, so on() does not count it as a database error. StorageUnavailable is caught
  // first and passed on, so a lost database is not mistaken for a run already keyed.
  bool set_game_key(int64_t run, const std::string &game_key, int seed,
                    const InputSignals &g) override
  {
    return with([&](SqlConnection &c) {
      try {
        return !c.run(sql::set_game_key,
                      {run, game_key, (int64_t)seed, (int64_t)g.changes,
                       (int64_t)g.busiest_second, (int64_t)g.one_pass_permille,
                       (int64_t)g.shortest_press, (int64_t)g.shortest_gap})
                  .empty();
      } catch (const StorageUnavailable &) {
        throw;
      } catch (const std::exception &) {
        return false;  // another process keyed the same game a moment ago
      }
    });
  }

  // Returns -1 when there is no such run, 0 when the statement gave back no row, and 1 when done.
  // Only the last writes an audit row, in the same transaction, so neither the change nor its
  // record is stored without the other.
  int set_run_hidden(int64_t run, bool hidden, const ModeratorAction &a) override
  {
    return transaction([&](SqlConnection &c) {
      if (c.run(sql::run_exists, {run}).empty())
        return -1;
      if (c.run(sql::hide_run, {run, (int64_t)(hidden ? 1 : 0)}).empty())
        return 0;
      audit_row(c, a, hidden ? "hide" : "unhide", "run " + std::to_string(run));
      return 1;
    });
  }

  // Same codes as set_run_hidden. The player's runs are hidden or shown in the transaction that
  // changes the ban, so the tables never show one without the other.
  int set_player_banned(int64_t player, bool banned, const ModeratorAction &a) override
  {
    return transaction([&](SqlConnection &c) {
      if (c.run(sql::player, {player}).empty())
        return -1;
      if (c.run(sql::ban_player, {player, (int64_t)(banned ? 1 : 0)}).empty())
        return 0;
      c.run(banned ? sql::hide_player_runs : sql::show_player_runs, {player});
      audit_row(c, a, banned ? "ban" : "unban", "player " + std::to_string(player));
      return 1;
    });
  }

  std::vector<ModeratedRun> moderated_runs(bool newest, int limit) override
  {
    return with([&](SqlConnection &c) {
      std::vector<ModeratedRun> out;
      for (auto &r : c.run(newest ? sql::recent_runs : sql::top_runs, {(int64_t)limit}))
        out.push_back(moderated(r));
      return out;
    });
  }

  std::optional<ModeratedRun> moderated_run(int64_t id) override
  {
    return with([&](SqlConnection &c) -> std::optional<ModeratedRun> {
      auto rows = c.run(sql::moderated_run, {id});
      if (rows.empty())
        return std::nullopt;
      return moderated(rows[0]);
    });
  }

  std::vector<AuditEntry> audit(int limit) override
  {
    return with([&](SqlConnection &c) {
      std::vector<AuditEntry> out;
      for (auto &r : c.run(sql::audit, {(int64_t)limit}))
        out.push_back(AuditEntry{to_int(r.at(0)), to_int(r.at(1)), r.at(2).value_or(""),
                                 r.at(3).value_or(""), r.at(4).value_or(""), r.at(5).value_or("")});
      return out;
    });
  }

private:
  // The stored version is the number of steps already applied. At version 3 with 5 steps known,
  // steps[3] and steps[4] run and 5 is stored. It is one transaction, so a failing step leaves the
  // version where it was.
  void migrate()
  {
    transaction([&](SqlConnection &c) {
      // Taken before the version is read, so a second process starting at the same time waits and
      // then sees the steps as done.
      c.lock_schema();
      c.exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BIGINT NOT NULL)");
      // Gives a new database version 0 and leaves an existing version untouched, so the read below
      // finds a row either way.
      c.exec("INSERT INTO meta (key, value) VALUES ('schema', 0) ON CONFLICT DO NOTHING");
      int64_t version = to_int(c.run(sql::schema_version, {}).at(0).at(0));
      auto steps = schema_migrations(c.dialect());
      // Steps unknown to this server cannot be undone, so it refuses to start. The throw also
      // rolls the transaction back.
      if (version > (int64_t)steps.size())
        throw std::runtime_error("the database's schema (version " + std::to_string(version) +
                                 ") is newer than this server knows");
      for (size_t i = (size_t)version; i < steps.size(); i++)
        c.exec(steps[i]);
      c.run(sql::set_schema_version, {(int64_t)steps.size()});
      // transaction() keeps the lambda's result in a variable, so the lambda must return
      // something.
      return 0;
    });
  }

  // `idle` holds only the connections not leased at the moment; `mutex` guards it and `ready`
  // wakes a waiting lease.
  struct Pool {
    std::vector<SqlConnection *> idle;
    std::mutex mutex;
    std::condition_variable ready;
  };

  // Leases a connection for one call; a lost connection is reconnected before use.
  template <class F> auto with(F f) -> decltype(f(std::declval<SqlConnection &>()))
  {
    return on(writers_, f);
  }

  // The same for a call that only reads: on a reader when there are any.
  template <class F> auto read(F f) -> decltype(f(std::declval<SqlConnection &>()))
  {
    // Without readers these calls share the writers, so lease never waits on a pool that has no
    // connections.
    return on(all_readers_.empty() ? writers_ : readers_, f);
  }

  // Everything that touches the database passes through here. The result is built before the
  // connection goes back, so f must not return anything that refers to the connection.
  template <class F> auto on(Pool &pool, F &f) -> decltype(f(std::declval<SqlConnection &>()))
  {
    SqlConnection *c = lease(pool);
    // The destructor gives the connection back on every way out, exceptions included. One whose
    // reconnect failed goes back too, and the next lease tries again.
    struct Return {
      Pool &pool;
      SqlConnection *c;
      ~Return() { give_back(pool, c); }
    } back{pool, c};
    try {
      // Inside the try, so a failed reconnect is counted in the metrics like a failed statement.
      if (!c->healthy())
        c->reconnect();
      return f(*c);
    } catch (const StorageUnavailable &) {
      server_metrics().database_error(true);
      throw;
    } catch (const std::exception &) {
      server_metrics().database_error(false);
      throw;
    }
  }

  // The result is returned only after the commit, so a failed commit reaches the caller as an
  // exception and not as a success. Any exception from f undoes all its statements.
  template <class F> auto transaction(F f) -> decltype(f(std::declval<SqlConnection &>()))
  {
    return with([&](SqlConnection &c) {
      c.begin();
      try {
        auto result = f(c);
        c.commit();
        return result;
      } catch (...) {
        // A rollback on a broken connection may throw as well; that is dropped so the caller gets
        // the first error.
        try {
          c.rollback();
        } catch (...) {
        }
        throw;
      }
    });
  }

  // Runs without a game key are told apart by their bytes. An empty key with hash "ab12" gives
  // "file ab12", so only an identical file collides with it.
  static std::string key_of(const std::string &game_key, const std::string &replay_hash)
  {
    return game_key.empty() ? "file " + replay_hash : game_key;
  }

  // Columns 9 to 17 follow those of run_info. NULL signals read as 0, so has_signals must be
  // checked before the numbers mean anything.
  static ModeratedRun moderated(const SqlRow &r)
  {
    ModeratedRun m;
    m.run = run_info(r);
    m.hidden = (int)to_int(r.at(9));
    m.banned = to_int(r.at(10)) != 0;
    m.seed = (int)to_int(r.at(11));
    m.follows = to_int(r.at(12));
    m.has_signals = r.at(13).has_value();
    m.signals = InputSignals{(int)to_int(r.at(13)), (int)to_int(r.at(14)), (int)to_int(r.at(15)),
                             (int)to_int(r.at(16)), (int)to_int(r.at(17))};
    return m;
  }

  // Must run inside the caller's transaction, so the record, the new generation and the change are
  // committed together.
  void audit_row(SqlConnection &c, const ModeratorAction &a, const std::string &action,
                 const std::string &target)
  {
    c.run(sql::add_audit, {a.at_ms, a.moderator, action, target, a.reason});
    c.run(sql::bump_generation, {});
  }

  // The stored run of the same game, as the answer to this run: the player's own is a
  // duplicate, another player's makes this one a copy.
  static AddRunResult same_game(const SqlRow &row, const NewRun &run)
  {
    AddRunResult result;
    if (to_int(row.at(1)) == run.player_id) {
      result.kind = AddRunResult::duplicate;
      result.run_id = to_int(row.at(0));
    } else {
      // The run id is not filled in, so the answer does not name the other player's run.
      result.kind = AddRunResult::copied;
    }
    return result;
  }

  // One run inside the caller's transaction, in two statements when it is new. The insert
  // comes first: the unique keys (the game, the bytes, the challenge's one run) decide, and
  // when another server process is storing the same game that moment its insert holds the
  // key until it commits, so this one then finds it stored. Then the challenge is marked
  // used; when it was used already without a run (its replay was refused once played), the
  // run just inserted goes again. Nothing is undone that the runs before it in the batch
  // did.
  AddRunResult add_one_run(SqlConnection &c, const NewRun &run)
  {
    AddRunResult result;
    const std::string key = key_of(run.game_key, run.replay_hash);
    const InputSignals &g = run.signals;
    // Bytes holds pointers into `run`, so `run` must stay alive and unchanged until the statement
    // has run.
    auto rows = c.run(sql::add_run,
                      {run.player_id, run.challenge_id, (int64_t)run.score, (int64_t)run.floor,
                       (int64_t)run.combo, (int64_t)run.passes, run.replay_hash,
                       Bytes{&run.replay}, run.submitted_ms, (int64_t)run.seed, key,
                       Bytes{&run.path}, run.follows, (int64_t)g.changes,
                       (int64_t)g.busiest_second, (int64_t)g.one_pass_permille,
                       (int64_t)g.shortest_press, (int64_t)g.shortest_gap});
    // No row means a unique key stopped the insert. The same game or file is looked for first,
    // since that gives the more exact answer; if there is none, the challenge's key is what
    // remains.
    if (rows.empty()) {
      auto same = c.run(sql::run_with_game, {key, run.replay_hash});
      if (!same.empty())
        return same_game(same[0], run);
      result.kind = AddRunResult::challenge_used;  // the challenge has its run
      return result;
    }
    int64_t id = to_int(rows[0].at(0));
    if (c.run(sql::use_challenge, {run.challenge_id}).empty()) {
      // Deletes just this run instead of rolling back, which would also undo the earlier runs of
      // the batch.
      c.run(sql::delete_run, {id});
      result.kind = AddRunResult::challenge_used;
      return result;
    }
    // `kind` is not set on this path, so its default must be the `added` that add_runs looks for.
    result.run_id = id;
    return result;
  }

  // Waits without a time limit, so a caller is held until another gives a connection back. The one
  // returned last is leased first.
  static SqlConnection *lease(Pool &pool)
  {
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.ready.wait(lock, [&] { return !pool.idle.empty(); });
    SqlConnection *c = pool.idle.back();
    pool.idle.pop_back();
    server_metrics().pool_in_use(1);
    return c;
  }

  static void give_back(Pool &pool, SqlConnection *c)
  {
    {
      std::lock_guard<std::mutex> lock(pool.mutex);
      // The list never holds more than the constructor put in, so this needs no new memory and
      // does not throw inside the destructor that calls it.
      pool.idle.push_back(c);
    }
    server_metrics().pool_in_use(-1);
    // One connection came back, so one waiter is enough to wake. The lock is already released, so
    // that waiter does not block on it.
    pool.ready.notify_one();
  }

  // These own the connections and are declared before the pools, so they are destroyed after the
  // pools that point to them.
  std::vector<std::unique_ptr<SqlConnection>> all_, all_readers_;
  Pool writers_, readers_;
  PathCache paths_;
};

}  // namespace

// The schema is up to date when this returns; a failed migration throws out of here.
std::unique_ptr<Storage> make_sql_storage(std::vector<std::unique_ptr<SqlConnection>> connections,
                                          std::vector<std::unique_ptr<SqlConnection>> readers)
{
  return std::make_unique<SqlStorage>(std::move(connections), std::move(readers));
}

}  // namespace vantrel_server
