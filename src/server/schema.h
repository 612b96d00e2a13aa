// The score server's tables and statements, one text for both back ends: parameters are
// written $1, $2, ... (SQLite reads them as ?1, ?2, ...) and the few words that differ
// are filled in per back end.
#pragma once
#include "server/storage.h"

#include <string>

namespace vantrel_server {

struct SqlDialect {
  const char *id_column;  // an auto-numbered 64-bit primary key
  const char *bytes_type;
};

// Statements that bring the schema from version i to i + 1, in order.
std::vector<std::string> schema_migrations(const SqlDialect &d);

// The statements every back end prepares, by name.
namespace sql {
extern const char *const add_player;
extern const char *const player;
extern const char *const rename_player;
extern const char *const delete_player_runs;
extern const char *const delete_player_challenges;
extern const char *const delete_player;
extern const char *const add_challenge;
extern const char *const challenge;
extern const char *const add_daily_challenge;
extern const char *const draw_daily_seed;
extern const char *const daily_seed;
extern const char *const daily_table;
extern const char *const daily_best;
extern const char *const use_challenge;
extern const char *const open_challenge;
extern const char *const run_with_replay;
extern const char *const run_with_game;
extern const char *const add_run;
extern const char *const delete_run;
extern const char *const follow_candidates;
extern const char *const run_path;
extern const char *const runs_without_game_key;
extern const char *const set_game_key;
extern const char *const hide_run;
extern const char *const ban_player;
extern const char *const hide_player_runs;
extern const char *const show_player_runs;
extern const char *const run_exists;
extern const char *const add_audit;
extern const char *const audit;
extern const char *const recent_runs;
extern const char *const top_runs;
extern const char *const moderated_run;
extern const char *const bump_generation;
extern const char *const generation;
extern const char *const run;
extern const char *const replay;
extern const char *const runs_after;
extern const char *const player_runs;
extern const char *const records;
extern const char *const prune_replays;
extern const char *const prune_challenges;
extern const char *const schema_version;
extern const char *const set_schema_version;
// Per board (score, floor, combo).
const char *table(Board b);
const char *player_best(Board b);
const char *rank_of(Board b);
}  // namespace sql

}  // namespace vantrel_server
