// vantrel-replay's score server commands, on the game's network client (src/net). The
// player's token is kept in the account file in the user's data folder (mode 0600).
#include "online_commands.h"

#include "base/base.h"
#include "net/net.h"

#include <nlohmann/json.hpp>

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// Carries out the tool's commands that talk to a score server. run_online_command picks a handler
// by name, fills one Options from the arguments and runs the handler between net_start and
// net_stop. Handlers that act as the player go through load_account, which insists on a kept
// account, while the reading ones go through server_to_read and can do without. Answers in JSON
// are checked whole before a line of them is printed. A handler returns 0 on success, 2 when it
// cannot begin with what it was given, and 1 when the exchange with the server, or keeping its
// result, failed.
const char online_usage[] =
  "\n"
  "Score server commands (options: --server URL, else the account's server or\n"
  "$VANTREL_SERVER; --account FILE, else score-account.json in the user's data folder):\n"
  "  register NAME [--force]\n"
  "                         register a player (3-16 letters, digits, space, _ . -) and keep\n"
  "                         its token in the account file; an account already there is\n"
  "                         replaced only with --force (its token is then lost)\n"
  "  challenge              take a ranked game and start it at once: prints its id, the\n"
  "                         seed to play and how long the server waits for the run (the\n"
  "                         game's length, give or take a few seconds: a ranked run is\n"
  "                         sent as it is played, not planned afterwards)\n"
  "  submit FILE [--challenge ID]\n"
  "                         send the replay of the game played for the challenge (default:\n"
  "                         the last one asked for); the server plays it again to enter it\n"
  "  tables [--board score|floor|combo] [--period all|week|today]\n"
  "                         print a world table (and your best, when registered there)\n"
  "  fetch RUN [--out FILE] download a run's replay (default run-RUN.kvl)\n"
  "  daily                  print today's daily climb: its seed and each player's best\n"
  "                         attempt today (and yours, when registered there)\n";

