// Online play: the player's account on a score server, ranked games from the server's
// challenges, the outbox of finished ranked runs, the world tables and world replays kept
// on disk, and the one background worker that does every network call. Nothing here draws
// or waits on the game's thread: the screens hand requests in and read finished state.
#pragma once
#include <stddef.h>

#include <atomic>

#include "net/net.h"  // valid_server_address, the check the tool makes too

// Everything online lives in this folder of the user's folder (the working directory).
#define ONLINE_FOLDER "online"
// The account is the network client's file, shared with vantrel-replay.
#define ONLINE_ACCOUNT_PATH "score-account.json"
#define ONLINE_OUTBOX_FOLDER "online/outbox"
#define ONLINE_TABLES_PATH "online/tables.txt"
#define ONLINE_WORLD_FOLDER "online/world"

// Largest files read back: an account or a tables cache needs a few KiB, a replay of a
// very long game a few hundred.
enum { ONLINE_ACCOUNT_MAX_BYTES = 4096, ONLINE_TABLES_MAX_BYTES = 65536 };
enum { ONLINE_REPLAY_MAX_BYTES = 1 << 20 };
// The longest run a server keeps, in passes: a day of play. A world replay asking for more
// is refused before it is played.
enum { ONLINE_REPLAY_MAX_PASSES = 24 * 3600 * 50 };
// Runs kept waiting at most; a further finished run is still kept by dropping none, but no
// more are written (the log says so).
enum { ONLINE_OUTBOX_MAX = 200 };

// ---- Texts that come from outside ----
// -1 for a display name the server takes: 3-16 characters of letters, digits, space,
// '_', '.', '-'.
int valid_display_name(const char *name);
// -1 for an id kept in a file name or a line: 1-63 of letters, digits, '_', '-'.
int valid_online_token(const char *token);
// -1 for a player's secret as the server gives it: 1-127 of letters, digits, '.', '_', '-'.
int valid_online_secret(const char *secret);

// The score server set in "vantrel.ini" ([online] server) into out (size bytes): -1 when
// one is set and online play may use it; 0 when none is set (nothing online is shown) or
// the value is refused (logged).
int read_server_setting(const char *path, char *out, int size);

// ---- Account and the network client (online_client.cpp) ----
struct ONLINE_ACCOUNT {
  char server[256];  // the address it was registered at
  char name[32];     // display name
  char player[64];   // the server's id of the player
  char secret[128];  // the player's secret; never logged
};
// Reads the network client's account file; -1 when it is whole and every field valid, else
// 0 (the record is cleared).
int read_online_account(const char *path, ONLINE_ACCOUNT *a);
// Replaces the account file through the client (write-and-rename, mode 0600). -1 or 0.
int write_online_account(const char *path, const ONLINE_ACCOUNT *a);
// Makes online_calls the network client's (start-up, once). -1, or 0 when it cannot start.
int use_network_client(void);
// Releases the client at exit, once no call is running any more.
void stop_network_client(void);

// ---- Outbox (online_files.cpp) ----
// A finished ranked run waits as outbox/<challenge>.kvl, the replay's bytes unchanged.
struct OUTBOX_RUN {
  char challenge[64];
  char path[128];
};
// The runs waiting in folder, oldest first (by file time, then name), at most max. Leftover
// ".tmp" files of an interrupted write are removed; files that are not a valid replay under
// a valid name are removed with a line in the log. Returns the count.
int scan_outbox(const char *folder, OUTBOX_RUN *runs, int max);
// Writes the replay bytes as the run of this challenge (write-and-rename); bytes that are
// no whole replay are refused. -1 or 0. A file read whole by one scan, or written here, is
// not read again by later scans while it stays as it was; a scan looks at a bounded number
// of the folder's entries.
int put_outbox_run(const char *folder, const char *challenge, const void *bytes, size_t size);
// Reads a whole file of at most max bytes into *out (malloc'd, caller frees). -1 or 0.
int read_small_file(const char *path, size_t max, unsigned char **out, size_t *size);

