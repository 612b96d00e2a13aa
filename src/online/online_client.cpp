// The worker's calls made with the game's one network client (src/net): each turns the
// client's answer into done, refused for good, or try again later, and the world tables'
// JSON into the rows the title and the browser show. The account is the client's own file,
// shared with vantrel-replay.
#include "online/online.h"

#include "base/base.h"
#include "net/net.h"

#include <nlohmann/json.hpp>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

using json = nlohmann::json;

namespace {

SCORE_ACCOUNT score_account(const ONLINE_ACCOUNT *a)
{
  SCORE_ACCOUNT s;
  s.server = a->server;
  s.id = atoll(a->player);
  s.name = a->name;
  s.token = a->secret;
  s.challenge = 0;
  s.challenge_seed = 0;
  return s;
}

// The client says why a call failed in a sentence for the player: "the server answered
// STATUS: message (code)" when the server refused. That sentence, without the status and
// the code, is what the player reads; a call that got no answer, or a 5xx, 408 or 429 one,
// is worth another try. refused: 1 or 0 when the call itself told, -1 to judge by the status.
int why(const std::string &error, int refused, char *out, int size)
{
  static const char answered[] = "the server answered ";
  std::string text = error;
  int outcome = refused > 0 ? CALL_REFUSED : CALL_LATER;
  if (text.compare(0, sizeof answered - 1, answered) == 0) {
    int status = atoi(text.c_str() + sizeof answered - 1);
    if (refused < 0)
      outcome = status >= 400 && status < 500 && status != 408 && status != 429 ? CALL_REFUSED
                                                                               : CALL_LATER;
    size_t colon = text.find(": ");
    if (colon != std::string::npos)
      text = text.substr(colon + 2);
    size_t code = text.rfind(" (");
    if (code != std::string::npos && outcome == CALL_REFUSED)
      text = text.substr(0, code);
  }
  snprintf(out, (size_t)size, "%s", text.c_str());
  return outcome;
}

// Calls other than a submission do not say whether the server refused; the status in the
// sentence does.
const int from_sentence = -1;

int client_register(const char *server, const char *name, ONLINE_ACCOUNT *out, char *error,
                    int error_size, const std::atomic<int> *cancel)
{
  SCORE_ACCOUNT s;
  std::string reason;
  if (!score_register(server, name, &s, &reason, cancel))
    return why(reason, from_sentence, error, error_size);
  ONLINE_ACCOUNT a;
  memset(&a, 0, sizeof a);
  snprintf(a.server, sizeof a.server, "%s", server);
  snprintf(a.name, sizeof a.name, "%s", s.name.c_str());
  snprintf(a.player, sizeof a.player, "%lld", s.id);
  if (s.token.size() >= sizeof a.secret || !valid_online_secret(s.token.c_str())) {
    snprintf(error, (size_t)error_size, "the server's answer holds no token the game can keep");
    return CALL_LATER;
  }
  snprintf(a.secret, sizeof a.secret, "%s", s.token.c_str());
  *out = a;
  return CALL_DONE;
}

int client_challenge(const ONLINE_ACCOUNT *a, ONLINE_CHALLENGE *out, char *error,
                     int error_size, const std::atomic<int> *cancel)
{
  SCORE_CHALLENGE c;
  std::string reason;
  if (!score_challenge(score_account(a), &c, &reason, cancel))
    return why(reason, from_sentence, error, error_size);
  snprintf(out->id, sizeof out->id, "%lld", c.id);
  out->seed = -1;
  out->late_seconds = ONLINE_DEFAULT_LATE_SECONDS;
  return CALL_DONE;
}

int client_start(const ONLINE_ACCOUNT *a, const char *challenge, ONLINE_CHALLENGE *out,
                 char *error, int error_size, const std::atomic<int> *cancel)
{
  SCORE_CHALLENGE c;
  std::string reason;
  // Given up a little before the game stops waiting, so the game hears that it was.
  if (!score_start(score_account(a), atoll(challenge), &c, &reason, ONLINE_START_WAIT_MS - 60,
                   cancel))
    return why(reason, from_sentence, error, error_size);
  snprintf(out->id, sizeof out->id, "%s", challenge);
  out->seed = c.seed;
  out->late_seconds = c.late_seconds >= 0 && c.late_seconds < 86400 ? c.late_seconds
                                                                   : ONLINE_DEFAULT_LATE_SECONDS;
  return CALL_DONE;
}

int whole_number(const json &j, const char *name, long long low, long long high, long long *out)
{
  auto it = j.find(name);
  if (it == j.end() || !it->is_number_integer())
    return 0;
  long long v = it->get<long long>();
  if (v < low || v > high)
    return 0;
  *out = v;
  return -1;
}

// One period's best scores as the server sends them ({"entries": [...], "you": ...});
// an entry that is not what the game can show is left out. own_run and own_rank are the
// player's own best in it (-1 and 0 when none).
int read_table(const std::string &text, WORLD_ROW *rows, int *count, long long *own_run,
               int *own_rank)
{
  json j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("entries") || !j["entries"].is_array())
    return 0;
  *count = 0;
  for (const json &e : j["entries"]) {
    if (*count >= WORLD_ROWS)
      break;
    WORLD_ROW r;
    memset(&r, 0, sizeof r);
    long long run, score, floor, combo;
    if (!e.is_object() || !e.contains("player") || !e["player"].is_string() ||
        !whole_number(e, "run", 0, 999999999999LL, &run) ||
        !whole_number(e, "score", 0, 0x7fffffff, &score) ||
        !whole_number(e, "floor", 0, 0x7fffffff, &floor) ||
        !whole_number(e, "combo", 0, 0x7fffffff, &combo))
      continue;
    std::string name = e["player"].get<std::string>();
    if (name.size() >= sizeof r.name || !valid_display_name(name.c_str()))
      continue;
    memcpy(r.name, name.c_str(), name.size() + 1);
    snprintf(r.run, sizeof r.run, "%lld", run);
    r.score = (int)score;
    r.floor = (int)floor;
    r.combo = (int)combo;
    // "2027-01-03T07:40:00Z": the day is enough for the browser's date column.
    if (e.contains("date") && e["date"].is_string()) {
      std::string date = e["date"].get<std::string>().substr(0, 10);
      if (valid_run_date(date.c_str()))
        memcpy(r.date, date.c_str(), date.size() + 1);
    }
    rows[(*count)++] = r;
  }
  *own_run = -1;
  *own_rank = 0;
  long long run, rank;
  if (j.contains("you") && j["you"].is_object() &&
      whole_number(j["you"], "run", 0, 999999999999LL, &run) &&
      whole_number(j["you"], "rank", 1, 999999999, &rank)) {
    *own_run = run;
    *own_rank = (int)rank;
  }
  return -1;
}

