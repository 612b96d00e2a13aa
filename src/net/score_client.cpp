// The score server's protocol over the one HTTP client, and the account file that keeps a
// player's token (see net.h).
#include "net/net.h"

#include "base/base.h"

#include <nlohmann/json.hpp>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <type_traits>

using json = nlohmann::json;

namespace {

// Turns each operation of the score server into one net_request, checks what comes back, and gives
// the caller either a result or a sentence in *error. A call that carries a token first passes
// safe_address; JSON answers then go through answer_object for the status and through field and
// its relatives for the values. Results are built in locals and copied out once complete, except
// in score_submit, which fills *out as it goes. The account calls at the end keep the player's
// token in a JSON file between runs.
const long TIMEOUT = 30;
const size_t MAX_JSON_ANSWER = 4 * 1024 * 1024;
const size_t MAX_REPLAY = 1024 * 1024;

std::string base(const std::string &server)
{
  std::string s = server;
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

// The server's own sentence for a refusal, or what went wrong on the way.
std::string refusal(const NET_ANSWER &a)
{
  // Status 0 means that no answer came, so there is no body to look into.
  if (!a.status)
    return "no answer from the server: " + a.error;
  // With false as the last argument a parse failure gives a discarded value instead of an
  // exception. It is no object, so the text then falls back to the bare status.
  json j = json::parse(a.body, nullptr, false);
  // Built up from what is there: status 429, message "Slow down", error "busy" and a wait of 5
  // give "the server answered 429: Slow down (busy); try again in 5 s".
  std::string text = "the server answered " + std::to_string(a.status);
  if (j.is_object() && j.contains("message") && j["message"].is_string())
    text += ": " + printable_text(j["message"].get<std::string>().substr(0, 300));
  if (j.is_object() && j.contains("error") && j["error"].is_string())
    text += " (" + printable_text(j["error"].get<std::string>().substr(0, 40)) + ")";
  if (a.retry_after > 0)
    text += "; try again in " + std::to_string(a.retry_after) + " s";
  return text;
}

// The answer's JSON object when the status is the expected one.
bool answer_object(const NET_ANSWER &a, long expected, json *out, std::string *error)
{
  // A caller expecting 201 also takes 200, but one expecting 200 takes nothing else.
  if (a.status != expected && !(expected == 201 && a.status == 200)) {
    *error = refusal(a);
    return false;
  }
  *out = json::parse(a.body, nullptr, false);
  // This also catches text that did not parse.
  if (!out->is_object()) {
    *error = "the server's answer is not the JSON expected";
    return false;
  }
  return true;
}

// A field of the answer as the type the game keeps it in. A number is taken only when it
// fits: a whole number for an integer, within its range (a seed of 2^32 + 42 is no seed 42),
// and a finite one for a double; nothing is ever cut to fit.
template <class T> bool field(const json &j, const char *name, T *out)
{
  // Every false return leaves *out as it was. optional_field and load_score_account rely on that
  // to keep their callers' defaults.
  auto it = j.find(name);
  if (it == j.end())
    return false;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean())
      return false;
    *out = it->get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    // A number written with a fraction or exponent, such as 5.0, is a float to the parser and is
    // refused.
    if (!it->is_number_integer())
      return false;
    // The parser stores numbers from zero up as unsigned, so they are compared as unsigned: 2^63
    // would turn negative as a long long and slip under the upper limit. Negative numbers take the
    // other branch.
    if (it->is_number_unsigned()) {
      unsigned long long v = it->get<unsigned long long>();
      if (v > (unsigned long long)std::numeric_limits<T>::max())
        return false;
      *out = (T)v;
    } else {
      long long v = it->get<long long>();
      if (v < (long long)std::numeric_limits<T>::min() ||
          v > (long long)std::numeric_limits<T>::max())
        return false;
      *out = (T)v;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    // Whole numbers are accepted here too, so 30 and 30.0 both fill a double.
    if (!it->is_number() || !std::isfinite(it->get<double>()))
      return false;
    *out = (T)it->get<double>();
  } else {
    if (!it->is_string())
      return false;
    *out = it->get<std::string>();
  }
  return true;
}

// A field the answer may leave out, but not send as something else.
template <class T> bool optional_field(const json &j, const char *name, T *out)
{
  return !j.contains(name) || field(j, name, out);
}

// A seed the game's generator can start from: 0 to 2^31 - 1.
bool seed_field(const json &j, int *out)
{
  // Read as a long long so that the range test sees the number as sent. The upper limit is the
  // largest int, so the cast below loses nothing, and -1 stays free to mean a challenge not yet
  // started.
  long long seed;
  if (!field(j, "seed", &seed) || seed < 0 || seed > 2147483647)
    return false;
  *out = (int)seed;
  return true;
}

// A UTC day as the server names it: YYYY-MM-DD.
bool day_field(const json &j, std::string *out)
{
  std::string day;
  if (!field(j, "day", &day) || day.size() != 10)
    return false;
  // Positions 4 and 7 must hold dashes and the other eight digits. Only the shape is checked, not
  // the calendar.
  for (size_t i = 0; i < day.size(); i++)
    if (i == 4 || i == 7 ? day[i] != '-' : !isdigit((unsigned char)day[i]))
      return false;
  *out = day;
  return true;
}

// Every call that sends or receives a token goes only where the token is safe.
bool safe_address(const std::string &server, std::string *error)
{
  if (valid_server_address(server.c_str()))
    return true;
  *error = "the server address " + printable_text(server.substr(0, 80)) +
           " is refused: a token goes only over https://, or http:// to this computer";
  return false;
}

// Ids and results are never below zero (or below one for an id).
bool sane_result(const SCORE_RESULT &r)
{
  return r.run >= 1 && r.score >= 0 && r.floor >= 0 && r.combo >= 0 && r.passes >= 0;
}

}  // namespace

