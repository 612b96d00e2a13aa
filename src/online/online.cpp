// Online play on the game's thread: decides what the worker does next, takes its answers
// between frames and keeps what the screens show (the registration's outcome, the next
// challenge, the line about the last ranked run, the world tables, a world replay's
// download). Nothing here waits for the network.
#include "online/online.h"

#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Turns the game's requests into jobs for one background worker and its answers into state the
// screens can read. The game's calls set flags in online or in the statics below, and online_pump
// takes at most one answer, passes it to take_answer and gives an idle worker the most urgent job.
// A ranked run goes from online_begin_game to online_end_game, which puts it in the outbox as a
// file; it stays there until the server accepts or refuses it. A failed call can go through
// back_off, whose retry_at holds back everything but registrations and downloads. online_start
// must run first, since it clears the state and decides whether online play is configured at all.
ONLINE_STATE online;
ONLINE_CALLS online_calls;

// After a failed call nothing goes out for a while, longer after each failure in a row.
static const double retry_first = 10.0, retry_longest = 300.0;
// Seconds the next back_off will wait. A successful call or a newly kept run sets it back to the
// first value.
static double retry_wait = retry_first;
// The world tables are fetched at start, after every accepted run and this often.
static const double tables_every = 600.0;

static OUTBOX_RUN outbox[ONLINE_OUTBOX_MAX];
static int register_pending = 0;
// -1 while today's daily climb is to be fetched (with the tables, and after a run was sent).
static int daily_due = 0;
static char register_name[32];
static int fetch_pending = 0;
// "Start Game" asked for the challenge's start: the job waits for the worker to be free;
// start_result is the answer once it came (1 started, 2 refused, 3 no answer).
static int start_pending = 0, start_result = 0;
// Where a ranked run is written at the player's fall, before it goes to the outbox.
#define ONLINE_RANKED_PATH ONLINE_FOLDER "/ranked.kvl"