const char *const period_words[WORLD_PERIODS] = { "today", "week", "all" };

// The three best-score tables, and the player's own best run and rank in each.
int fetch_tables(const ONLINE_ACCOUNT *a, WORLD_TABLES *out, long long own_run[WORLD_PERIODS],
                 int own_rank[WORLD_PERIODS], char *error, int error_size,
                 const std::atomic<int> *cancel)
{
  memset(out, 0, sizeof *out);
  SCORE_ACCOUNT s = score_account(a);
  for (int p = 0; p < WORLD_PERIODS; p++) {
    std::string text, reason;
    if (!score_tables(a->server, &s, "score", period_words[p], &text, &reason, cancel))
      return why(reason, from_sentence, error, error_size);
    if (!read_table(text, out->table[p], &out->rows[p], &own_run[p], &own_rank[p])) {
      snprintf(error, (size_t)error_size, "the world tables came back unreadable");
      return CALL_LATER;
    }
  }
  out->present = -1;
  return CALL_DONE;
}

int client_tables(const ONLINE_ACCOUNT *a, WORLD_TABLES *out, char *error, int error_size,
                  const std::atomic<int> *cancel)
{
  long long own_run[WORLD_PERIODS];
  int own_rank[WORLD_PERIODS];
  return fetch_tables(a, out, own_run, own_rank, error, error_size, cancel);
}

int client_submit(const ONLINE_ACCOUNT *a, const char *challenge, const unsigned char *bytes,
                  size_t size, SUBMIT_RESULT *out, char *error, int error_size,
                  const std::atomic<int> *cancel)
{
  SCORE_RESULT r;
  std::string reason;
  int refused = 0;
  if (!score_submit(score_account(a), atoll(challenge), VANTREL_VERSION,
                    std::string((const char *)bytes, size), &r, &reason, &refused, cancel)) {
    out->too_late = reason.find("(too_late)") != std::string::npos ? -1 : 0;
    return why(reason, refused ? 1 : 0, error, error_size);
  }
  memset(out, 0, sizeof *out);
  out->score = r.score;
  read_places_before(r.answer.data(), r.answer.size(), out->before);
  // Where the run placed: each table's own best of this player is this run where it counts.
  WORLD_TABLES t;
  long long own_run[WORLD_PERIODS];
  int own_rank[WORLD_PERIODS];
  char ignored[160];
  if (fetch_tables(a, &t, own_run, own_rank, ignored, sizeof ignored, cancel) == CALL_DONE)
    for (int p = 0; p < WORLD_PERIODS; p++)
      if (own_run[p] == r.run)
        out->rank[p] = own_rank[p];
  return CALL_DONE;
}