// ---- World tables (online_files.cpp) ----
enum { WORLD_TODAY = 0, WORLD_WEEK = 1, WORLD_ALL_TIME = 2, WORLD_PERIODS = 3 };
enum { WORLD_ROWS = 10 };
struct WORLD_ROW {
  char name[32];
  int score, floor, combo;
  char run[64];  // the server's id of the run, for its replay
  char date[11]; // "YYYY-MM-DD" UTC the run was entered, or empty when not known
};
// True for a date of the form "YYYY-MM-DD" (digits in their places).
bool valid_run_date(const char *text);
struct WORLD_TABLES {
  int present;          // -1 once fetched (now or from the cache)
  char fetched[24];     // "YYYY-MM-DD HH:MM" UTC of the fetch
  int rows[WORLD_PERIODS];
  WORLD_ROW table[WORLD_PERIODS][WORLD_ROWS];  // best scores, row 0 the best
};
extern const char *const world_period_names[WORLD_PERIODS];  // "today", "week", "all"
// The tables cache: a header line, the fetch date, one line per row. Parsing checks every
// field and refuses the whole file on any fault (-1 when taken, else 0 and t cleared).
int parse_world_tables(const char *bytes, size_t size, WORLD_TABLES *t);
int read_world_tables(const char *path, WORLD_TABLES *t);
int write_world_tables(const char *path, const WORLD_TABLES *t);
// The distinct runs of the three tables (all time first), at most max; returns the count.
int world_runs(const WORLD_TABLES *t, const WORLD_ROW **out, int max);
// The cached replay of a run: ONLINE_WORLD_FOLDER "/<run>.kvl".
void world_replay_path(const char *run, char *out, int size);

// ---- The daily climb ----
// Today's daily climb as the server announced it: the same seed for every player, and the
// day's table of each player's best attempt.
struct ONLINE_DAILY {
  int present;        // -1 once the server answered
  char day[16];       // "YYYY-MM-DD", UTC
  int seed;           // 0 .. 2^31 - 1
  int rows;
  WORLD_ROW table[WORLD_ROWS];  // best first
  char own_run[64];   // the player's best attempt today ("" for none) and its place
  int own_rank;
};

// ---- What the worker asks of the server ----
// How one call ended: done, refused by the server for good (reason given), or to be tried
// again later (no connection, the server busy or failing).
enum { CALL_DONE = 0, CALL_REFUSED = 1, CALL_LATER = 2 };
// A challenge is taken without its seed while the menus show; the seed comes when its game
// starts (JOB_START).
struct ONLINE_CHALLENGE {
  char id[64];
  int seed;             // -1 until started, then 0-2147483647
  double late_seconds;  // after its game's length, how long the server takes the run
  char day[16];         // the daily climb's day it counts for ("" for an ordinary one)
};
struct SUBMIT_RESULT {
  int rank[WORLD_PERIODS];  // 1-based world rank by score, 0 where it did not place
  // The player's place on each table before the run: 1-based, 0 when the player had no run
  // there, -1 when the server did not say (an older server, or a value the game refuses).
  int before[WORLD_PERIODS];
  int score;                // what the server verified
  int too_late;             // -1 when refused for arriving after its live window
};
// The places before the run from a run's answer ({"previous_ranks": {"today": 4, "week":
// null, "all": 9}}) into before, each as SUBMIT_RESULT keeps it.
void read_places_before(const char *answer, size_t size, int before[WORLD_PERIODS]);
// How long the game waits at "Start Game" for its challenge to start before it plays an
// ordinary game instead.
enum { ONLINE_START_WAIT_MS = 500 };
// After its game's length, how long a ranked run is taken when the server did not say.
#define ONLINE_DEFAULT_LATE_SECONDS 30.0
// Byte counts of a download, updated by the call as it goes (read from another thread).
struct FETCH_PROGRESS {
  volatile long received;
  volatile long total;  // 0 while unknown
};
// The network calls, all run on the worker thread and free to block (bounded by their own
// timeouts). error gets a short reason for CALL_REFUSED and CALL_LATER. cancel is raised when
// the game is leaving: a call should give up soon after.
struct ONLINE_CALLS {
  int (*register_player)(const char *server, const char *name, ONLINE_ACCOUNT *out,
                         char *error, int error_size, const std::atomic<int> *cancel);
  int (*challenge)(const ONLINE_ACCOUNT *a, ONLINE_CHALLENGE *out, char *error,
                   int error_size, const std::atomic<int> *cancel);
  // Starts the challenge's game: its seed into out. Gives up within ONLINE_START_WAIT_MS.
  int (*start)(const ONLINE_ACCOUNT *a, const char *challenge, ONLINE_CHALLENGE *out,
               char *error, int error_size, const std::atomic<int> *cancel);
  int (*submit)(const ONLINE_ACCOUNT *a, const char *challenge, const unsigned char *bytes,
                size_t size, SUBMIT_RESULT *out, char *error, int error_size,
                const std::atomic<int> *cancel);
  int (*tables)(const ONLINE_ACCOUNT *a, WORLD_TABLES *out, char *error, int error_size,
                const std::atomic<int> *cancel);
  int (*fetch)(const ONLINE_ACCOUNT *a, const char *run, unsigned char **bytes, size_t *size,
               FETCH_PROGRESS *progress, char *error, int error_size, const std::atomic<int> *cancel);
  int (*daily)(const ONLINE_ACCOUNT *a, ONLINE_DAILY *out, char *error, int error_size,
               const std::atomic<int> *cancel);
  int (*daily_challenge)(const ONLINE_ACCOUNT *a, ONLINE_CHALLENGE *out, char *error,
                         int error_size, const std::atomic<int> *cancel);
};
// The calls the game uses: the network client's. Tests put their own in before online_start.
extern ONLINE_CALLS online_calls;

