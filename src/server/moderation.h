// The moderators' commands of vantrel-server, run on the same database as the servers
// (SQLite file or PostgreSQL): the runs with their signals, hiding a run and showing it again,
// banning and unbanning a player, and the audit of every such action.
#pragma once
#include "server/storage.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vantrel_server {

struct ModerationCommand {
  std::string command;  // runs, hide, unhide, ban, unban, audit
  int64_t target = 0;   // the run or the player
  bool top = false;     // runs: best scores instead of the newest
  int limit = 20;
  std::string reason, moderator;
};

// True for the words that name a command.
bool is_moderation_command(const std::string &word);
// Runs the command, printing to out (errors to err). The exit code: 0 done, 1 refused
// (no such run or player, or nothing to change), 2 a usage error.
int run_moderation(Storage &storage, const ModerationCommand &c, int64_t now_ms, FILE *out,
                   FILE *err);

// Where a run's input lies outside the envelope of play by hand (see the thresholds in
// moderation.cpp), and whether its path follows another player's run: words for the list.
// Never a verdict: a moderator looks at the run.
std::vector<std::string> signal_flags(const ModeratedRun &r);

// The envelope of play by hand.
struct SignalEnvelope {
  int busiest_second;     // changes within 50 passes, at most
  int one_pass_permille;  // presses held one pass, at most
  int shortest_gap;       // passes between two presses of one key, at least
};
extern const SignalEnvelope hand_envelope;

}  // namespace vantrel_server