namespace {

// An empty string means the option was not given, and the handler decides what that implies; board
// and period start at their defaults instead. positional keeps only the last plain argument, so a
// handler must look at positionals before it relies on it.
struct Options {
  std::string server, account_path, challenge, board = "score", period = "all", out;
  std::string positional;
  int positionals = 0;
  bool force = false;
};

// Hands the code back so that a handler can report and return in one statement.
int fail(int code, const std::string &message)
{
  fprintf(stderr, "vantrel-replay: %s\n", message.c_str());
  return code;
}

// choose_folders sets user_folder as a side effect, so it has to succeed before that is read. When
// it fails, the account file is looked for in the current folder.
std::string default_account_path()
{
  char program[PATH_MAX];
  read_program_path(program, sizeof program);
  if (!choose_folders(program, getenv("XDG_DATA_HOME"), getenv("XDG_CONFIG_HOME"),
                      getenv("HOME")))
    return "score-account.json";
  // An installed tool keeps the account in the data folder, made private when it is new.
  std::string folder = user_folder;
  // mkdir makes one level at a time, so every prefix that ends before a slash is made in turn:
  // "/home/a/data/" gives "/home", "/home/a" and "/home/a/data". Starting at 1 skips the empty
  // name before the leading slash. Results are ignored because most levels exist already and keep
  // their mode; a real failure shows when the account file is used.
  for (size_t at = 1; at < folder.size(); at++)
    if (folder[at] == '/')
      mkdir(folder.substr(0, at).c_str(), 0700);
  // There is no separator added here: user_folder has to end in a slash, which the loop above
  // needs too for making the last level.
  return folder + "score-account.json";
}

// Returns false with *error set at the first bad argument. An option given twice keeps its last
// value, and the argument after a value option is taken as it stands, even when it begins with
// dashes.
bool parse_options(int argc, char **argv, Options *o, std::string *error)
{
  for (int i = 0; i < argc; i++) {
    const char *a = argv[i];
    // Null at the last argument, which is how a value option without its value is noticed below.
    const char *v = i + 1 < argc ? argv[i + 1] : 0;
    std::string *target = 0;
    if (!strcmp(a, "--server"))
      target = &o->server;
    else if (!strcmp(a, "--account"))
      target = &o->account_path;
    else if (!strcmp(a, "--challenge"))
      target = &o->challenge;
    else if (!strcmp(a, "--board"))
      target = &o->board;
    else if (!strcmp(a, "--period"))
      target = &o->period;
    else if (!strcmp(a, "--out"))
      target = &o->out;
    if (!strcmp(a, "--force")) {
      o->force = true;
      continue;
    }
    if (target) {
      if (!v) {
        *error = std::string("missing value for ") + a;
        return false;
      }
      *target = v;
      i++;
    } else if (a[0] == '-' && a[1] == '-') {
      *error = std::string("unknown option ") + a;
      return false;
    } else {
      // Extra arguments are counted rather than refused here, since each command allows a
      // different number. Only a double dash marks an option, so "-x" lands here as well.
      o->positional = a;
      o->positionals++;
    }
  }
  // Worked out only when no path was given, because finding the default can create folders.
  if (o->account_path.empty())
    o->account_path = default_account_path();
  return true;
}

// Gives 0 for anything that is not plain digits, and callers take 0 as "not a valid id". "007"
// gives 7, while "-5", "+5" and "" give 0. At most 15 digits are let through, so atoll cannot
// overflow.
long long whole_number(const std::string &text)
{
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return atoll(text.c_str());
}

// A replay to send: a regular file only (a pipe would never end), and no larger than any
// replay the server accepts, which would refuse the upload anyway.
static bool read_file(const std::string &path, std::string *bytes, std::string *error)
{
  size_t size = 0;
  unsigned char *data = read_regular_file(path.c_str(), 8 * 1024 * 1024, &size);
  if (!data) {
    *error = path + ": " + (errno == EFBIG ? "too large for a replay" : read_problem_text(errno));
    return false;
  }
  // Copied by length, not as a C string, because a replay is binary and may hold NUL bytes. The
  // buffer belongs to this function and is freed once copied.
  bytes->assign((const char *)data, size);
  free(data);
  return true;
}

int command_register(const Options &o)
{
  if (o.positionals != 1)
    return fail(2, "register takes the player's name");
  // The environment is asked only when --server is absent; with neither, server stays empty and
  // the next test refuses.
  std::string server = o.server.empty() && getenv("VANTREL_SERVER") ? getenv("VANTREL_SERVER")
                                                                     : o.server;
  if (server.empty())
    return fail(2, "register needs --server URL (or $VANTREL_SERVER)");
  SCORE_ACCOUNT account;
  std::string error;
  // The token exists only in the server's answer: make sure first that it can be kept, and
  // never write it over another account's without being told to.
  SCORE_ACCOUNT old;
  if (load_score_account(o.account_path, &old) && !o.force)
    return fail(2, o.account_path + " holds the account of " + printable_text(old.name) +
                     " on " + printable_text(old.server) +
                     "; registering again would lose its token. Give another --account FILE, "
                     "or --force to replace it");
  if (!account_file_writable(o.account_path, &error))
    return fail(2, "cannot keep a token in " + o.account_path + ": " + error);
  // Everything before this call is local and fails with 2. From here on a failure gives 1, as the
  // server has been asked.
  if (!score_register(server, o.positional, &account, &error))
    return fail(1, error);
  // By now the player exists on the server, so the message says that the registration itself went
  // through.
  if (!save_score_account(o.account_path, account, &error))
    return fail(1, "registered, but " + error);
  printf("registered %s as player %lld on %s; token kept in %s\n",
         printable_text(account.name).c_str(), account.id,
         printable_text(account.server).c_str(), o.account_path.c_str());
  return 0;
}

// Loads the account for commands that send its token. A --server that differs from the account's
// is refused instead of being followed, so the token goes only to the server it is kept for. The
// two are compared as text.
bool load_account(const Options &o, SCORE_ACCOUNT *account, std::string *error)
{
  if (!load_score_account(o.account_path, account)) {
    *error = "no account in " + o.account_path + ": run vantrel-replay register NAME first";
    return false;
  }
  if (!o.server.empty() && o.server != account->server) {
    *error = "the account in " + o.account_path + " is for " + account->server + ", not " +
             o.server;
    return false;
  }
  return true;
}

// Works in four steps: ask for a challenge, keep its id, start it, keep its seed. The game's time
// runs from the start, so whatever can be checked locally is checked before the first request.
int command_challenge(const Options &o)
{
  if (o.positionals)
    return fail(2, "challenge takes no arguments");
  SCORE_ACCOUNT account;
  std::string error;
  if (!load_account(o, &account, &error))
    return fail(2, error);
  SCORE_CHALLENGE c;
  if (!score_challenge(account, &c, &error))
    return fail(1, error);
  account.challenge = c.id;
  // Marks the seed as not known yet, so that the seed of an earlier challenge does not stay beside
  // the new id.
  account.challenge_seed = -1;
  // Kept before it starts: a start that fails leaves the challenge to submit against.
  if (!save_score_account(o.account_path, account, &error))
    return fail(1, error);
  SCORE_CHALLENGE started;
  if (!score_start(account, c.id, &started, &error))
    return fail(1, error);
  // The seed comes from the answer to the start, not from the first answer, and the second save
  // adds it to the id already kept.
  account.challenge_seed = started.seed;
  if (!save_score_account(o.account_path, account, &error))
    return fail(1, error);
  printf("challenge %lld seed %d: the ranked game started now with this seed; submit the "
         "replay of that game as soon as it ends (the server takes it until %.0f s after the "
         "game's length)\n",
         c.id, started.seed, started.late_seconds);
  return 0;
}

int command_submit(const Options &o)
{
  if (o.positionals != 1)
    return fail(2, "submit takes one replay file");
  SCORE_ACCOUNT account;
  std::string error, bytes;
  if (!load_account(o, &account, &error))
    return fail(2, error);
  // A --challenge that is not a whole number becomes 0 and is refused by the same test as an
  // account that has no challenge kept.
  long long challenge = o.challenge.empty() ? account.challenge : whole_number(o.challenge);
  if (challenge <= 0)
    return fail(2, "submit needs a challenge: run vantrel-replay challenge first, or give "
                   "--challenge ID");
  if (!read_file(o.positional, &bytes, &error))
    return fail(2, error);
  SCORE_RESULT r;
  if (!score_submit(account, challenge, VANTREL_VERSION, bytes, &r, &error))
    return fail(1, error);
  // A replay entered before counts as success too: the run number is printed without the results,
  // and the exit code is still 0.
  if (r.duplicate)
    printf("already entered as run %lld\n", r.run);
  else
    printf("entered as run %lld: score=%d floor=%d combo=%d passes=%d\n", r.run, r.score,
           r.floor, r.combo, r.passes);
  return 0;
}

// The server a command that reads asks: --server, else the account's, else
// $VANTREL_SERVER ("" for none). *registered when the account is for that server: its
// token then goes along.
std::string server_to_read(const Options &o, SCORE_ACCOUNT *account, bool *registered)
{
  *registered = load_score_account(o.account_path, account) &&
                (o.server.empty() || o.server == account->server);
  // With --server A and an account for B, A is asked and *registered is false, so B's token stays
  // at home. Without --server the account's own server wins over the environment.
  return !o.server.empty()          ? o.server
         : *registered              ? account->server
         : getenv("VANTREL_SERVER") ? getenv("VANTREL_SERVER")
                                    : "";
}

// What the server sent, as far as it is an entry: whole numbers not below zero (an id not
// below one) and a name printed as printable text only.
long long entry_number(const nlohmann::json &e, const char *name, long long low)
{
  auto it = e.find(name);
  // Returns -1 for a field that is missing, not an integer or out of range. Callers pass a low of
  // 0 or 1, so -1 cannot be mistaken for a value. An unsigned number too big for long long turns
  // negative in the conversion and fails the lower bound. find gives end() when e is not an
  // object.
  if (it == e.end() || !it->is_number_integer() || it->get<long long>() < low ||
      it->get<long long>() > 2147483647LL * 4096)
    return -1;
  return it->get<long long>();
}

std::string entry_words(const nlohmann::json &e, const char *name)
{
  auto it = e.find(name);
  // Cut to 64 bytes before it is made printable, so a long text cannot flood the table. A missing
  // field or one that is not a string shows as "?".
  return it != e.end() && it->is_string() ? printable_text(it->get<std::string>().substr(0, 64))
                                          : std::string("?");
}

bool sane_entry(const nlohmann::json &e)
{
  return e.is_object() && entry_number(e, "rank", 0) >= 0 && entry_number(e, "score", 0) >= 0 &&
         entry_number(e, "floor", 0) >= 0 && entry_number(e, "combo", 0) >= 0 &&
         entry_number(e, "run", 1) >= 1;
}

// A table's "entries" and "you" (the player's own best), every one what a server sends.
bool sane_table(const nlohmann::json &j)
{
  // Also refuses text that failed to parse, which is not an object. The order matters: indexing a
  // const JSON value by a key it lacks is undefined, so contains comes first.
  if (!j.is_object() || !j.contains("entries") || !j["entries"].is_array())
    return false;
  for (const auto &e : j["entries"])
    if (!sane_entry(e))
      return false;
  // A "you" that is absent or not an object passes; only an object has to be a full entry.
  return !(j.contains("you") && j["you"].is_object() && !sane_entry(j["you"]));
}

// The entries of a sane table, then the player's own best when the answer has a "you".
void print_entries(const nlohmann::json &j, const char *empty, const char *yours,
                   const char *none_yours)
{
  auto line = [&](const nlohmann::json &e) {
    printf("%4lld  %-16s  score=%lld floor=%lld combo=%lld  run %lld\n", entry_number(e, "rank", 0),
           entry_words(e, "player").c_str(), entry_number(e, "score", 0),
           entry_number(e, "floor", 0), entry_number(e, "combo", 0), entry_number(e, "run", 1));
  };
  for (const auto &e : j["entries"])
    line(e);
  if (j["entries"].empty())
    printf("  %s\n", empty);
  // Three cases: no "you" prints nothing, an object prints the player's line, and anything else,
  // such as null, says that there is no best yet.
  if (j.contains("you")) {
    if (j["you"].is_object()) {
      printf("%s:\n", yours);
      line(j["you"]);
    } else {
      printf("%s\n", none_yours);
    }
  }
}

int command_tables(const Options &o)
{
  if (o.positionals)
    return fail(2, "tables takes no arguments");
  SCORE_ACCOUNT account;
  bool registered;
  std::string server = server_to_read(o, &account, &registered);
  if (server.empty())
    return fail(2, "tables needs --server URL (or an account, or $VANTREL_SERVER)");
  std::string text, error;
  // A null account asks for the table without a token.
  if (!score_tables(server, registered ? &account : 0, o.board, o.period, &text, &error))
    return fail(1, error);
  // With exceptions turned off, bad JSON gives a discarded value instead of throwing, and
  // sane_table refuses it.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!sane_table(j))
    return fail(1, "the server's table is not the JSON expected");
  printf("%s, %s (since %s)\n", o.board.c_str(), o.period.c_str(), entry_words(j, "since").c_str());
  print_entries(j, "no runs yet", "your best", "your best: none in this period");
  return 0;
}

// Today's daily climb: its day and seed, then its table (each player's best attempt).
int command_daily(const Options &o)
{
  if (o.positionals)
    return fail(2, "daily takes no arguments");
  SCORE_ACCOUNT account;
  bool registered;
  std::string server = server_to_read(o, &account, &registered);
  if (server.empty())
    return fail(2, "daily needs --server URL (or an account, or $VANTREL_SERVER)");
  std::string text, error;
  if (!score_daily(server, registered ? &account : 0, &text, &error))
    return fail(1, error);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  // sane_table goes first because it proves that j is an object, which the lookups after it rely
  // on. A seed that is missing or negative comes back as -1.
  if (!sane_table(j) || !j.contains("day") || !j["day"].is_string() ||
      entry_number(j, "seed", 0) < 0)
    return fail(1, "the server's daily climb is not the JSON expected");
  printf("daily climb %s: seed %lld\n", entry_words(j, "day").c_str(), entry_number(j, "seed", 0));
  print_entries(j, "nobody has climbed today yet", "your best today", "your best today: none yet");
  return 0;
}

int command_fetch(const Options &o)
{
  // Read before the count is checked, which does no harm: with no argument the text is empty and
  // gives 0.
  long long run = whole_number(o.positional);
  if (o.positionals != 1 || run <= 0)
    return fail(2, "fetch takes a run number");
  SCORE_ACCOUNT account;
  bool registered;
  // score_fetch takes no account, so here the account serves only to find the server.
  std::string server = server_to_read(o, &account, &registered);
  if (server.empty())
    return fail(2, "fetch needs --server URL (or an account, or $VANTREL_SERVER)");
  std::string bytes, error;
  if (!score_fetch(server, run, &bytes, &error))
    return fail(1, error);
  // Run 42 goes to run-42.kvl in the current folder unless --out names a file.
  std::string out = o.out.empty() ? "run-" + std::to_string(run) + ".kvl" : o.out;
  if (!replace_file(out.c_str(), bytes.data(), bytes.size()))
    return fail(1, "cannot write " + out);
  printf("run %lld: %zu bytes written to %s\n", run, bytes.size(), out.c_str());
  return 0;
}

}  // namespace

int run_online_command(const char *command, int argc, char **argv)
{
  // Stays null for a name that is not listed, and the function then returns -1 before it parses
  // options or starts the client. Handlers must therefore never return a negative code, which the
  // caller would read as "not an online command".
  int (*run)(const Options &) = 0;
  if (!strcmp(command, "register"))
    run = command_register;
  else if (!strcmp(command, "challenge"))
    run = command_challenge;
  else if (!strcmp(command, "submit"))
    run = command_submit;
  else if (!strcmp(command, "tables"))
    run = command_tables;
  else if (!strcmp(command, "fetch"))
    run = command_fetch;
  else if (!strcmp(command, "daily"))
    run = command_daily;
  if (!run)
    return -1;
  Options o;
  std::string error;
  // Options are parsed before the client starts, so a mistyped one costs no setup and needs no
  // net_stop.
  if (!parse_options(argc, argv, &o, &error))
    return fail(2, error + " (see --help)");
  if (!net_start())
    return fail(2, "the HTTP client cannot start");
  // Handlers return their code rather than exit, so net_stop runs after a failure too.
  int code = run(o);
  net_stop();
  return code;
}