// ---- The background worker (online_worker.cpp) ----
// One thread; one job at a time. The game's thread hands a job over only while the worker
// is idle and takes the finished answer back between frames; neither waits on the other
// beyond a short lock.
enum { JOB_NONE, JOB_REGISTER, JOB_CHALLENGE, JOB_SUBMIT, JOB_TABLES, JOB_FETCH, JOB_START,
       JOB_DAILY, JOB_DAILY_CHALLENGE };
struct ONLINE_JOB {
  int kind;
  ONLINE_ACCOUNT account;  // for JOB_REGISTER: server and name
  char arg[128];           // JOB_SUBMIT: outbox path; JOB_FETCH: run id
  char challenge[64];      // JOB_SUBMIT, JOB_START
  // The answer.
  int outcome;  // CALL_DONE, CALL_REFUSED, CALL_LATER
  char error[160];
  ONLINE_CHALLENGE got_challenge;
  SUBMIT_RESULT submitted;
  WORLD_TABLES tables;
  ONLINE_DAILY daily;
  // JOB_FETCH: the replay while the worker holds it (malloc'd); the answer has none, the
  // worker having kept the replay at world_replay_path, and size its length.
  unsigned char *bytes;
  size_t size;
};
// Starts the thread (once). -1, or 0 when it cannot.
int start_online_worker(void);
// -1 when the worker is free for a job.
int online_worker_idle(void);
// Hands a job over when the worker is idle: -1, or 0 when it is busy.
int give_online_job(const ONLINE_JOB *job);
// Takes the finished job into *out: -1, or 0 when none is finished.
int take_online_answer(ONLINE_JOB *out);
// Progress of the running download.
void online_fetch_progress(long *received, long *total);
// A downloaded world replay, checked on the worker's thread before it is kept: CALL_DONE
// when it is a replay of at most ONLINE_REPLAY_MAX_PASSES that plays to its result, else
// CALL_REFUSED with a sentence in error.
int check_world_replay(const unsigned char *bytes, size_t size, char *error, int error_size);
// Asks the running call to give up and waits for the thread at most max_ms. A thread still
// in a call afterwards is left to end with the process. -1 when it ended in time.
int stop_online_worker(int max_ms);