// Seconds on the monotonic clock, so a change of the system's date neither hurries nor delays a
// retry. Only differences between two readings mean anything.
double online_clock(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Needed after each file added or removed, so that entry 0 and the count match the folder again.
static void rescan_outbox(void)
{
  online.outbox_count = scan_outbox(ONLINE_OUTBOX_FOLDER, outbox, ONLINE_OUTBOX_MAX);
}

// Two spellings of one address: the client keeps it without the closing slash.
static int same_server(const char *a, const char *b)
{
  // Only closing slashes are ignored: "host/" equals "host", while a difference in upper and lower
  // case still counts.
  size_t n = strlen(a), m = strlen(b);
  while (n > 0 && a[n - 1] == '/')
    n--;
  while (m > 0 && b[m - 1] == '/')
    m--;
  return n == m && strncmp(a, b, n) == 0;
}

int online_available(void)
{
  return online.configured;
}

void online_start(const char *settings_file)
{
  // Zero in retry_at and tables_at means due now, so the first pumps may call out at once.
  memset(&online, 0, sizeof online);
  if (!read_server_setting(settings_file, online.server, sizeof online.server))
    return;
  if (!use_network_client()) {
    game_log(" *** the network client cannot start: no online play");
    return;
  }
  online.configured = -1;
  game_log("Online play with %s", online.server);
  ONLINE_ACCOUNT a;
  if (read_online_account(ONLINE_ACCOUNT_PATH, &a)) {
    // A token is used only with the server that issued it. The file for another server stays on
    // disk, but registered stays 0.
    if (same_server(a.server, online.server)) {
      online.account = a;
      online.registered = -1;
      game_log(" playing as %s", a.name);
    } else {
      game_log(" the account is for another server: online play is off until it is turned on");
    }
  } else if (access(ONLINE_ACCOUNT_PATH, F_OK) == 0) {
    game_log(" *** %s is damaged: online play is off until it is turned on again",
             ONLINE_ACCOUNT_PATH);
  }
  // The saved tables can be shown before any answer comes. tables_at is still 0, so fresh ones are
  // fetched all the same.
  if (read_world_tables(ONLINE_TABLES_PATH, &online.tables))
    game_log(" world tables of %s", online.tables.fetched);
  else if (access(ONLINE_TABLES_PATH, F_OK) == 0)
    game_log(" *** %s is damaged, fetched again", ONLINE_TABLES_PATH);
  rescan_outbox();
  if (online.outbox_count)
    game_log(" %d run(s) waiting to be sent", online.outbox_count);
  // Started last, when the state it depends on is complete; if it fails, configured goes back to 0
  // and the calls below do nothing.
  if (!start_online_worker()) {
    game_log(" *** no worker for online play");
    online.configured = 0;
  }
}

void online_stop(int max_ms)
{
  if (!online.configured || online.stopped)
    return;
  online.stopped = -1;
  double from = online_clock();
  // The client is shut down only once the worker has ended, because a call still running is using
  // it.
  if (stop_online_worker(max_ms))
    stop_network_client();
  else
    game_log(" online call still running at exit, left behind");
  int took = (int)((online_clock() - from) * 1000);
  game_log(" online stopped after %d ms", took);
  state_line("online stopped ms=%d", took);
}

void online_register(const char *name)
{
  // One registration at a time: a second request is dropped until take_answer has cleared
  // registering.
  if (!online.configured || online.registering)
    return;
  snprintf(register_name, sizeof register_name, "%s", name);
  register_pending = 1;
  online.registering = -1;
  online.register_done = 0;
  online.register_text[0] = 0;
  // Pumped at once, so the job goes out now if the worker is idle; otherwise register_pending
  // keeps it for a later pump.
  online_pump();
}

void online_turn_off(void)
{
  if (!online.configured)
    return;
  game_log(" online play turned off");
  unlink(ONLINE_ACCOUNT_PATH);
  online.registered = 0;
  memset(&online.account, 0, sizeof online.account);
  online.challenge_ready = 0;
  online.daily_challenge_ready = 0;
  // Runs wait for the account that played them; without it nobody can send them.
  for (int i = 0; i < online.outbox_count; i++)
    unlink(outbox[i].path);
  if (online.outbox_count)
    game_log("  %d unsent run(s) removed", online.outbox_count);
  online.outbox_count = 0;
}

int online_begin_start(void)
{
  online.run_state = RUN_NOT_RANKED;
  if (!online.configured || !online.registered || !online.challenge_ready || online.starting)
    return 0;
  online.starting = -1;
  start_pending = 1;
  start_result = 0;
  game_log(" starting challenge %s", online.challenge.id);
  online_pump();
  return -1;
}

int online_start_poll(int *seed, int give_up)
{
  if (!online.starting)
    return 2;
  online_pump();
  if (start_result == 1) {
    online.starting = 0;
    *seed = online.challenge.seed;
    online.ranked_now = -1;
    online.ranked_sent = 0;
    snprintf(online.ranked_id, sizeof online.ranked_id, "%s", online.challenge.id);
    online.challenge_ready = 0;
    game_log(" ranked game, challenge %s", online.ranked_id);
    state_line("online started challenge=%s seed=%d", online.ranked_id, *seed);
    return 1;
  }
  if (start_result >= 2 || give_up) {
    online.starting = 0;
    start_pending = 0;
    int refused = start_result == 2;
    game_log(" ordinary game: %s", refused ? "the server refused the challenge's start"
                                           : "no answer in time");
    state_line("online ordinary challenge=%s reason=%s", online.challenge.id,
               refused ? "refused" : "no-answer");
    return 2;
  }
  return 0;
}

// A ranked run that can no longer be entered stays the player's as an ordinary replay, in
// the replay folder beside the others.
static void keep_as_replay(const char *path, const char *challenge)
{
  unsigned char *bytes;
  size_t size;
  char kept[1200];
  snprintf(kept, sizeof kept, "%s/ranked-%s.kvl", replay_folder, challenge);
  if (read_small_file(path, ONLINE_REPLAY_MAX_BYTES, &bytes, &size)) {
    mkdir(replay_folder, 0700);
    if (replace_file(kept, bytes, size))
      game_log(" run %s kept as %s", challenge, kept);
    else
      game_log(" *** run %s cannot be kept as %s", challenge, kept);
    free(bytes);
  }
  unlink(path);
}

// The ranked run just went into the outbox: it is being sent, and after a game every
// waiting run gets its chance at once.
static void send_outbox_now(void)
{
  online.run_state = RUN_SENDING;
  rescan_outbox();
  online.retry_at = 0;
  retry_wait = retry_first;
  online_pump();
}

void online_player_fell(GAME *g)
{
  if (!online.ranked_now || online.ranked_sent)
    return;
  online.ranked_sent = -1;
  mkdir(ONLINE_FOLDER, 0700);
  unsigned char *bytes = nullptr;
  size_t size;
  if (!save_recorded_game(g, ONLINE_RANKED_PATH, "Dorvik") ||
      !read_small_file(ONLINE_RANKED_PATH, ONLINE_REPLAY_MAX_BYTES, &bytes, &size) ||
      online.outbox_count >= ONLINE_OUTBOX_MAX ||
      !put_outbox_run(ONLINE_OUTBOX_FOLDER, online.ranked_id, bytes, size)) {
    free(bytes);
    unlink(ONLINE_RANKED_PATH);
    // The whole game is saved at its end all the same: it is tried again from there.
    online.ranked_sent = 0;
    game_log(" *** ranked run %s could not be kept at the fall", online.ranked_id);
    return;
  }
  free(bytes);
  unlink(ONLINE_RANKED_PATH);
  game_log(" ranked run %s in the outbox at the fall", online.ranked_id);
  state_line("online outbox challenge=%s at=fall", online.ranked_id);
  send_outbox_now();
}

int online_use_daily_challenge(void)
{
  if (!online.configured || !online.registered || !online.daily.present ||
      !online.daily_challenge_ready || online.starting ||
      strcmp(online.daily_challenge.day, online.daily.day) != 0)
    return 0;
  // It takes the ordinary challenge's place; that one is left to expire on the server.
  online.challenge = online.daily_challenge;
  online.challenge.seed = -1;
  online.challenge_ready = -1;
  online.daily_challenge_ready = 0;
  game_log(" daily climb of %s, challenge %s", online.daily.day, online.challenge.id);
  return -1;
}

int online_daily_ghost(int leader, char *run, int size)
{
  if (!online.daily.present)
    return 0;
  const char *own = online.daily.own_run;
  const char *best = online.daily.rows > 0 ? online.daily.table[0].run : "";
  const char *pick = leader ? (best[0] ? best : own) : (own[0] ? own : best);
  if (!pick[0] || !valid_online_token(pick))
    return 0;
  snprintf(run, (size_t)size, "%s", pick);
  return -1;
}

void online_end_game(int finished, const char *last_game_path)
{
  if (!online.ranked_now)
    return;
  online.ranked_now = 0;
  if (online.ranked_sent) {
    online.ranked_sent = 0;
    return;
  }
  if (!finished) {
    online.run_state = RUN_NOT_RANKED;
    game_log(" ranked game left unfinished: not sent");
    return;
  }
  unsigned char *bytes;
  size_t size;
  if (!read_small_file(last_game_path, ONLINE_REPLAY_MAX_BYTES, &bytes, &size) ||
      online.outbox_count >= ONLINE_OUTBOX_MAX ||
      !put_outbox_run(ONLINE_OUTBOX_FOLDER, online.ranked_id, bytes, size)) {
    if (bytes)
      free(bytes);
    online.run_state = RUN_NOT_KEPT;
    game_log(" *** ranked run %s could not be kept in the outbox", online.ranked_id);
    state_line("online not-kept challenge=%s", online.ranked_id);
    return;
  }
  free(bytes);
  game_log(" ranked run %s in the outbox", online.ranked_id);
  state_line("online outbox challenge=%s", online.ranked_id);
  send_outbox_now();
}

// What the run changed where it is the player's best, as the server's places before it
// show: "Up 3 places today, 1 this week, new on the all-time table". 0 when nothing is
// known to have changed (or the server did not say).
int run_change_text(const int rank[WORLD_PERIODS], const int before[WORLD_PERIODS], char *out,
                    int size)
{
  static const char *const period_text[WORLD_PERIODS] = { "today", "this week", "all time" };
  static const char *const whose[WORLD_PERIODS] = { "today's", "this week's", "all-time" };
  char ups[96] = "", news[64] = "";
  int new_tables = 0, new_at[WORLD_PERIODS];
  for (int p = 0; p < WORLD_PERIODS; p++) {
    if (rank[p] <= 0 || before[p] < 0)
      continue;
    if (before[p] == 0) {
      new_at[new_tables++] = p;
    } else if (before[p] > rank[p]) {
      int up = before[p] - rank[p];
      size_t at = strlen(ups);
      if (at == 0)
        snprintf(ups, sizeof ups, "up %d place%s %s", up, up == 1 ? "" : "s", period_text[p]);
      else
        snprintf(ups + at, sizeof ups - at, ", %d %s", up, period_text[p]);
    }
  }
  // "new on today's table", "new on the all-time table", "new on today's and this week's
  // tables", "new on today's, this week's and all-time tables"
  for (int i = 0; i < new_tables; i++) {
    size_t at = strlen(news);
    snprintf(news + at, sizeof news - at, "%s%s",
             i == 0 ? "" : i == new_tables - 1 ? " and " : ", ", whose[new_at[i]]);
  }
  if (!ups[0] && !news[0])
    return 0;
  if (!news[0])
    snprintf(out, (size_t)size, "%s", ups);
  else
    snprintf(out, (size_t)size, "%s%snew on %s%s %s", ups, ups[0] ? ", " : "",
             new_tables == 1 && new_at[0] == WORLD_ALL_TIME ? "the " : "", news,
             new_tables > 1 ? "tables" : "table");
  out[0] = (char)toupper((unsigned char)out[0]);
  return -1;
}

int online_run_text(char *out, int size)
{
  switch (online.run_state) {
  case RUN_SENDING:
    snprintf(out, (size_t)size, "Sending your run to the world tables...");
    return -1;
  case RUN_RANKED: {
    char part[WORLD_PERIODS][32];
    static const char *const period_text[WORLD_PERIODS] = { "today", "this week", "all time" };
    int n = 0;
    for (int p = 0; p < WORLD_PERIODS; p++)
      if (online.run_ranks[p] > 0)
        snprintf(part[n++], sizeof part[0], "#%d %s", online.run_ranks[p], period_text[p]);
    if (n == 0) {
      snprintf(out, (size_t)size, "Your run is in the world tables");
      return -1;
    }
    snprintf(out, (size_t)size, "World rank: %s%s%s%s%s", part[0], n > 1 ? ", " : "",
             n > 1 ? part[1] : "", n > 2 ? ", " : "", n > 2 ? part[2] : "");
    char change[160];
    if (run_change_text(online.run_ranks, online.run_before, change, sizeof change)) {
      size_t at = strlen(out);
      snprintf(out + at, (size_t)size - at, ". %s", change);
    }
    return -1;
  }
  case RUN_REFUSED:
    snprintf(out, (size_t)size, "Not ranked: %s", online.run_reason);
    return -1;
  case RUN_LATER:
    snprintf(out, (size_t)size, "No connection: your run will be sent later");
    return -1;
  case RUN_NOT_KEPT:
    snprintf(out, (size_t)size, "Your run could not be kept for the world tables");
    return -1;
  default:
    return 0;
  }
}

void online_fetch_run(const char *run)
{
  // The id becomes part of a file path below, so it is checked before any use.
  if (!online.configured || !online.registered || !valid_online_token(run))
    return;
  snprintf(online.fetch_run, sizeof online.fetch_run, "%s", run);
  online.fetch_done = 0;
  online.fetch_text[0] = 0;
  char path[160];
  world_replay_path(run, path, sizeof path);
  // A replay downloaded earlier needs no call. In fetch_done, 0 means no result yet, 1 that the
  // file is there and 2 that it failed.
  if (access(path, F_OK) == 0) {
    online.fetch_done = 1;
    return;
  }
  fetch_pending = 1;
  online.fetching = -1;
  online_pump();
}

// A waiting run is taken by the server until its game's length plus the late allowance
// after its start; it was written at the end of its game, so that is its file's time plus
// the allowance (of the last start the server answered, else the usual 30 s).
static int window_closed(const OUTBOX_RUN *run)
{
  struct stat st;
  if (stat(run->path, &st) != 0)
    return 0;
  double late = online.late_seconds > 0 ? online.late_seconds : ONLINE_DEFAULT_LATE_SECONDS;
  return difftime(time(nullptr), st.st_mtime) > late ? -1 : 0;
}

// A call that could not be made now: nothing goes out for a while.
static void back_off(const ONLINE_JOB *a)
{
  online.retry_at = online_clock() + retry_wait;
  // Failures in a row wait 10, 20, 40, 80, 160 and then 300 seconds, as doubling 160 would pass
  // the longest wait.
  retry_wait = retry_wait * 2 > retry_longest ? retry_longest : retry_wait * 2;
  game_log(" online: %s, tried again later", a->error[0] ? a->error : "no answer");
}

static void fetched_now(char *out, size_t size)
{
  time_t t = time(nullptr);
  struct tm u;
  // UTC, so the stored time does not depend on the machine's time zone.
  gmtime_r(&t, &u);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", u.tm_year + 1900, u.tm_mon + 1,
           u.tm_mday, u.tm_hour, u.tm_min);
  // Year to minute takes exactly 16 characters (4+1+2+1+2+1+2+1+2), and the precision holds the
  // text to that.
  snprintf(out, size, "%.16s", text);
}