int valid_server_address(const char *url)
{
  size_t n = strlen(url);
  if (n > 255)
    return 0;
  // Holds for signed and unsigned char alike: a byte from 128 up is either negative, so below the
  // blank, or above '~'.
  for (size_t i = 0; i < n; i++)
    if (url[i] <= ' ' || url[i] > '~')
      return 0;
  std::string u(url);
  std::string rest;
  // The comparison is exact, so a scheme in capitals is refused.
  if (u.compare(0, 8, "https://") == 0) {
    rest = u.substr(8);
  } else if (u.compare(0, 7, "http://") == 0) {
    rest = u.substr(7);
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    // The port, if any, follows the host (after the brackets of an IPv6 address).
    size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos)
      host = host.substr(0, colon);
    else if (host.compare(0, 5, "[::1]") == 0)
      host = "[::1]";
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]")
      return 0;
  } else {
    return 0;
  }
  // A host of its own, with no user part that could hide where the requests go.
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  return !host.empty() && host.find('@') == std::string::npos ? -1 : 0;
}

std::string printable_text(const std::string &text)
{
  std::string out = text;
  for (char &c : out)
    if (c < ' ' || c > '~')
      c = '?';
  return out;
}

int score_register(const std::string &server, const std::string &name, SCORE_ACCOUNT *account,
                   std::string *error, const std::atomic<int> *cancel)
{
  if (!safe_address(server, error))
    return 0;
  // dump quotes and escapes the name. The name has to be valid UTF-8, as dump throws on other
  // bytes.
  std::string body = json{{"name", name}}.dump();
  NET_ANSWER a;
  // The return value is not needed here or in the calls below: a failed request leaves status 0,
  // which answer_object or refusal turns into the message.
  net_request("POST", base(server) + "/api/players", 0, "application/json", body.data(),
              body.size(), TIMEOUT, MAX_JSON_ANSWER, &a, cancel);
  json j;
  if (!answer_object(a, 201, &j, error))
    return 0;
  SCORE_ACCOUNT made = {base(server), 0, "", "", 0, 0};
  // The name kept is the one in the answer, not the one asked for.
  if (!field(j, "id", &made.id) || !field(j, "name", &made.name) ||
      !field(j, "token", &made.token) || made.id < 1) {
    *error = "the server's answer lacks the new player's token";
    return 0;
  }
  *account = made;
  return -1;
}

int score_challenge(const SCORE_ACCOUNT &account, SCORE_CHALLENGE *out, std::string *error,
                    const std::atomic<int> *cancel)
{
  if (!safe_address(account.server, error))
    return 0;
  NET_ANSWER a;
  net_request("POST", base(account.server) + "/api/challenges", account.token.c_str(), 0, 0, 0,
              TIMEOUT, MAX_JSON_ANSWER, &a, cancel);
  json j;
  if (!answer_object(a, 201, &j, error))
    return 0;
  // The seed stays -1 and opened_ms 0, as this answer carries neither; score_start supplies them.
  SCORE_CHALLENGE c = {0, -1, 0, 0, 0, 0};
  if (!field(j, "id", &c.id) || !field(j, "issued", &c.issued_ms) ||
      !field(j, "expires", &c.expires_ms) || c.id <= 0) {
    *error = "the server's answer lacks the challenge";
    return 0;
  }
  *out = c;
  return -1;
}

