// The moderators' commands (see moderation.h).
#include "server/moderation.h"

#include <ctime>

namespace vantrel_server {

// Measured on games played by hand on real keys (see README, "Signals"): no such game came
// near these, and a program that presses a new input every pass is beyond each.
const SignalEnvelope hand_envelope = {20, 250, 2};

namespace {

// UTC, whatever the machine's time zone, with the milliseconds cut off: 1500 gives "1970-01-01
// 00:00:01". The text is 19 characters, well within the buffer.
std::string date_text(int64_t ms)
{
  time_t t = (time_t)(ms / 1000);
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Words a moderator gave, as other moderators' terminals show them: control characters
// (escape sequences, carriage returns) as '?', the rest (UTF-8 too) as written.
std::string shown(const std::string &text)
{
  std::string out = text;
  // The cast matters: where char is signed, the bytes of a UTF-8 letter are negative and would all
  // be taken for control characters. Each byte is replaced by one byte, so the length stays the
  // same.
  for (char &c : out)
    if ((unsigned char)c < ' ' || c == 0x7f)
      c = '?';
  return out;
}

// What an audit line holds: a reason of a sentence or two, a moderator's name.
const size_t max_reason = 500, max_moderator = 64;

bool plain_words(const std::string &text, size_t most)
{
  // Text is plain when shown would change nothing in it, which rules out tabs and line breaks too.
  // The limit counts bytes, so an accented letter in UTF-8 uses two or more.
  return text.size() <= most && shown(text) == text;
}

void print_run(FILE *out, const ModeratedRun &m)
{
  const RunInfo &r = m.run;
  fprintf(out, "run %lld  player %lld %s  score %d floor %d combo %d passes %d  %s UTC  seed %d",
          (long long)r.id, (long long)r.player_id, r.player.c_str(), r.score, r.floor, r.combo,
          r.passes, date_text(r.submitted_ms).c_str(), m.seed);
  // One mark at most: the run's own hiding comes before hiding through a ban, and a ban is named
  // alone only when hidden is neither 1 nor 2.
  if (m.hidden == 1)
    fprintf(out, "  HIDDEN");
  else if (m.hidden == 2)
    fprintf(out, "  HIDDEN (player banned)");
  else if (m.banned)
    fprintf(out, "  (player banned)");
  fprintf(out, "\n    ");
  // The share is kept in thousandths and printed as a percentage with one decimal, without
  // floating point: 253 gives 25 and 3, shown as "25.3%".
  if (m.has_signals)
    fprintf(out, "changes %d, busiest second %d, one-pass presses %d.%d%%, shortest press %d, "
                 "shortest gap %d",
            m.signals.changes, m.signals.busiest_second, m.signals.one_pass_permille / 10,
            m.signals.one_pass_permille % 10, m.signals.shortest_press, m.signals.shortest_gap);
  else
    fprintf(out, "no signals (stored before they were kept)");
  std::vector<std::string> flags = signal_flags(m);
  if (!flags.empty()) {
    fprintf(out, "\n    FLAGGED:");
    for (const std::string &f : flags)
      fprintf(out, " %s", f.c_str());
  }
  fprintf(out, "\n");
}

}  // namespace

// Check a word here before run_moderation: that function does not reject unknown words but handles
// what is left over as a command on a player. A new command must be added in both places.
bool is_moderation_command(const std::string &w)
{
  return w == "runs" || w == "hide" || w == "unhide" || w == "ban" || w == "unban" ||
         w == "audit";
}

std::vector<std::string> signal_flags(const ModeratedRun &m)
{
  std::vector<std::string> flags;
  // Tested before the signals, because a run stored without them can still follow another one.
  if (m.follows)
    flags.push_back("follows-run-" + std::to_string(m.follows));
  if (!m.has_signals)
    return flags;
  const InputSignals &g = m.signals;
  // The envelope's own values still count as play by hand: 20 changes raise no flag, 21 do.
  // Likewise 250 thousandths of one-pass presses pass and 251 do not.
  if (g.busiest_second > hand_envelope.busiest_second)
    flags.push_back("busy-second");
  if (g.one_pass_permille > hand_envelope.one_pass_permille)
    flags.push_back("one-pass-presses");
  // A gap of 0 raises no flag, so with a limit of 2 only a gap of exactly 1 is marked.
  if (g.shortest_gap > 0 && g.shortest_gap < hand_envelope.shortest_gap)
    flags.push_back("short-gap");
  return flags;
}

int run_moderation(Storage &storage, const ModerationCommand &c, int64_t now_ms, FILE *out,
                   FILE *err)
{
  const std::string &w = c.command;
  if (w == "runs") {
    for (const ModeratedRun &m : storage.moderated_runs(!c.top, c.limit))
      print_run(out, m);
    return 0;
  }
  if (w == "audit") {
    // The words are filtered again on the way out, so the listing does not depend on every stored
    // entry having passed the checks below.
    for (const AuditEntry &e : storage.audit(c.limit))
      fprintf(out, "%lld  %s UTC  %s  %s %s  because: %s\n", (long long)e.id,
              date_text(e.at_ms).c_str(), shown(e.moderator).c_str(), shown(e.action).c_str(),
              shown(e.target).c_str(), shown(e.reason).c_str());
    return 0;
  }
  // The two listing commands have returned by now; the other four change something and need a
  // target, a reason and a moderator. All checks come before the first call that writes, so a
  // usage error changes nothing.
  if (c.target <= 0) {
    fprintf(err, "vantrel-server: %s needs the number of the %s\n", w.c_str(),
            w == "hide" || w == "unhide" ? "run" : "player");
    return 2;
  }
  if (c.reason.empty() || c.moderator.empty()) {
    fprintf(err, "vantrel-server: %s needs --reason TEXT and --moderator NAME: the audit "
                 "keeps who did what and why\n",
            w.c_str());
    return 2;
  }
  // Refused rather than cleaned up, so what goes into the audit is exactly what the moderator
  // typed.
  if (!plain_words(c.reason, max_reason) || !plain_words(c.moderator, max_moderator)) {
    fprintf(err, "vantrel-server: --reason takes at most %zu bytes and --moderator at most %zu, "
                 "without control characters\n",
            max_reason, max_moderator);
    return 2;
  }
  ModeratorAction a{c.moderator, c.reason, now_ms};
  bool run = w == "hide" || w == "unhide";
  // One call serves each pair: the flag is true for hide and ban, false for unhide and unban. The
  // result is negative when the target does not exist, 0 when it already was in that state, and
  // positive when it changed.
  int done = run ? storage.set_run_hidden(c.target, w == "hide", a)
                 : storage.set_player_banned(c.target, w == "ban", a);
  std::string what = (run ? "run " : "player ") + std::to_string(c.target);
  if (done < 0) {
    fprintf(err, "vantrel-server: no such %s\n", what.c_str());
    return 1;
  }
  if (done == 0) {
    fprintf(err, "vantrel-server: %s is %s already; nothing changed\n", what.c_str(),
            w == "hide" ? "hidden" : w == "unhide" ? "shown" : w == "ban" ? "banned" : "not banned");
    return 1;
  }
  const char *past = w == "hide" ? "hidden" : w == "unhide" ? "shown again" : w == "ban" ? "banned" : "unbanned";
  fprintf(out, "%s %s by %s: %s\n", what.c_str(), past, c.moderator.c_str(), c.reason.c_str());
  return 0;
}

}  // namespace vantrel_server