static void take_answer(ONLINE_JOB *a)
{
  int done = a->outcome == CALL_DONE;
  if (done)
    retry_wait = retry_first;
  switch (a->kind) {
  case JOB_REGISTER:
    online.registering = 0;
    if (done) {
      snprintf(a->account.server, sizeof a->account.server, "%s", online.server);
      if (!write_online_account(ONLINE_ACCOUNT_PATH, &a->account)) {
        online.register_done = 2;
        snprintf(online.register_text, sizeof online.register_text,
                 "The account could not be saved.");
        game_log(" *** %s cannot be written", ONLINE_ACCOUNT_PATH);
        break;
      }
      online.account = a->account;
      online.registered = -1;
      online.register_done = 1;
      online.retry_at = 0;
      online.tables_at = 0;
      snprintf(online.register_text, sizeof online.register_text, "Playing online as %s.",
               a->account.name);
      game_log(" registered as %s", a->account.name);
      state_line("online registered name=%s", a->account.name);
    } else {
      online.register_done = 2;
      snprintf(online.register_text, sizeof online.register_text, "%s",
               a->outcome == CALL_REFUSED && a->error[0] ? a->error
                                                          : "The server cannot be reached.");
      game_log(" *** registration failed: %s", a->error);
      state_line("online register-failed text=%s", a->error);
    }
    break;
  case JOB_CHALLENGE:
    if (done && valid_online_token(a->got_challenge.id)) {
      online.challenge = a->got_challenge;
      online.challenge.seed = -1;
      online.challenge_ready = -1;
      game_log(" challenge %s ready", online.challenge.id);
      state_line("online challenge id=%s", online.challenge.id);
    } else if (done) {
      snprintf(a->error, sizeof a->error, "a challenge the game cannot use");
      back_off(a);
    } else {
      back_off(a);
    }
    break;
  case JOB_START: {
    int waiting = online.starting && strcmp(a->challenge, online.challenge.id) == 0;
    int started = done && a->got_challenge.seed >= 0;
    if (started && waiting) {
      online.challenge.seed = a->got_challenge.seed;
      online.late_seconds = a->got_challenge.late_seconds;
      start_result = 1;
      break;
    }
    if (waiting)
      start_result = a->outcome == CALL_REFUSED ? 2 : 3;
    // Started too late for its game, or refused: the server will not take a run for it. A
    // start that got no answer leaves the challenge for the next game.
    if (started || a->outcome == CALL_REFUSED) {
      game_log(" challenge %s dropped: %s", a->challenge, started ? "started after its game"
                                                                  : a->error);
      if (strcmp(a->challenge, online.challenge.id) == 0)
        online.challenge_ready = 0;
    } else {
      back_off(a);
    }
    break;
  }
  case JOB_DAILY:
    if (done) {
      if (strcmp(a->daily.day, online.daily.day) != 0)
        online.daily_challenge_ready = 0;  // a new day: yesterday's challenge counts no more
      online.daily = a->daily;
      online.tables_serial++;
      state_line("online daily day=%s seed=%d entries=%d best=%d", online.daily.day,
                 online.daily.seed, online.daily.rows,
                 online.daily.rows ? online.daily.table[0].score : 0);
    } else {
      back_off(a);
    }
    break;
  case JOB_DAILY_CHALLENGE:
    if (done && valid_online_token(a->got_challenge.id) && a->got_challenge.seed >= 0 &&
        strcmp(a->got_challenge.day, online.daily.day) == 0) {
      online.daily_challenge = a->got_challenge;
      online.daily_challenge_ready = -1;
      game_log(" daily challenge %s ready", online.daily_challenge.id);
      state_line("online daily-challenge id=%s seed=%d", online.daily_challenge.id,
                 online.daily_challenge.seed);
    } else if (done) {
      // The day turned meanwhile: today's table (and seed) first.
      daily_due = -1;
    } else {
      back_off(a);
    }
    break;
  case JOB_SUBMIT: {
    int ours = strcmp(a->challenge, online.ranked_id) == 0;
    if (a->outcome == CALL_LATER) {
      back_off(a);
      state_line("online later challenge=%s", a->challenge);
      if (ours && online.run_state == RUN_SENDING)
        online.run_state = RUN_LATER;
      break;
    }
    if (!done && a->submitted.too_late)
      keep_as_replay(a->arg, a->challenge);
    else
      unlink(a->arg);
    if (done) {
      game_log(" run %s sent: score %d, ranks %d %d %d", a->challenge, a->submitted.score,
               a->submitted.rank[0], a->submitted.rank[1], a->submitted.rank[2]);
      state_line("online sent challenge=%s score=%d today=%d week=%d all=%d before=%d,%d,%d",
                 a->challenge, a->submitted.score, a->submitted.rank[0], a->submitted.rank[1],
                 a->submitted.rank[2], a->submitted.before[0], a->submitted.before[1],
                 a->submitted.before[2]);
      online.tables_at = 0;
      daily_due = -1;
      if (ours) {
        online.run_state = RUN_RANKED;
        memcpy(online.run_ranks, a->submitted.rank, sizeof online.run_ranks);
        memcpy(online.run_before, a->submitted.before, sizeof online.run_before);
      }
    } else {
      game_log(" *** run %s refused: %s", a->challenge, a->error);
      state_line("online refused challenge=%s text=%s", a->challenge, a->error);
      if (ours) {
        online.run_state = RUN_REFUSED;
        snprintf(online.run_reason, sizeof online.run_reason, "%s", a->error);
      }
    }
    rescan_outbox();
    break;
  }
  case JOB_TABLES:
    if (done) {
      online.tables = a->tables;
      online.tables.present = -1;
      fetched_now(online.tables.fetched, sizeof online.tables.fetched);
      online.tables_serial++;
      online.tables_at = online_clock() + tables_every;
      state_line("online tables fetched=%s", online.tables.fetched);
      if (!write_world_tables(ONLINE_TABLES_PATH, &online.tables))
        game_log(" *** %s cannot be written", ONLINE_TABLES_PATH);
    } else {
      back_off(a);
      online.tables_at = online.retry_at;
    }
    break;
  case JOB_FETCH: {
    online.fetching = 0;
    // The worker kept the replay at its path before it answered.
    if (done && a->size > 0 && a->size <= ONLINE_REPLAY_MAX_BYTES) {
      online.fetch_done = 1;
    } else {
      online.fetch_done = 2;
      snprintf(online.fetch_text, sizeof online.fetch_text, "%s",
               a->error[0] ? a->error : "The replay could not be downloaded.");
    }
    state_line("online download run=%s result=%s", a->arg, online.fetch_done == 1 ? "ok" : "failed");
    free(a->bytes);
    a->bytes = nullptr;
    break;
  }
  default:
    break;
  }
}

