// The schema and every statement of the score server's storage (see schema.h).
#include "server/schema.h"

namespace vantrel_server {

// Supplies the SQL text of the score storage: migrations that create the tables, fixed statements
// in namespace sql, and three statements per board. A column name cannot be a bound parameter, so
// macros paste it into the text and a switch on Board picks the finished literal; values go in
// through $1, $2 and so on. Nothing here runs SQL or keeps state.
const char *board_name(Board b)
{
  switch (b) {
  case Board::floor:
    return "floor";
  case Board::combo:
    return "combo";
  default:
    return "score";
  }
}

std::vector<std::string> schema_migrations(const SqlDialect &d)
{
  std::string id = d.id_column, bytes = d.bytes_type;
  return {
    // 1: players, challenges, runs, and the generation counter of the tables.
    "CREATE TABLE players (id " + id + ", name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE,"
    " secret_hash TEXT NOT NULL, created_ms BIGINT NOT NULL);"
    "CREATE TABLE challenges (id " + id + ", player_id BIGINT NOT NULL REFERENCES players(id),"
    " seed INTEGER NOT NULL, issued_ms BIGINT NOT NULL, used INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX challenges_issued ON challenges (issued_ms);"
    "CREATE INDEX challenges_player ON challenges (player_id);"
    "CREATE TABLE runs (id " + id + ", player_id BIGINT NOT NULL REFERENCES players(id),"
    " challenge_id BIGINT NOT NULL UNIQUE, score INTEGER NOT NULL, floor INTEGER NOT NULL,"
    " combo INTEGER NOT NULL, passes INTEGER NOT NULL, replay_hash TEXT NOT NULL UNIQUE,"
    " replay " + bytes + ", submitted_ms BIGINT NOT NULL);"
    "CREATE INDEX runs_player ON runs (player_id);"
    "CREATE INDEX runs_submitted ON runs (submitted_ms);"
    "CREATE INDEX runs_score ON runs (score DESC, submitted_ms, id);"
    "CREATE INDEX runs_floor ON runs (floor DESC, submitted_ms, id);"
    "CREATE INDEX runs_combo ON runs (combo DESC, submitted_ms, id);"
    "INSERT INTO meta (key, value) VALUES ('generation', 0);",
    // 2: the daily climb: each UTC day's seed, drawn when the day's first request comes,
    // and the day a challenge of the daily climb belongs to (null for other challenges).
    "CREATE TABLE daily_seeds (day TEXT PRIMARY KEY, seed INTEGER NOT NULL);"
    "ALTER TABLE challenges ADD COLUMN day TEXT;"
    "CREATE INDEX challenges_day ON challenges (day);",
    // 3: challenges opened at the start of their game, runs keyed on their game, hidden
    // runs and banned players, the input's signals, and the moderators' audit.
    "ALTER TABLE players ADD COLUMN banned INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE challenges ADD COLUMN opened_ms BIGINT;"
    "ALTER TABLE runs ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE runs ADD COLUMN seed BIGINT;"
    "ALTER TABLE runs ADD COLUMN game_key TEXT;"
    "CREATE UNIQUE INDEX runs_game_key ON runs (game_key);"
    "CREATE INDEX runs_seed ON runs (seed);"
    "ALTER TABLE runs ADD COLUMN path " + bytes + ";"
    "ALTER TABLE runs ADD COLUMN follows BIGINT;"
    "ALTER TABLE runs ADD COLUMN changes INTEGER;"
    "ALTER TABLE runs ADD COLUMN busiest_second INTEGER;"
    "ALTER TABLE runs ADD COLUMN one_pass_permille INTEGER;"
    "ALTER TABLE runs ADD COLUMN shortest_press INTEGER;"
    "ALTER TABLE runs ADD COLUMN shortest_gap INTEGER;"
    "CREATE TABLE audit (id " + id + ", at_ms BIGINT NOT NULL, operator TEXT NOT NULL,"
    " action TEXT NOT NULL, target TEXT NOT NULL, reason TEXT NOT NULL);",
    // 4: the follow check's candidates (other players' best runs on a seed that kept their
    // path) read from the index alone, in its order, stopped at the limit: not every run of
    // the seed fetched with its replay and sorted for each new run. It replaces the index
    // on the seed alone.
    "CREATE INDEX runs_follow ON runs (seed, score DESC, id, player_id) WHERE path IS NOT NULL;"
    "DROP INDEX runs_seed;",
    // 5: a player's best score and its rank from indexes alone, as every submission's
    // answer gives the places before it: without them each was a walk over the player's
    // runs, or over every run above, reading each row (and SQLite past its replay to the
    // columns after it). The player's index replaces the one on the player alone.
    "CREATE INDEX runs_player_score ON runs (player_id, score DESC, submitted_ms, id, hidden);"
    "DROP INDEX runs_player;"
    "DROP INDEX runs_score;"
    "CREATE INDEX runs_score ON runs (score DESC, submitted_ms, id, player_id, hidden);",
  };
}

namespace sql {
const char *const add_player =
  "INSERT INTO players (name, name_key, secret_hash, created_ms) VALUES ($1, $2, $3, $4)"
  " ON CONFLICT (name_key) DO NOTHING RETURNING id";
const char *const player = "SELECT id, name, secret_hash, banned FROM players WHERE id = $1";
const char *const rename_player =
  "UPDATE players SET name = $2, name_key = $3 WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM"
  " players WHERE name_key = $3 AND id <> $1) RETURNING id";
const char *const delete_player_runs = "DELETE FROM runs WHERE player_id = $1";
const char *const delete_player_challenges = "DELETE FROM challenges WHERE player_id = $1";
const char *const delete_player = "DELETE FROM players WHERE id = $1";
const char *const add_challenge =
  "INSERT INTO challenges (player_id, seed, issued_ms) VALUES ($1, $2, $3) RETURNING id";
const char *const challenge =
  "SELECT id, player_id, seed, issued_ms, used, day, opened_ms FROM challenges WHERE id = $1";
const char *const add_daily_challenge =
  "INSERT INTO challenges (player_id, seed, issued_ms, day) VALUES ($1, $2, $3, $4) RETURNING id";
const char *const draw_daily_seed =
  "INSERT INTO daily_seeds (day, seed) VALUES ($1, $2) ON CONFLICT (day) DO NOTHING";
const char *const daily_seed = "SELECT seed FROM daily_seeds WHERE day = $1";
// The day's runs, each player's best (by score, then the earlier run) numbered by place.
#define DAILY_BEST \
  "SELECT b.*, ROW_NUMBER() OVER (ORDER BY b.score DESC, b.submitted_ms, b.id) AS place" \
  " FROM (SELECT d.*, ROW_NUMBER() OVER (PARTITION BY d.player_id ORDER BY d.score DESC," \
  " d.submitted_ms, d.id) AS n FROM (SELECT r.id, r.player_id, r.score, r.floor, r.combo," \
  " r.passes, r.submitted_ms, r.replay IS NOT NULL AS has_replay FROM runs r JOIN" \
  " challenges c ON c.id = r.challenge_id WHERE c.day = $1 AND r.hidden = 0) AS d) AS b" \
  " WHERE b.n = 1"
#define DAILY_COLUMNS \
  "t.id, t.player_id, p.name, t.score, t.floor, t.combo, t.passes, t.submitted_ms," \
  " t.has_replay, t.place"
const char *const daily_table =
  "SELECT " DAILY_COLUMNS " FROM (" DAILY_BEST ") AS t JOIN players p ON p.id = t.player_id"
  " ORDER BY t.place LIMIT $2";
const char *const daily_best =
  "SELECT " DAILY_COLUMNS " FROM (" DAILY_BEST ") AS t JOIN players p ON p.id = t.player_id"
  " WHERE t.player_id = $2";
const char *const open_challenge =
  "UPDATE challenges SET opened_ms = $2 WHERE id = $1 AND opened_ms IS NULL RETURNING id";
const char *const use_challenge = "UPDATE challenges SET used = 1 WHERE id = $1 AND used = 0 RETURNING id";
const char *const run_with_replay = "SELECT id FROM runs WHERE replay_hash = $1";
const char *const run_with_game =
  "SELECT id, player_id FROM runs WHERE game_key = $1 OR replay_hash = $2 ORDER BY id LIMIT 1";
const char *const add_run =
  "INSERT INTO runs (player_id, challenge_id, score, floor, combo, passes, replay_hash,"
  " replay, submitted_ms, seed, game_key, path, follows, changes, busiest_second,"
  " one_pass_permille, shortest_press, shortest_gap) VALUES ($1, $2, $3, $4, $5, $6, $7, $8,"
  " $9, $10, $11, $12, $13, $14, $15, $16, $17, $18) ON CONFLICT DO NOTHING RETURNING id";
const char *const delete_run = "DELETE FROM runs WHERE id = $1";
const char *const follow_candidates =
  "SELECT id, player_id FROM runs WHERE seed = $1 AND player_id <> $2 AND path IS NOT NULL"
  " ORDER BY score DESC, id LIMIT $3";
const char *const run_path = "SELECT path FROM runs WHERE id = $1";
const char *const runs_without_game_key =
  "SELECT id, replay FROM runs WHERE game_key IS NULL AND replay IS NOT NULL AND id > $1"
  " ORDER BY id LIMIT $2";
const char *const set_game_key =
  "UPDATE runs SET game_key = $2, seed = $3, changes = $4, busiest_second = $5,"
  " one_pass_permille = $6, shortest_press = $7, shortest_gap = $8 WHERE id = $1 AND"
  " game_key IS NULL AND NOT EXISTS (SELECT 1 FROM runs WHERE game_key = $2) RETURNING id";
const char *const hide_run =
  "UPDATE runs SET hidden = $2 WHERE id = $1 AND hidden <> $2 RETURNING id";
const char *const ban_player =
  "UPDATE players SET banned = $2 WHERE id = $1 AND banned <> $2 RETURNING id";
const char *const hide_player_runs = "UPDATE runs SET hidden = 2 WHERE player_id = $1 AND hidden = 0";
const char *const show_player_runs = "UPDATE runs SET hidden = 0 WHERE player_id = $1 AND hidden = 2";
const char *const run_exists = "SELECT id FROM runs WHERE id = $1";
const char *const add_audit =
  "INSERT INTO audit (at_ms, operator, action, target, reason) VALUES ($1, $2, $3, $4, $5)";
const char *const audit =
  "SELECT id, at_ms, operator, action, target, reason FROM audit ORDER BY id DESC LIMIT $1";
#define MODERATED_COLUMNS \
  "r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms," \
  " r.replay IS NOT NULL, r.hidden, p.banned, r.seed, r.follows, r.changes, r.busiest_second," \
  " r.one_pass_permille, r.shortest_press, r.shortest_gap"
const char *const recent_runs =
  "SELECT " MODERATED_COLUMNS " FROM runs r JOIN players p ON p.id = r.player_id"
  " ORDER BY r.submitted_ms DESC, r.id DESC LIMIT $1";
const char *const top_runs =
  "SELECT " MODERATED_COLUMNS " FROM runs r JOIN players p ON p.id = r.player_id"
  " ORDER BY r.score DESC, r.submitted_ms, r.id LIMIT $1";
const char *const moderated_run =
  "SELECT " MODERATED_COLUMNS " FROM runs r JOIN players p ON p.id = r.player_id WHERE r.id = $1";
const char *const bump_generation =
  "UPDATE meta SET value = value + 1 WHERE key = 'generation'";
const char *const generation = "SELECT value FROM meta WHERE key = 'generation'";
const char *const run =
  "SELECT r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms,"
  " r.replay IS NOT NULL FROM runs r JOIN players p ON p.id = r.player_id WHERE r.id = $1"
  " AND r.hidden = 0";
const char *const replay =
  "SELECT replay FROM runs WHERE id = $1 AND replay IS NOT NULL AND hidden = 0";
const char *const runs_after =
  "SELECT r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms,"
  " r.replay IS NOT NULL FROM runs r JOIN players p ON p.id = r.player_id WHERE r.id > $1"
  " AND r.hidden = 0 ORDER BY r.id LIMIT $2";
const char *const player_runs =
  "SELECT r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms,"
  " r.replay IS NOT NULL FROM runs r JOIN players p ON p.id = r.player_id"
  " WHERE r.player_id = $1 AND r.hidden = 0 ORDER BY r.submitted_ms DESC, r.id DESC LIMIT $2";
// Each run beside the best of the runs entered before it, per board; a run above that best
// (or the first run at all) was a record. Column 9 names the board.
#define RECORDS_OF(col, n) \
  "SELECT id, " n " FROM (SELECT id, " col ", MAX(" col ") OVER (ORDER BY submitted_ms, id" \
  " ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS before FROM runs WHERE hidden = 0)" \
  " AS w" \
  " WHERE before IS NULL OR " col " > before"
const char *const records =
  "SELECT r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms,"
  " r.replay IS NOT NULL, k.board FROM (" RECORDS_OF("score", "0 AS board") " UNION ALL "
  RECORDS_OF("floor", "1 AS board") " UNION ALL " RECORDS_OF("combo", "2 AS board") ") AS k"
  " JOIN runs r ON r.id = k.id JOIN players p ON p.id = r.player_id"
  " ORDER BY r.submitted_ms DESC, r.id DESC, k.board LIMIT $1";
const char *const prune_replays =
  "UPDATE runs SET replay = NULL, path = NULL WHERE submitted_ms < $1 AND replay IS NOT NULL"
  " AND hidden = 0"
  " AND id NOT IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY player_id"
  " ORDER BY score DESC, submitted_ms, id) AS n FROM runs WHERE hidden = 0) AS b WHERE n = 1)"
  " AND id NOT IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY player_id"
  " ORDER BY floor DESC, submitted_ms, id) AS n FROM runs WHERE hidden = 0) AS b WHERE n = 1)"
  " AND id NOT IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY player_id"
  " ORDER BY combo DESC, submitted_ms, id) AS n FROM runs WHERE hidden = 0) AS b WHERE n = 1)";
const char *const prune_challenges = "DELETE FROM challenges WHERE issued_ms < $1";
const char *const schema_version = "SELECT value FROM meta WHERE key = 'schema'";
const char *const set_schema_version =
  "UPDATE meta SET value = $1 WHERE key = 'schema'";

// The board's column is part of the statement's text, chosen from these three: never from
// a request.
#define RUN_COLUMNS \
  "r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms," \
  " r.replay IS NOT NULL"
#define BEST_PER_PLAYER(col) \
  "SELECT * FROM (SELECT id, player_id, score, floor, combo, passes, submitted_ms," \
  " replay IS NOT NULL AS has_replay, ROW_NUMBER() OVER (PARTITION BY player_id ORDER BY " \
  col " DESC, submitted_ms, id) AS n FROM runs WHERE submitted_ms >= $1 AND hidden = 0) AS b" \
  " WHERE n = 1"
#define TABLE(col) \
  "SELECT r.id, r.player_id, p.name, r.score, r.floor, r.combo, r.passes, r.submitted_ms," \
  " r.has_replay FROM (" BEST_PER_PLAYER(col) ") AS r JOIN players p ON" \
  " p.id = r.player_id ORDER BY r." col " DESC, r.submitted_ms, r.id LIMIT $2"
#define PLAYER_BEST(col) \
  "SELECT " RUN_COLUMNS " FROM runs r JOIN players p ON p.id = r.player_id WHERE" \
  " r.player_id = $2 AND r.submitted_ms >= $1 AND r.hidden = 0 ORDER BY r." col " DESC," \
  " r.submitted_ms," \
  " r.id LIMIT 1"
// Players with a run ahead of the given one (value $2, time $3, id $4): its rank less one.
#define RANK_OF(col) \
  "SELECT COUNT(DISTINCT player_id) FROM runs WHERE submitted_ms >= $1 AND hidden = 0 AND (" \
  col " > $2" \
  " OR (" col " = $2 AND (submitted_ms < $3 OR (submitted_ms = $3 AND id < $4))))"

const char *table(Board b)
{
  switch (b) {
  case Board::floor:
    return TABLE("floor");
  case Board::combo:
    return TABLE("combo");
  default:
    return TABLE("score");
  }
}

const char *player_best(Board b)
{
  switch (b) {
  case Board::floor:
    return PLAYER_BEST("floor");
  case Board::combo:
    return PLAYER_BEST("combo");
  default:
    return PLAYER_BEST("score");
  }
}

// DISTINCT counts a player with several better runs once. For bests of 900, 700 and a later 700,
// the last has two players ahead, so its rank is 3.
const char *rank_of(Board b)
{
  switch (b) {
  case Board::floor:
    return RANK_OF("floor");
  case Board::combo:
    return RANK_OF("combo");
  default:
    return RANK_OF("score");
  }
}
}  // namespace sql

}  // namespace vantrel_server
