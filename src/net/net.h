// The network client of the game and its tools: one HTTP client (libcurl, with the
// system's CA store and proxy settings) and the score server's protocol on top of it.
//
// Threads: call net_start once on the main thread before anything else of this module,
// and net_stop at exit. Every other function may run on any thread (the game calls them
// from one background worker): each call uses its own connection and keeps no state
// between calls. Nothing here ever waits longer than its timeout; every call also takes an
// optional cancel flag, and returns within about a tenth of a second of it turning non-zero
// (for a program that is closing while a request hangs on a slow network).
//
// The protocol (JSON over HTTP/1.1; Authorization: Bearer TOKEN where noted):
//   POST   /api/players            {"name"}        -> 201 {"id","name","token"}
//   GET    /api/players/me         (token)         -> {"id","name"}
//   PUT    /api/players/me         (token) {"name"} -> {"id","name"}
//   DELETE /api/players/me         (token)         -> {"deleted"}
//   POST   /api/challenges         (token)         -> 201 {"id","kind","issued","expires"}
//   POST   /api/challenges/ID/start (token)        -> {"id","kind","seed","opened",
//                                                      "early_seconds","late_seconds"}
//          once per challenge, as its game starts: the seed is shown only then, and the run
//          must arrive within the game's length (less early, plus late seconds) after it
//   POST   /api/runs?challenge=ID&version=V (token) body: the .kvl bytes
//                                                  -> 201 {"run","score","floor","combo","passes"}
//   GET    /api/tables?board=score|floor|combo&period=all|week|today [token: adds "you"]
//   GET    /api/runs/ID, /api/runs/ID/replay       -> the run; its .kvl bytes
//   GET    /api/daily [token: adds "you"]          -> {"day","seed","entries"}: today's
//                                                     daily climb and its table
//   POST   /api/daily/challenges   (token)         -> 201 {"id","seed","day","issued","expires"}
// Calls that send or receive a token refuse a server address valid_server_address refuses,
// and a request to this computer never goes through a proxy.
// A refusal is a 4xx or 5xx with {"error": code, "message": text}; 429 and 503 carry
// Retry-After.
#pragma once
#include <stddef.h>

#include <atomic>
#include <string>

// ---- HTTP (net_http.cpp) ----
struct NET_ANSWER {
  long status;               // HTTP status, 0 when no answer came
  std::string body;
  std::string content_type;
  int retry_after;           // seconds from Retry-After, 0 when absent
  std::string error;         // why there was no answer (status 0)
};

// -1, or 0 when libcurl cannot start.
int net_start(void);
void net_stop(void);
// One request. token may be null (no Authorization); body may be null for none. The answer
// is cut off (status 0, error set) beyond max_answer bytes. A timeout below 0 is minus
// milliseconds for the whole call. -1 when an answer came.
// received and total (when not null) follow the answer's body as it arrives: its bytes so
// far and its Content-Length (0 while unknown), for a progress line on another thread.
int net_request(const char *method, const std::string &url, const char *token,
                const char *content_type, const void *body, size_t size, long timeout_seconds,
                size_t max_answer, NET_ANSWER *out, const std::atomic<int> *cancel = 0,
                volatile long *received = 0, volatile long *total = 0);

// -1 for a server address that may carry a player's token: "https://" and a host, or
// "http://" to this computer only (127.0.0.1, [::1], localhost), printable ASCII without
// blanks or a user part, at most 255 bytes. Plain HTTP elsewhere would carry the secret in
// the clear. The game and vantrel-replay both go by it.
int valid_server_address(const char *url);
// The text with every byte outside printable ASCII shown as '?': words from a server reach
// a terminal or the screen only this way (no control sequences, no carriage returns).
std::string printable_text(const std::string &text);

// ---- The score server's protocol (score_client.cpp) ----
struct SCORE_ACCOUNT {
  std::string server;  // base URL, e.g. "https://scores.example.org"
  long long id;
  std::string name;
  std::string token;   // "ID.SECRET": the secret never leaves this record but to the server
  long long challenge; // the last challenge asked for, 0 when none
  int challenge_seed;
};

struct SCORE_CHALLENGE {
  long long id;
  int seed;  // -1 until the challenge is started
  long long issued_ms;
  long long expires_ms;
  long long opened_ms;  // the server's time of the start, 0 before
  double late_seconds;  // how long after its game's length a run may arrive
};

struct SCORE_RESULT {
  long long run;
  int score, floor, combo, passes;
  int duplicate;  // -1 when the same replay had been entered before
  std::string answer;  // the server's whole answer, for fields a caller reads beyond these
};

// Every call below returns -1 on success; otherwise 0 with *error set to a sentence for
// the player (the server's message when it refused).
int score_register(const std::string &server, const std::string &name, SCORE_ACCOUNT *account,
                   std::string *error, const std::atomic<int> *cancel = 0);
// Takes a challenge without its seed (while the menus show).
int score_challenge(const SCORE_ACCOUNT &account, SCORE_CHALLENGE *out, std::string *error,
                    const std::atomic<int> *cancel = 0);
// Starts the challenge's game: its seed and the server's time of the start into *out. A
// challenge starts once. timeout_ms bounds the whole call (0: the usual 30 s).
int score_start(const SCORE_ACCOUNT &account, long long challenge, SCORE_CHALLENGE *out,
                std::string *error, long timeout_ms = 0, const std::atomic<int> *cancel = 0);
// A refusal by the server (a 4xx answer) sets *refused to -1, so the caller can tell a run
// that will never be accepted from one to send again later; refused may be null.
int score_submit(const SCORE_ACCOUNT &account, long long challenge, const std::string &version,
                 const std::string &replay, SCORE_RESULT *out, std::string *error,
                 int *refused = 0, const std::atomic<int> *cancel = 0);
// The table's JSON as the server sends it (see the protocol above).
int score_tables(const std::string &server, const SCORE_ACCOUNT *account,
                 const std::string &board, const std::string &period, std::string *json,
                 std::string *error, const std::atomic<int> *cancel = 0);
// Today's daily climb as the server sends it: its day, seed and table (and the player's
// own entry with an account).
int score_daily(const std::string &server, const SCORE_ACCOUNT *account, std::string *json,
                std::string *error, const std::atomic<int> *cancel = 0);
// A ranked challenge on today's daily seed; *day is the day it counts for.
int score_daily_challenge(const SCORE_ACCOUNT &account, SCORE_CHALLENGE *out, std::string *day,
                          std::string *error, const std::atomic<int> *cancel = 0);
int score_fetch(const std::string &server, long long run, std::string *replay,
                std::string *error, const std::atomic<int> *cancel = 0,
                volatile long *received = 0, volatile long *total = 0);

// The account file: JSON, mode 0600, replaced by write-and-rename. load returns 0 when the
// file is missing or damaged.
int load_score_account(const std::string &path, SCORE_ACCOUNT *account);
int save_score_account(const std::string &path, const SCORE_ACCOUNT &account,
                       std::string *error);
// -1 when save_score_account could write path now: nothing but a regular file stands
// there, and a new file can be made in its folder. Asked before registering, as the token
// exists only in the server's answer.
int account_file_writable(const std::string &path, std::string *error);