void online_pump(void)
{
  if (!online.configured)
    return;
  ONLINE_JOB answer;
  if (take_online_answer(&answer))
    take_answer(&answer);
  if (!online_worker_idle())
    return;
  ONLINE_JOB job;
  memset(&job, 0, sizeof job);
  job.account = online.account;
  double now = online_clock();
  if (register_pending) {
    register_pending = 0;
    job.kind = JOB_REGISTER;
    snprintf(job.account.server, sizeof job.account.server, "%s", online.server);
    snprintf(job.account.name, sizeof job.account.name, "%s", register_name);
  } else if (!online.registered) {
    return;
  } else if (start_pending) {
    // The player waits at "Start Game": this goes before anything else.
    start_pending = 0;
    job.kind = JOB_START;
    snprintf(job.challenge, sizeof job.challenge, "%s", online.challenge.id);
  } else if (online.starting) {
    return;  // nothing else until the start has answered
  } else if (fetch_pending) {
    // The player waits for this one: it goes even while other calls back off.
    fetch_pending = 0;
    job.kind = JOB_FETCH;
    snprintf(job.arg, sizeof job.arg, "%s", online.fetch_run);
  } else if (now < online.retry_at) {
    return;
  } else if (online.outbox_count > 0 && window_closed(&outbox[0])) {
    // Its live window is over: the server would refuse it, so it is not sent.
    game_log(" run %s not sent: its time for the world tables is over", outbox[0].challenge);
    state_line("online expired challenge=%s", outbox[0].challenge);
    keep_as_replay(outbox[0].path, outbox[0].challenge);
    int ours = strcmp(outbox[0].challenge, online.ranked_id) == 0;
    if (ours && (online.run_state == RUN_SENDING || online.run_state == RUN_LATER)) {
      online.run_state = RUN_REFUSED;
      snprintf(online.run_reason, sizeof online.run_reason,
               "it could not be sent in time; kept as a replay");
    }
    rescan_outbox();
    return;
  } else if (online.outbox_count > 0) {
    job.kind = JOB_SUBMIT;
    snprintf(job.arg, sizeof job.arg, "%s", outbox[0].path);
    snprintf(job.challenge, sizeof job.challenge, "%s", outbox[0].challenge);
  } else if (!online.challenge_ready) {
    job.kind = JOB_CHALLENGE;
  } else if (now >= online.tables_at) {
    job.kind = JOB_TABLES;
    online.tables_at = now + tables_every;
    daily_due = -1;
  } else if (daily_due && online_calls.daily) {
    // Today's daily climb comes with every fetch of the tables.
    job.kind = JOB_DAILY;
    daily_due = 0;
  } else if (online.daily.present && !online.daily_challenge_ready &&
             online_calls.daily_challenge) {
    job.kind = JOB_DAILY_CHALLENGE;
  } else {
    return;
  }
  give_online_job(&job);
}