// ---- Online play on the game's thread (online.cpp) ----
// What the after-game menu says about the run just played.
enum {
  RUN_NOT_RANKED = 0,  // not a ranked game (nothing is shown)
  RUN_SENDING,
  RUN_RANKED,          // world ranks in run_ranks
  RUN_REFUSED,         // the server's reason in run_reason
  RUN_LATER,           // kept in the outbox
  RUN_NOT_KEPT         // the outbox could not be written
};
struct ONLINE_STATE {
  int configured;    // -1 when vantrel.ini names a server
  char server[256];
  int registered;    // -1 with an account for that server
  ONLINE_ACCOUNT account;
  // Turning online play on: the registration in flight and its outcome for the message box.
  int registering;   // -1 while the worker registers
  int register_done; // 1 registered, 2 failed (register_text says why); 0 none pending
  char register_text[160];
  // The next ranked game.
  int challenge_ready;
  ONLINE_CHALLENGE challenge;
  // "Start Game" waiting for the challenge to start: -1 from online_begin_start until
  // online_start_poll has answered.
  int starting;
  // The ranked game being played or last played.
  int ranked_now;        // -1 from online_start_poll starting a challenge until the game ends
  int ranked_sent;       // -1 once the run went to the outbox at the player's fall
  double late_seconds;   // of the last started challenge
  char ranked_id[64];
  int run_state;
  int run_ranks[WORLD_PERIODS];
  int run_before[WORLD_PERIODS];  // the player's places before the run, as SUBMIT_RESULT has
  char run_reason[160];
  // The world tables (cache or fresh).
  WORLD_TABLES tables;
  int tables_serial;     // counts every change, for the screens (the daily's too)
  // Today's daily climb, fetched with the tables, and a challenge on it for the next attempt.
  ONLINE_DAILY daily;
  int daily_challenge_ready;
  ONLINE_CHALLENGE daily_challenge;
  // A world replay being downloaded: run id; fetch_done 1 ready at fetch_path, 2 failed.
  char fetch_run[64];
  int fetching;
  int fetch_done;
  char fetch_text[160];
  // Outbox state.
  int outbox_count;
  int sending;           // -1 while a run from the outbox is with the worker
  double retry_at;       // monotonic seconds before which nothing goes out again after a failure
  double tables_at;      // when the tables are next due
  int stopped;           // -1 once online_stop ran
};
extern ONLINE_STATE online;

// Start-up: reads [online] server from the settings file; with one set, reads the account,
// the cached tables and the outbox and starts the worker. Nothing at all without one.
void online_start(const char *settings_file);
// Between frames: takes the worker's finished answer and gives it the next job (register,
// a download the player waits for, the outbox, a challenge, the tables, in that order).
void online_pump(void);
// Leaving: at most max_ms for a call in flight.
enum { ONLINE_EXIT_WAIT_MS = 500 };
void online_stop(int max_ms);
// -1 when online play is shown at all (a server is set).
int online_available(void);
// Turning it on: registers name in the background; online.register_done tells the outcome.
void online_register(const char *name);
// Turning it off: forgets the account (the file is removed), the challenge and the outbox.
void online_turn_off(void);
// At "Start Game": -1 when a challenge is ready and its start is asked for (then call
// online_start_poll every frame until it answers), 0 when the game is an ordinary one.
int online_begin_start(void);
// 0 while the start is awaited; 1 when the challenge started (the game is ranked on *seed);
// 2 when the game is an ordinary one: the server refused, or give_up (the wait is over)
// came first. A challenge whose start got no answer is kept for the next game.
int online_start_poll(int *seed, int give_up);
// The player of a ranked game has fallen out: the run goes to the outbox and out at once,
// before the initials, while its live window is open.
struct GAME;
void online_player_fell(GAME *g);
// At "Daily Climb": makes the challenge on today's daily seed kept by the worker the one
// online_begin_start starts (the game is then a ranked attempt at the daily climb). -1 when
// there is one, else 0.
int online_use_daily_challenge(void);
// The run of today's daily to race as the ghost (the player's best attempt today, or with
// leader the day's best; the other when that one is missing) into run; 0 when there is none.
int online_daily_ghost(int leader, char *run, int size);
// After a finished live game (saved to last_game_path): a ranked one goes to the outbox and
// is sent at once, unless it went at the fall; run_state follows it. A quit or unfinished
// game only ends the ranking.
void online_end_game(int finished, const char *last_game_path);
// The line the after-game menu shows for the run (into out), or 0 when there is none.
int online_run_text(char *out, int size);
// What a run changed on the tables where it is the player's best (rank as SUBMIT_RESULT has
// it), from the places before it: "Up 3 places today, new on this week's table". 0 when
// nothing is known to have changed.
int run_change_text(const int rank[WORLD_PERIODS], const int before[WORLD_PERIODS], char *out,
                    int size);
// The player chose a world run in the browser: downloads it unless it is cached.
void online_fetch_run(const char *run);
// Seconds on a clock that never goes back.
double online_clock(void);