int score_start(const SCORE_ACCOUNT &account, long long challenge, SCORE_CHALLENGE *out,
                std::string *error, long timeout_ms, const std::atomic<int> *cancel)
{
  if (!safe_address(account.server, error))
    return 0;
  NET_ANSWER a;
  // net_request takes milliseconds as a negative number: a timeout_ms of 5000 goes in as -5000,
  // while 0 or less falls back to 30 whole seconds.
  net_request("POST", base(account.server) + "/api/challenges/" + std::to_string(challenge) +
                "/start",
              account.token.c_str(), 0, 0, 0, timeout_ms > 0 ? -timeout_ms : TIMEOUT,
              MAX_JSON_ANSWER, &a, cancel);
  json j;
  if (!answer_object(a, 200, &j, error))
    return 0;
  // 30 is the late allowance when the answer leaves late_seconds out. issued_ms and expires_ms
  // stay 0, so a caller who needs them must keep those from score_challenge.
  SCORE_CHALLENGE c = {challenge, -1, 0, 0, 0, 30};
  if (!seed_field(j, &c.seed) || !field(j, "opened", &c.opened_ms)) {
    *error = "the server's answer lacks the challenge's seed";
    return 0;
  }
  if (!optional_field(j, "late_seconds", &c.late_seconds)) {
    *error = "the server's answer is not the JSON expected";
    return 0;
  }
  *out = c;
  return -1;
}

int score_submit(const SCORE_ACCOUNT &account, long long challenge, const std::string &version,
                 const std::string &replay, SCORE_RESULT *out, std::string *error,
                 int *refused, const std::atomic<int> *cancel)
{
  // Cleared first, so a refused address does not look like a refused run.
  if (refused)
    *refused = 0;
  if (!safe_address(account.server, error))
    return 0;
  // The version is digits and dots; anything else is sent escaped.
  std::string url = base(account.server) + "/api/runs?challenge=" + std::to_string(challenge) +
                    "&version=";
  for (char c : version) {
    if (isalnum((unsigned char)c) || c == '.' || c == '-' || c == '_') {
      url.push_back(c);
    } else {
      // Room for '%', two digits and the final zero. The cast keeps bytes from 128 up at two
      // digits: a blank gives %20, byte 233 gives %E9.
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", (unsigned char)c);
      url += hex;
    }
  }
  NET_ANSWER a;
  net_request("POST", url, account.token.c_str(), "application/octet-stream", replay.data(),
              replay.size(), TIMEOUT, MAX_JSON_ANSWER, &a, cancel);
  // Worked out before answer_object, which returns early on just these statuses. 429 is left out
  // because it asks for a later try; no answer at all and 5xx also leave 0.
  if (refused)
    *refused = a.status >= 400 && a.status < 500 && a.status != 429 ? -1 : 0;
  json j;
  if (!answer_object(a, 201, &j, error))
    return 0;
  *out = SCORE_RESULT{0, 0, 0, 0, 0, 0, a.body};
  // Only the run's id is required. It goes straight into *out, so after a return of 0 from here on
  // *out holds a partial result and must not be used.
  if (!field(j, "run", &out->run)) {
    *error = "the server's answer lacks the run";
    return 0;
  }
  bool duplicate = false;
  // Numbers the answer leaves out stay 0, but one of the wrong type or out of range fails the
  // whole call.
  bool sane = optional_field(j, "duplicate", &duplicate) &&
              optional_field(j, "score", &out->score) && optional_field(j, "floor", &out->floor) &&
              optional_field(j, "combo", &out->combo) && optional_field(j, "passes", &out->passes);
  out->duplicate = duplicate ? -1 : 0;
  if (!sane || !sane_result(*out)) {
    *error = "the server's answer is not the JSON expected";
    return 0;
  }
  return -1;
}

int score_tables(const std::string &server, const SCORE_ACCOUNT *account,
                 const std::string &board, const std::string &period, std::string *text,
                 std::string *error, const std::atomic<int> *cancel)
{
  // Letters only, so both words can go into the URL unescaped.
  for (const std::string *s : {&board, &period})
    for (char c : *s)
      if (!isalpha((unsigned char)c)) {
        *error = "board and period are words: score, floor, combo; all, week, today";
        return 0;
      }
  // Without an account no token is sent, so the address is not checked.
  if (account && !safe_address(server, error))
    return 0;
  NET_ANSWER a;
  net_request("GET", base(server) + "/api/tables?board=" + board + "&period=" + period,
              account ? account->token.c_str() : 0, 0, 0, 0, TIMEOUT, MAX_JSON_ANSWER, &a, cancel);
  json j;
  // Parsed only to check that it is a JSON object; the caller gets the text exactly as it arrived.
  if (!answer_object(a, 200, &j, error))
    return 0;
  *text = a.body;
  return -1;
}