int client_daily(const ONLINE_ACCOUNT *a, ONLINE_DAILY *out, char *error, int error_size,
                 const std::atomic<int> *cancel)
{
  memset(out, 0, sizeof *out);
  SCORE_ACCOUNT s = score_account(a);
  std::string text, reason;
  if (!score_daily(a->server, &s, &text, &reason, cancel))
    return why(reason, from_sentence, error, error_size);
  json j = json::parse(text, nullptr, false);
  long long seed, own_run;
  std::string day = j.is_object() && j.contains("day") && j["day"].is_string()
                      ? j["day"].get<std::string>() : "";
  if (day.size() != 10 || !whole_number(j, "seed", 0, 0x7fffffff, &seed) ||
      !read_table(text, out->table, &out->rows, &own_run, &out->own_rank)) {
    snprintf(error, (size_t)error_size, "the daily climb came back unreadable");
    return CALL_LATER;
  }
  snprintf(out->day, sizeof out->day, "%s", day.c_str());
  out->seed = (int)seed;
  if (own_run >= 0)
    snprintf(out->own_run, sizeof out->own_run, "%lld", own_run);
  out->present = -1;
  return CALL_DONE;
}

int client_daily_challenge(const ONLINE_ACCOUNT *a, ONLINE_CHALLENGE *out, char *error,
                           int error_size, const std::atomic<int> *cancel)
{
  SCORE_CHALLENGE c;
  std::string day, reason;
  if (!score_daily_challenge(score_account(a), &c, &day, &reason, cancel))
    return why(reason, from_sentence, error, error_size);
  memset(out, 0, sizeof *out);
  snprintf(out->id, sizeof out->id, "%lld", c.id);
  out->seed = c.seed;
  snprintf(out->day, sizeof out->day, "%.10s", day.c_str());
  return CALL_DONE;
}

int client_fetch(const ONLINE_ACCOUNT *a, const char *run, unsigned char **bytes, size_t *size,
                 FETCH_PROGRESS *progress, char *error, int error_size,
                 const std::atomic<int> *cancel)
{
  std::string replay, reason;
  if (!score_fetch(a->server, atoll(run), &replay, &reason, cancel,
                   progress ? &progress->received : 0, progress ? &progress->total : 0))
    return why(reason, from_sentence, error, error_size);
  if (replay.empty() || replay.size() > ONLINE_REPLAY_MAX_BYTES) {
    snprintf(error, (size_t)error_size, "the replay is not one the game can play");
    return CALL_REFUSED;
  }
  *bytes = (unsigned char *)malloc(replay.size());
  if (!*bytes)
    return CALL_LATER;
  memcpy(*bytes, replay.data(), replay.size());
  *size = replay.size();
  return CALL_DONE;
}

} // namespace

void read_places_before(const char *answer, size_t size, int before[WORLD_PERIODS])
{
  for (int p = 0; p < WORLD_PERIODS; p++)
    before[p] = -1;
  json j = json::parse(answer, answer + size, nullptr, false);
  if (!j.is_object() || !j.contains("previous_ranks") || !j["previous_ranks"].is_object())
    return;
  const json &places = j["previous_ranks"];
  for (int p = 0; p < WORLD_PERIODS; p++) {
    auto it = places.find(period_words[p]);
    long long rank;
    if (it == places.end())
      continue;
    if (it->is_null())
      before[p] = 0;  // no run there yet
    else if (whole_number(places, period_words[p], 1, 999999999, &rank))
      before[p] = (int)rank;
  }
}

int read_online_account(const char *path, ONLINE_ACCOUNT *a)
{
  memset(a, 0, sizeof a[0]);
  SCORE_ACCOUNT s;
  if (!load_score_account(path, &s))
    return 0;
  // The file is the player's: everything in it is checked as if it came from outside.
  ONLINE_ACCOUNT got;
  memset(&got, 0, sizeof got);
  if (s.server.size() >= sizeof got.server || s.name.size() >= sizeof got.name ||
      s.token.size() >= sizeof got.secret || s.id <= 0)
    return 0;
  snprintf(got.server, sizeof got.server, "%s", s.server.c_str());
  snprintf(got.name, sizeof got.name, "%s", s.name.c_str());
  snprintf(got.player, sizeof got.player, "%lld", s.id);
  snprintf(got.secret, sizeof got.secret, "%s", s.token.c_str());
  if (!valid_server_address(got.server) || !valid_display_name(got.name) ||
      !valid_online_secret(got.secret))
    return 0;
  *a = got;
  return -1;
}

int write_online_account(const char *path, const ONLINE_ACCOUNT *a)
{
  if (!valid_server_address(a->server) || !valid_display_name(a->name) ||
      !valid_online_token(a->player) || !valid_online_secret(a->secret))
    return 0;
  std::string reason;
  return save_score_account(path, score_account(a), &reason) ? -1 : 0;
}

int use_network_client(void)
{
  if (!net_start())
    return 0;
  online_calls.register_player = client_register;
  online_calls.challenge = client_challenge;
  online_calls.start = client_start;
  online_calls.submit = client_submit;
  online_calls.tables = client_tables;
  online_calls.fetch = client_fetch;
  online_calls.daily = client_daily;
  online_calls.daily_challenge = client_daily_challenge;
  return -1;
}

void stop_network_client(void)
{
  net_stop();
}
