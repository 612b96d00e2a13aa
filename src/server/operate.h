// What an operator runs beside the server: a consistent copy of a live SQLite database,
// putting such a copy back, and playing every stored run through the server's rules again
// (after the rules changed) to list the runs that no longer give their stored result.
#pragma once
#include "server/storage.h"
#include "server/verify.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel_server {

struct DatabaseCounts {
  long long players = 0, runs = 0;
};

// Copies the SQLite database at `from` to the file `to` with SQLite's online backup API:
// one snapshot, taken while a server goes on writing (WAL readers do not hold up writers).
// The copy is written beside `to`, checked, made a single file and renamed into place.
bool backup_sqlite(const std::string &from, const std::string &to, DatabaseCounts *counts,
                   std::string *why);
// Puts the backup `from` into the database file `to` (made when missing, its content
// replaced otherwise) after checking the backup, then opens it as the server does (bringing
// its schema up to date). The server must not be running on `to`.
bool restore_sqlite(const std::string &from, const std::string &to, DatabaseCounts *counts,
                    std::string *why);

struct ReverifiedRun {
  RunInfo stored;
  ReplayFacts replayed;  // as the rules play it now (verdict mismatch: not its header's end)
};

struct ReverifyReport {
  long long runs = 0;            // stored runs
  long long without_replay = 0;  // whose replay was dropped: nothing to play
  long long played = 0;
  std::vector<ReverifiedRun> mismatches;  // by run id
  int workers = 0;
  double seconds = 0;
  std::string error;  // not empty when the check could not finish
};

// Plays every stored run with a replay through the rules on `workers` threads, each game in
// a value of its own (the storage from open_storage, given the connections to keep). A run
// mismatches when its replay no longer plays to the end its header claims or that end is
// not the stored score, floor, combo and passes.
ReverifyReport reverify_runs(const std::function<std::unique_ptr<Storage>(int)> &open_storage,
                             int workers, long long max_passes);

}  // namespace vantrel_server