int score_daily(const std::string &server, const SCORE_ACCOUNT *account, std::string *text,
                std::string *error, const std::atomic<int> *cancel)
{
  // As in score_tables, the address matters only when a token goes along.
  if (account && !safe_address(server, error))
    return 0;
  NET_ANSWER a;
  net_request("GET", base(server) + "/api/daily", account ? account->token.c_str() : 0, 0, 0,
              0, TIMEOUT, MAX_JSON_ANSWER, &a, cancel);
  json j;
  if (!answer_object(a, 200, &j, error))
    return 0;
  *text = a.body;
  return -1;
}

int score_daily_challenge(const SCORE_ACCOUNT &account, SCORE_CHALLENGE *out, std::string *day,
                          std::string *error, const std::atomic<int> *cancel)
{
  if (!safe_address(account.server, error))
    return 0;
  NET_ANSWER a;
  net_request("POST", base(account.server) + "/api/daily/challenges", account.token.c_str(), 0,
              0, 0, TIMEOUT, MAX_JSON_ANSWER, &a, cancel);
  json j;
  if (!answer_object(a, 201, &j, error))
    return 0;
  // Unlike score_challenge, this answer brings the seed at once. late_seconds is not read from it,
  // so the 30 stands.
  SCORE_CHALLENGE c = {0, -1, 0, 0, 0, 30};
  std::string d;
  // All five fields are required, and *out and *day are set together only after this, so they
  // always belong to the same answer.
  if (!field(j, "id", &c.id) || c.id < 1 || !seed_field(j, &c.seed) || !day_field(j, &d) ||
      !field(j, "issued", &c.issued_ms) || !field(j, "expires", &c.expires_ms)) {
    *error = "the server's answer lacks the challenge";
    return 0;
  }
  *out = c;
  *day = d;
  return -1;
}

int score_fetch(const std::string &server, long long run, std::string *replay, std::string *error,
                const std::atomic<int> *cancel, volatile long *received, volatile long *total)
{
  NET_ANSWER a;
  // No token goes out, hence no address check. The body is raw replay bytes, so answer_object is
  // not used; one above MAX_REPLAY ends with status 0.
  net_request("GET", base(server) + "/api/runs/" + std::to_string(run) + "/replay", 0, 0, 0, 0,
              TIMEOUT, MAX_REPLAY, &a, cancel, received, total);
  if (a.status != 200) {
    *error = refusal(a);
    return 0;
  }
  *replay = a.body;
  return -1;
}

int load_score_account(const std::string &path, SCORE_ACCOUNT *account)
{
  // A regular file only, and small: the account is a few hundred bytes.
  size_t size = 0;
  unsigned char *bytes = read_regular_file(path.c_str(), 65536, &size);
  if (!bytes)
    return 0;
  std::string text((const char *)bytes, size);
  // The text is a copy, so the buffer can go before any of the returns below.
  free(bytes);
  json j = json::parse(text, nullptr, false);
  SCORE_ACCOUNT a = {"", 0, "", "", 0, 0};
  if (!j.is_object() || !field(j, "server", &a.server) || !field(j, "id", &a.id) ||
      !field(j, "name", &a.name) || !field(j, "token", &a.token))
    return 0;
  // The results are ignored on purpose: a missing or unusable challenge leaves 0, and the account
  // still loads.
  field(j, "challenge", &a.challenge);
  field(j, "challenge_seed", &a.challenge_seed);
  *account = a;
  return -1;
}

int save_score_account(const std::string &path, const SCORE_ACCOUNT &account, std::string *error)
{
  // The keys must match those load_score_account looks up; without any of the first four it
  // rejects the file.
  std::string text = json{{"server", account.server},
                          {"id", account.id},
                          {"name", account.name},
                          {"token", account.token},
                          {"challenge", account.challenge},
                          {"challenge_seed", account.challenge_seed}}
                       .dump(2) +
                     "\n";
  // Readable by the owner only from its first byte, and replaced by write-and-rename: the
  // token is never in a file others can read, and a crash leaves the old account or the new.
  if (!replace_private_file(path.c_str(), text.data(), text.size())) {
    *error = "cannot write " + path + ": " + save_file_problem;
    return 0;
  }
  return -1;
}

int account_file_writable(const std::string &path, std::string *error)
{
  struct stat st;
  // lstat looks at the name itself and does not follow a link. A failure, as when nothing exists
  // there yet, goes on to the probe.
  if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = S_ISLNK(st.st_mode)   ? "a link stands at that name"
             : S_ISDIR(st.st_mode) ? "a folder stands at that name"
                                   : "not a regular file";
    return 0;
  }
  // For "a/b.json" the probe is made in "a/"; without a slash it goes into the current folder.
  size_t slash = path.rfind('/');
  std::string probe = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                      ".vantrel-account-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs the string's own buffer, and unlink
  // below then removes that very file.
  int fd = mkstemp(&probe[0]);
  if (fd < 0) {
    *error = strerror(errno);
    return 0;
  }
  close(fd);
  unlink(probe.c_str());
  return -1;
}
