// Request handling of the score server (see service.h). Every input is bounded before any
// work: the size and nesting of JSON, names, numbers, the replay's length in passes; and
// every refusal has its own error code and a sentence saying why.
#include "server/service.h"

#include "server/metrics.h"
#include "server/page.h"
#include "server/server_log.h"
#include "server/secrets.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vantrel_server {

using json = nlohmann::json;

namespace {

// Answers the score server's requests: accounts, challenges, run submissions, tables, web pages,
// art and clips. handle wraps route, which picks a handler by path and method; nearly all of them
// answer before route returns. A submission goes further: submit checks it, queue_ runs
// verified_run, and RunWriter stores runs in batches and calls back with each result, which
// becomes the answer. A challenge has to be issued, then started, before a run can be sent for it.
// Pages and tables are cached under mutexes and rebuilt when the storage's generation number or
// the day moves on.
const char *const period_names[3] = {"all", "week", "today"};

Response json_response(int status, const json &body)
{
  Response r;
  r.status = status;
  r.body = body.dump();
  return r;
}

// Whole decimal numbers from 1 to 2^53, nothing else.
bool parse_id(const std::string &text, int64_t *out)
{
  // Sixteen digits keep v below 10^16, far from overflowing 64 bits, and 2^53 itself
  // (9007199254740992) has just sixteen. Up to that bound a double holds integers exactly, so a
  // JSON reader that uses doubles keeps the id. Leading zeros pass: "007" gives 7. *out is written
  // on success alone.
  if (text.empty() || text.size() > 16)
    return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > (int64_t(1) << 53))
    return false;
  *out = v;
  return true;
}

// "a%20b+c" becomes "a b c". A '%' without two hex digits after it is copied as it stands, so
// "%zz" stays "%zz" and the function has no failure to report.
std::string url_decode(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && isxdigit((unsigned char)s[i + 1]) &&
               isxdigit((unsigned char)s[i + 2])) {
      out.push_back((char)std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(const std::string &query)
{
  std::map<std::string, std::string> out;
  size_t start = 0;
  // The loop ends once start passes the end of the text: for "a=1", end is 3 and start becomes 4.
  // Empty pairs, as in "a=1&&b=2", are skipped, a repeated name keeps its last value, and reading
  // stops at 16 different names. Pairs are split before decoding, so an encoded "%26" in a value
  // does not end the pair.
  while (start <= query.size() && out.size() < 16) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    std::string pair = query.substr(start, end - start);
    size_t eq = pair.find('=');
    if (!pair.empty())
      out[url_decode(pair.substr(0, eq))] =
        eq == std::string::npos ? "" : url_decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

// Deepest nesting of arrays and objects in a JSON text, counted outside strings.
int json_depth(const std::string &text)
{
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    // Inside a string, the character after a backslash is passed over, so an escaped quote does
    // not end the string and a bracket in the text is not counted. {"a":[1,{"b":2}]} gives 3.
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      depth--;
    }
  }
  return deepest;
}

// Milliseconds since 1970 as UTC text, with the part below a second dropped: 1500 gives
// "1970-01-01T00:00:01Z". gmtime_r fills a local tm, so threads that format dates at the same time
// share nothing.
std::string iso_date(int64_t ms)
{
  time_t t = (time_t)(ms / 1000);
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The one shape of a run in the API, shared by the tables, the daily table, the "you" entries and
// the lookup of a single run, which passes rank 0 because it belongs to no table. "replay" is null
// when the run has no replay to fetch.
json entry_json(const TableEntry &e)
{
  const RunInfo &r = e.run;
  return json{{"rank", e.rank},
              {"run", r.id},
              {"player", r.player},
              {"score", r.score},
              {"floor", r.floor},
              {"combo", r.combo},
              {"passes", r.passes},
              {"date", iso_date(r.submitted_ms)},
              {"replay", r.has_replay ? json("/api/runs/" + std::to_string(r.id) + "/replay")
                                      : json(nullptr)}};
}

// An empty name means score, which is what a request without the parameter gives, since
// query["board"] then creates an empty string. On an unknown name *b is left unset, so callers
// have to check the result before they read it.
bool board_from(const std::string &name, Board *b)
{
  if (name == "score" || name.empty())
    *b = Board::score;
  else if (name == "floor")
    *b = Board::floor;
  else if (name == "combo")
    *b = Board::combo;
  else
    return false;
  return true;
}

// The number is shared: it indexes period_names and is what period_start expects. -1 marks an
// unknown name, which tables refuses and page_key turns into all time or, for "daily", into 3.
int period_from(const std::string &name)
{
  if (name == "all" || name.empty())
    return 0;
  if (name == "week")
    return 1;
  if (name == "today")
    return 2;
  return -1;
}

// Used both for a run that arrives after stopping has begun and for one still waiting in the queue
// when waiting work is abandoned.
Response stopping_response()
{
  Response r = error_response(503, "stopping", "The server is stopping; send the run again shortly.");
  r.retry_after = 5;
  return r;
}

Response banned()
{
  return error_response(403, "banned", "This player is banned from the world tables.");
}

Response copied()
{
  return error_response(409, "copied", "This game is already in the tables as another player's run.");
}

// Names are compared as they look: folded to lower case, each run of spaces as one space
// (a name stored before runs were refused still blocks its lookalikes when renamed into).
std::string name_key(const std::string &name)
{
  // Registering and renaming hand this key to storage beside the name as typed, so "Mira K" and
  // "MIRA k" both arrive with the key "mira k" while the player keeps the chosen spelling.
  std::string key;
  for (char c : name)
    if (c != ' ' || key.empty() || key.back() != ' ')
      key.push_back((char)tolower((unsigned char)c));
  return key;
}

// The player's place on each best-score table the run counts in, read before the run is
// entered, so a client can say what the run changed ("up 3 places today"): the periods'
// and, for an attempt at a daily climb, that day's; null where the player had no run yet.
json places_before(Storage &storage, int64_t player_id, const std::string &day, int64_t now)
{
  json out = json::object();
  // Just the score board is asked, once per period. A run of the same player that is still waiting
  // in the writer is not yet counted in these ranks.
  for (int period = 0; period < 3; period++) {
    auto best = storage.player_best(Board::score, period_start(period, now), player_id);
    out[period_names[period]] = best ? json(best->rank) : json(nullptr);
  }
  if (!day.empty()) {
    auto best = storage.daily_best(day, player_id);
    out["daily"] = best ? json(best->rank) : json(nullptr);
  }
  return out;
}

// A seed uniform over 0..2147483647, the whole of the generator's state a replay can name,
// from the secret generator's random source.
int random_seed()
{
  // Eight hex digits are 32 random bits, and the mask drops the top one: "ffffffff" gives
  // 2147483647 and "80000001" gives 1. Each result comes from exactly two inputs, so the spread
  // stays even, and the value fits an int and is never negative.
  return (int)(std::stoul(new_secret().substr(0, 8), nullptr, 16) & 0x7FFFFFFF);
}

}  // namespace

// 429 with Retry-After while the limit refuses key; nothing when the request may go ahead.
static std::optional<Response> over_limit(RateLimiter &limit, const std::string &key,
                                          int64_t now, const char *message)
{
  // take returns 0 when the request may go ahead, otherwise the wait that is passed on as
  // Retry-After.
  int wait = limit.take(key, now);
  if (!wait)
    return std::nullopt;
  Response refusal = error_response(429, "rate_limited", message);
  refusal.retry_after = wait;
  return refusal;
}

// The code is for programs and the message for people. counted_submission reads the "error" field
// back to count refusals by reason, so changing a code also changes what the metrics are counted
// under.
Response error_response(int status, const std::string &code, const std::string &message)
{
  return json_response(status, json{{"error", code}, {"message", message}});
}

bool valid_player_name(const std::string &name)
{
  // Two spaces together look like one in a browser: "Mira  K" would pass for "Mira K".
  if (name.size() < 3 || name.size() > 16 || name.front() == ' ' || name.back() == ' ' ||
      name.find("  ") != std::string::npos)
    return false;
  // The loop variable is unsigned because isalnum is undefined for negative values, and c < 128
  // keeps out letters that another locale would accept. Accepted names are therefore plain ASCII,
  // which JSON output takes without an encoding error.
  for (unsigned char c : name)
    if (!(isalnum(c) && c < 128) && c != ' ' && c != '_' && c != '.' && c != '-')
      return false;
  return true;
}

// The text is the key of a daily climb: its seed, its challenges and its table are all looked up
// by it. The day turns at midnight UTC, the same moment at which period_start moves "today".
std::string utc_day(int64_t ms)
{
  time_t t = (time_t)(ms / 1000);
  struct tm tm;
  gmtime_r(&t, &tm);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// The first millisecond of a period, in UTC: 0 for all time (period 0), today's midnight for
// period 2, and the midnight of this week's Monday for period 1.
int64_t period_start(int period, int64_t now_ms)
{
  if (period == 0)
    return 0;
  const int64_t day = 24LL * 3600 * 1000;
  int64_t today = now_ms / day * day;
  if (period == 2)
    return today;
  // 1 January 1970 was a Thursday: day 0 is weekday 3 counted from Monday.
  int64_t weekday = (now_ms / day + 3) % 7;
  // Day 10 was Sunday, 11 January 1970: (10 + 3) % 7 is 6, so the week starts at day 4, Monday the
  // 5th. On a Monday the weekday is 0 and the week starts today.
  return today - weekday * day;
}

// Returns true with refusal filled in, or false with refusal untouched. It is asked twice for a
// run, first with the length its log claims and again with the passes really played. Both calls
// use the arrival time, so waiting in the verification queue cannot make a run late.
static bool window_refusal(const ServiceOptions &o, int64_t opened_ms, long long passes,
                    int64_t arrived_ms, Response &refusal)
{
  switch (live_window(opened_ms, passes, arrived_ms, o.too_fast_tolerance_ms,
                      o.too_late_tolerance_ms)) {
  case LiveWindow::too_fast:
    refusal = error_response(422, "too_fast",
                             "The replay arrived sooner after its game started than the game lasts.");
    return true;
  case LiveWindow::too_late:
    refusal = error_response(
      422, "too_late",
      "The replay arrived more than " + std::to_string(o.too_late_tolerance_ms / 1000) +
        " seconds after its game could have ended: a ranked run is sent as it is played.");
    return true;
  default:
    return false;
  }
}

// Members are built in the order the class declares them, whatever the order here. options_ has to
// come before the limiters, which read it, and writer_ before queue_, so that the queue, whose
// jobs post to the writer, is destroyed first. The hourly pass budgets serve both as rate, divided
// by the 3600 seconds of an hour, and as burst. Without threaded verification the queue gets 0
// threads and the writer stores in the caller's thread.
Service::Service(Storage &storage, ServiceOptions options, std::function<int64_t()> clock_ms)
  : storage_(storage),
    options_(std::move(options)),
    clock_ms_(std::move(clock_ms)),
    by_address_(options_.address_rate, options_.address_burst),
    registrations_(options_.register_rate, options_.register_burst),
    by_player_(options_.player_rate, options_.player_burst),
    passes_by_player_(options_.verify_passes_per_player / 3600, options_.verify_passes_per_player),
    passes_by_address_(options_.verify_passes_per_address / 3600,
                       options_.verify_passes_per_address),
    writer_(storage, options_.verify_queue, options_.threaded_verification),
    queue_(options_.verify_queue,
           !options_.threaded_verification ? 0u
           : options_.verify_threads       ? options_.verify_threads
                                           : VerifyQueue::default_threads())
{
  site_.name = options_.server_name;
  site_.address = options_.public_url;
  // Trailing slashes go so that a path can be appended without doubling them. An address left
  // empty tells page_key to build one from the request's Host.
  while (!site_.address.empty() && site_.address.back() == '/')
    site_.address.pop_back();
  site_.download_url = options_.download_url;
  site_.has_daily = true;
  load_art();
  // With polling on, pages compare against this remembered number instead of asking the database
  // per request. A failed first read is ignored: while the number is below zero,
  // current_generation asks the database itself.
  if (options_.generation_poll_ms > 0) {
    try {
      known_generation_ = storage_.generation();
    } catch (const std::exception &) {
    }
    watcher_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(watch_mutex_);
      while (!watch_stop_) {
        // The wait has no condition of its own: the loop tests watch_stop_ with the lock held, and
        // an early wake-up merely polls sooner.
        watch_wake_.wait_for(lock, std::chrono::milliseconds(options_.generation_poll_ms));
        // The lock is released for the database call, so the destructor can set watch_stop_ during
        // a slow one. A notify sent in that time is not lost in effect, because the flag is tested
        // again before the next wait.
        lock.unlock();
        try {
          known_generation_ = storage_.generation();
        } catch (const std::exception &) {
          // The database is away: the pages keep what they have until it is back.
        }
        lock.lock();
      }
    });
  }
}

Service::~Service()
{
  {
    // The flag is set under the mutex. Otherwise the watcher could test it, find it false, miss
    // the notify that follows and sleep through a whole poll interval while the destructor waits
    // in join.
    std::lock_guard<std::mutex> lock(watch_mutex_);
    watch_stop_ = true;
  }
  watch_wake_.notify_all();
  if (watcher_.joinable())
    watcher_.join();
}

// Called after a rename, a deletion or a stored run, so this process's pages show its own change
// at once instead of after the next poll. It can throw when the storage does. With polling off
// there is no remembered number to refresh.
void Service::tables_changed()
{
  if (options_.generation_poll_ms > 0)
    known_generation_ = storage_.generation();
}

// The polled number can lag behind changes made by other processes by about one poll interval.
// With polling off, or before a first successful read, the storage is asked and may throw.
int64_t Service::current_generation()
{
  if (options_.generation_poll_ms > 0 && known_generation_ >= 0)
    return known_generation_;
  return storage_.generation();
}

// The game's pictures for the web, read once: small files made by the content generator.
void Service::load_art()
{
  if (options_.web_dir.empty())
    return;
  // These four names are the full set that art can serve: it looks a requested name up in this map
  // and does not open files. A file that cannot be opened is passed over, and the site runs
  // without it.
  for (const char *name : {"logo.png", "icon.png", "poster.png", "palette.css"}) {
    std::ifstream in(options_.web_dir + "/" + name, std::ios::binary);
    if (!in)
      continue;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    // 4u << 20 is 4194304 bytes (4 MiB). A larger file is treated as if it were absent.
    if (text.size() > (4u << 20))
      continue;
    art_[name] = text;
  }
  auto logo = art_.find("logo.png");
  // A PNG's width and height stand at bytes 16 to 23 of its IHDR.
  if (logo != art_.end() && logo->second.size() > 24 && logo->second.compare(1, 3, "PNG") == 0) {
    // Reads four bytes, highest first, as PNG stores its numbers: 00 00 02 80 gives 640. The size
    // check above guarantees that bytes 16 to 23 exist, and the comparison starts at byte 1
    // because a PNG's first byte is not a letter.
    auto at = [&](size_t i) {
      const unsigned char *p = (const unsigned char *)logo->second.data() + i;
      return (int)((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    };
    site_.has_logo = true;
    site_.logo_w = at(16);
    site_.logo_h = at(20);
  }
  site_.has_icon = art_.count("icon.png") > 0;
  auto css = art_.find("palette.css");
  // Only the custom properties: nothing from the file may end the style element.
  if (css != art_.end() && css->second.find('<') == std::string::npos)
    site_.palette_css = css->second;
}

// A capacity of 0 is raised to 1, since post would otherwise wait forever for room. Without a
// thread nothing is queued and post stores the run itself.
RunWriter::RunWriter(Storage &storage, size_t capacity, bool threaded)
  : storage_(storage), capacity_(capacity < 1 ? 1 : capacity)
{
  if (threaded)
    thread_ = std::thread([this] { work(); });
}

// work returns only when stopping_ is set and the list is empty, so runs already posted are still
// stored and their callbacks called before join returns. The flag is set under the mutex so that
// the thread cannot miss it between its test and its wait.
RunWriter::~RunWriter()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void RunWriter::post(NewRun run, Done done)
{
  // Without a writer thread the run is stored and done is called in the caller's thread before
  // post returns.
  if (!thread_.joinable()) {
    std::vector<Item> one;
    one.push_back(Item{std::move(run), std::move(done)});
    store(one);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A full list blocks the caller until the writer takes the next batch. This slows the
    // verifying threads to the speed of the database instead of letting runs with their replay
    // bytes pile up in memory.
    room_.wait(lock, [&] { return items_.size() < capacity_; });
    items_.push_back(Item{std::move(run), std::move(done)});
  }
  ready_.notify_one();
}

void RunWriter::work()
{
  for (;;) {
    std::vector<Item> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !items_.empty(); });
      // The wait ends with an empty list only when the writer is stopping. Testing for emptiness
      // rather than for stopping_ is what lets the last runs be stored.
      if (items_.empty())
        return;
      // The swap takes all waiting runs at once, so those that arrive during one slow store share
      // the next add_runs call. It also leaves the list empty, which is why all threads waiting
      // for room are woken, not just one.
      batch.swap(items_);
    }
    room_.notify_all();
    store(batch);
  }
}

// Stores a batch with one call and calls done for its items in order, where results[k] belongs to
// batch[k]. A null result means that the store failed, and unavailable tells a database that
// cannot be reached from other errors. The result pointer lives only as long as this function, so
// a callback has to copy what it keeps.
void RunWriter::store(std::vector<Item> &batch)
{
  std::vector<NewRun> runs;
  runs.reserve(batch.size());
  for (Item &i : batch)
    runs.push_back(std::move(i.run));  // the replay bytes are not copied a second time
  std::vector<AddRunResult> results;
  bool unavailable = false, failed = false;
  try {
    results = storage_.add_runs(runs);
  } catch (const StorageUnavailable &) {
    unavailable = failed = true;
  } catch (const std::exception &) {
    failed = true;
  }
  // A result list of another length cannot be matched to the runs, and &results[k] could point
  // past its end, so the whole batch is reported as failed.
  if (!failed && results.size() != batch.size())
    failed = true;
  for (size_t k = 0; k < batch.size(); k++)
    batch[k].done(failed ? nullptr : &results[k], unavailable);
}

// A submission's answer, counted as the run accepted or refused for its reason.
static Reply counted_submission(Reply reply)
{
  // Status 201 counts as accepted and 400 or above as refused. A duplicate's 200 counts as
  // neither. Parsing is told not to throw, so a body that is not a JSON object is counted under
  // "other".
  return [reply = std::move(reply)](Response answer) {
    if (answer.status == 201) {
      server_metrics().run_accepted();
    } else if (answer.status >= 400) {
      json j = json::parse(answer.body, nullptr, false);
      auto code = j.is_object() ? j.find("error") : j.end();
      server_metrics().run_refused(code != j.end() && code->is_string() ? code->get<std::string>()
                                                                      : "other");
    }
    reply(std::move(answer));
  };
}

void Service::handle(const Request &request, Reply reply)
{
  // "/api/runs" and "/api/runs?challenge=5" match, "/api/runs/5" does not. The reply is wrapped
  // before routing, so refusals made early, such as a rate limit or a bad token, are counted as
  // well.
  if (request.method == "POST" && request.target.compare(0, 9, "/api/runs") == 0 &&
      (request.target.size() == 9 || request.target[9] == '?'))
    reply = counted_submission(std::move(reply));
  // These handlers cover what runs during this call. A replay on a verifying thread is past their
  // reach, which is why the job in submit catches its own errors.
  try {
    route(request, reply);
  } catch (const StorageUnavailable &) {
    Response r = error_response(503, "storage_unavailable",
                                "The score database cannot be reached; try again shortly.");
    r.retry_after = 5;
    reply(r);
  } catch (const std::exception &) {
    reply(error_response(500, "internal", "The server failed to answer this request."));
  }
}

std::optional<Player> Service::authenticate(const Request &r, Response &refusal)
{
  // The refusal is filled in first, so a missing header, a malformed token, an unknown id and a
  // wrong secret all get the same 401. Callers send it whenever no player is returned.
  refusal = error_response(401, "unauthorized",
                           "This needs the player's token: \"Authorization: Bearer ID.SECRET\".");
  const std::string prefix = "Bearer ";
  if (r.authorization.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  std::string token = r.authorization.substr(prefix.size());
  // "12.abcd" splits into id 12 and secret "abcd". A secret over 128 characters is turned away
  // before it is hashed; those that new_secret makes have 64.
  size_t dot = token.find('.');
  int64_t id;
  if (dot == std::string::npos || !parse_id(token.substr(0, dot), &id) ||
      token.size() - dot - 1 > 128)
    return std::nullopt;
  std::string given = sha256_hex(token.substr(dot + 1));
  std::optional<Player> p = storage_.player(id);
  if (!p) {
    // The same work as a known player, so timing tells nothing about which ids exist.
    same_secret_hash(given, given);
    return std::nullopt;
  }
  if (!same_secret_hash(given, p->secret_hash))
    return std::nullopt;
  return p;
}

void Service::route(const Request &r, Reply &reply)
{
  std::string path = r.target.substr(0, r.target.find('?'));
  // Answered before the address limit, so frequent health checks are not refused. Requests for
  // other paths are counted against the address below.
  if (path == "/healthz")
    return reply(health());
  if (auto refusal =
        over_limit(by_address_, r.address, clock_ms_(), "Too many requests from this address."))
    return reply(*refusal);

  auto method_not_allowed = [&] {
    return error_response(405, "method_not_allowed", "This method is not allowed here.");
  };
  auto authenticated = [&](Response &refusal) { return authenticate(r, refusal); };

  // compare(0, 9, ...) on a shorter path compares what is there and finds it unequal, so no length
  // test is needed. answer_cached holds the same list of paths, and a new page has to be added to
  // both to be served from the cache there.
  if (path == "/" || path == "/index.html" || path == "/join" || path == "/feed.atom" ||
      path.compare(0, 9, "/players/") == 0 || path.compare(0, 6, "/runs/") == 0)
    return reply(r.method == "GET" ? page(r, path) : method_not_allowed());
  if (path.compare(0, 5, "/art/") == 0)
    return reply(r.method == "GET" ? art(path.substr(5)) : method_not_allowed());
  if (path.compare(0, 7, "/clips/") == 0)
    return reply(r.method == "GET" ? clip(path.substr(7)) : method_not_allowed());
  if (path == "/api/info") {
    if (r.method != "GET")
      return reply(method_not_allowed());
    // Dividing by 1000.0 keeps fractions, so 2500 ms is sent as 2.5, while the challenge lifetime
    // is given in whole seconds.
    return reply(json_response(
      200, json{{"server", "vantrel-server"},
                {"rules_version", options_.rules_version},
                {"max_passes", options_.max_passes},
                {"challenge_lifetime_seconds", options_.challenge_lifetime_ms / 1000},
                {"window_early_seconds", options_.too_fast_tolerance_ms / 1000.0},
                {"window_late_seconds", options_.too_late_tolerance_ms / 1000.0}}));
  }
  if (path == "/api/players") {
    if (r.method != "POST")
      return reply(method_not_allowed());
    return reply(register_player(r));
  }
  if (path == "/api/players/me") {
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    if (r.method == "GET")
      return reply(json_response(200, json{{"id", p->id}, {"name", p->name}}));
    if (r.method == "PUT")
      return reply(rename_player(r, *p));
    if (r.method == "DELETE")
      return reply(delete_player(*p));
    return reply(method_not_allowed());
  }
  if (path == "/api/challenges") {
    if (r.method != "POST")
      return reply(method_not_allowed());
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    return reply(p->banned ? banned() : new_challenge(*p));
  }
  const std::string challenges = "/api/challenges/", start = "/start";
  // The strict size test leaves room for at least one character of id and keeps prefix and suffix
  // from sharing the same slash. "/api/challenges/12/start" has 24 characters: less 16 for the
  // prefix and 6 for "/start", the 2 left are "12".
  if (path.compare(0, challenges.size(), challenges) == 0 && path.size() > challenges.size() + start.size() &&
      path.compare(path.size() - start.size(), start.size(), start) == 0) {
    int64_t id;
    if (!parse_id(path.substr(challenges.size(), path.size() - challenges.size() - start.size()), &id))
      return reply(error_response(404, "unknown_challenge", "No such challenge."));
    if (r.method != "POST")
      return reply(method_not_allowed());
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    return reply(p->banned ? banned() : start_challenge(*p, id));
  }
  if (path == "/api/daily") {
    if (r.method != "GET")
      return reply(method_not_allowed());
    // The daily table is public, and a token adds the player's own entry. A token that is sent but
    // wrong gets 401 rather than the public answer, so a client notices that its login fails.
    // /api/tables works the same way.
    if (r.authorization.empty())
      return reply(daily(nullptr));
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    return reply(daily(&*p));
  }
  if (path == "/api/daily/challenges") {
    if (r.method != "POST")
      return reply(method_not_allowed());
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    return reply(p->banned ? banned() : new_daily_challenge(*p));
  }
  if (path == "/api/runs") {
    if (r.method != "POST")
      return reply(method_not_allowed());
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    if (p->banned)
      return reply(banned());
    // submit gets the reply itself instead of returning a response, because the answer may come
    // later from another thread.
    return submit(r, *p, reply);
  }
  if (path == "/api/tables") {
    if (r.method != "GET")
      return reply(method_not_allowed());
    if (r.authorization.empty())
      return reply(tables(r, nullptr));
    Response refusal;
    auto p = authenticated(refusal);
    if (!p)
      return reply(refusal);
    return reply(tables(r, &*p));
  }
  const std::string runs = "/api/runs/";
  if (path.compare(0, runs.size(), runs) == 0) {
    std::string rest = path.substr(runs.size());
    bool download = false;
    const std::string suffix = "/replay";
    // "42/replay" leaves "42" with download set. A bare "/replay" is not longer than the suffix,
    // stays whole and then fails as an id.
    if (rest.size() > suffix.size() &&
        rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) == 0) {
      download = true;
      rest.resize(rest.size() - suffix.size());
    }
    int64_t id;
    if (!parse_id(rest, &id))
      return reply(error_response(404, "not_found", "No such run."));
    if (r.method != "GET")
      return reply(method_not_allowed());
    return reply(download ? replay(id) : run(id));
  }
  reply(error_response(404, "not_found", "Nothing is here."));
}

// The JSON body of a request as an object, or a refusal.
static std::optional<json> json_body(const Request &r, const ServiceOptions &o, Response &refusal)
{
  // Size and depth are checked before the parser runs, so an oversized or deeply nested body costs
  // no more than a scan.
  if (r.body.size() > o.max_json_bytes) {
    refusal = error_response(413, "too_large", "A JSON body may hold at most 16 KiB.");
    return std::nullopt;
  }
  if (json_depth(r.body) > o.max_json_depth) {
    refusal = error_response(400, "bad_json", "The JSON is nested too deeply.");
    return std::nullopt;
  }
  // With exceptions off, malformed text, including bytes that are not UTF-8, gives a discarded
  // value that the next test catches.
  json j = json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    refusal = error_response(400, "bad_json", "The body is not a JSON object in UTF-8.");
    return std::nullopt;
  }
  return j;
}

static std::optional<std::string> name_field(const json &j, Response &refusal)
{
  auto it = j.find("name");
  if (it == j.end() || !it->is_string() || !valid_player_name(it->get<std::string>())) {
    refusal = error_response(422, "bad_name",
                             "A name has 3 to 16 characters: letters, digits, space, '_', '.' "
                             "and '-', with no space at either end and no two together.");
    return std::nullopt;
  }
  return it->get<std::string>();
}

Response Service::register_player(const Request &r)
{
  Response refusal;
  auto j = json_body(r, options_, refusal);
  if (!j)
    return refusal;
  auto name = name_field(*j, refusal);
  if (!name)
    return refusal;
  // The registration limit is charged after the body and the name have passed, so a mistyped name
  // does not use up an address's registrations. A name that turns out to be taken does.
  if (auto limited = over_limit(registrations_, r.address, clock_ms_(),
                                "Too many registrations from this address."))
    return *limited;
  // Storage gets the hash alone, so this answer is the one place where the secret can be read, and
  // a lost token cannot be rebuilt from the database. The token is the id, a dot and the secret,
  // the form that authenticate splits.
  std::string secret = new_secret();
  auto id = storage_.add_player(*name, name_key(*name), sha256_hex(secret), clock_ms_());
  if (!id)
    return error_response(409, "name_taken", "That name is taken.");
  std::string token = std::to_string(*id) + "." + secret;
  return json_response(201, json{{"id", *id}, {"name", *name}, {"token", token}});
}

Response Service::rename_player(const Request &r, const Player &p)
{
  Response refusal;
  auto j = json_body(r, options_, refusal);
  if (!j)
    return refusal;
  auto name = name_field(*j, refusal);
  if (!name)
    return refusal;
  // The result has three cases: 0 means that the name is taken, a negative number that the player
  // is gone, and anything else that the rename is done.
  int done = storage_.rename_player(p.id, *name, name_key(*name));
  if (done == 0)
    return error_response(409, "name_taken", "That name is taken.");
  if (done < 0)
    return error_response(404, "not_found", "No such player.");
  tables_changed();
  return json_response(200, json{{"id", p.id}, {"name", *name}});
}

Response Service::delete_player(const Player &p)
{
  if (!storage_.delete_player(p.id))
    return error_response(404, "not_found", "No such player.");
  // Table pages show the player's name and runs, so the cached ones have to be rebuilt.
  tables_changed();
  return json_response(200, json{{"deleted", p.id}});
}

Response Service::new_challenge(const Player &p)
{
  int64_t now = clock_ms_();
  if (auto refusal =
        over_limit(by_player_, std::to_string(p.id), now, "Too many requests for this player."))
    return *refusal;
  // A fixed seed of 0 or more gives every ordinary challenge the same game; a negative one means
  // that a fresh seed is drawn for each.
  int seed = options_.fixed_challenge_seed;
  if (seed < 0)
    seed = random_seed();
  // The seed stays on the server until the game starts: a challenge taken while the menus
  // show cannot be planned for.
  int64_t id = storage_.add_challenge(p.id, seed, now);
  return json_response(201, json{{"id", id},
                                 {"kind", "ordinary"},
                                 {"issued", now},
                                 {"expires", now + options_.challenge_lifetime_ms}});
}

// Returns the day's seed, remembering the last day asked for. The mutex is not held during the
// database call, so two first requests may both draw a number. Each merely offers its draw to
// storage and uses the seed that comes back.
int Service::today_seed(const std::string &day)
{
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    if (seed_day_ == day)
      return seed_of_day_;
  }
  // Drawn from the whole 31-bit range by the secret generator when the day's first request
  // comes, so nobody knows a day's seed before it begins; stored, so every process and
  // every later request of the day has the same one.
  int seed = storage_.daily_seed(day, random_seed());
  std::lock_guard<std::mutex> lock(cache_mutex_);
  seed_day_ = day;
  seed_of_day_ = seed;
  return seed;
}

// Unlike an ordinary challenge, this one names its seed at once, since /api/daily shows it to
// everybody. It still has to be started before submit takes a run for it.
Response Service::new_daily_challenge(const Player &p)
{
  int64_t now = clock_ms_();
  if (auto refusal =
        over_limit(by_player_, std::to_string(p.id), now, "Too many requests for this player."))
    return *refusal;
  std::string day = utc_day(now);
  int seed = today_seed(day);
  int64_t id = storage_.add_daily_challenge(p.id, seed, now, day);
  return json_response(201, json{{"id", id},
                                 {"seed", seed},
                                 {"day", day},
                                 {"issued", now},
                                 {"expires", now + options_.challenge_lifetime_ms}});
}

// p is null for a request without a token, and "you" is then left out. For a known player without
// a run that day, "you" is null.
Response Service::daily(const Player *p)
{
  std::string day = utc_day(clock_ms_());
  json rows = json::array();
  for (const TableEntry &e : storage_.daily_table(day, DAILY_ROWS))
    rows.push_back(entry_json(e));
  json body{{"day", day}, {"seed", today_seed(day)}, {"entries", rows}};
  if (p) {
    auto best = storage_.daily_best(day, p->id);
    body["you"] = best ? entry_json(*best) : json(nullptr);
  }
  return json_response(200, body);
}

// Sets the moment from which a run's time window is measured and reveals the seed. The read-only
// checks come first, so a request refused by them does not open the challenge.
Response Service::start_challenge(const Player &p, int64_t id)
{
  int64_t now = clock_ms_();
  auto c = storage_.challenge(id);
  if (!c)
    return error_response(404, "unknown_challenge", "No such challenge.");
  if (c->player_id != p.id)
    return error_response(403, "not_your_challenge", "That challenge is another player's.");
  if (c->used)
    return error_response(409, "challenge_used", "That challenge has been used.");
  // The test is strict: a challenge exactly as old as the lifetime can still be started. submit
  // applies the same limit to the same issue time, so starting late does not extend it.
  if (now - c->issued_ms > options_.challenge_lifetime_ms)
    return error_response(410, "challenge_expired", "That challenge is older than 24 hours.");
  // Opened once: the database decides between two requests at the same moment.
  if (c->opened_ms || !storage_.open_challenge(id, now))
    return error_response(409, "challenge_started", "That challenge's game has started already.");
  return json_response(200, json{{"id", id},
                                 {"kind", c->day.empty() ? "ordinary" : "daily"},
                                 {"seed", c->seed},
                                 {"opened", now},
                                 {"early_seconds", options_.too_fast_tolerance_ms / 1000.0},
                                 {"late_seconds", options_.too_late_tolerance_ms / 1000.0}});
}

// Checks run from cheap to costly: rate limit, query, the replay's own facts, duplicates, the
// challenge, the time window, then the pass budgets. Only a run that passes them all is queued to
// be played. The answer may therefore be sent before this returns or later from another thread.
void Service::submit(const Request &r, const Player &p, Reply &reply)
{
  int64_t now = clock_ms_();
  if (auto refusal =
        over_limit(by_player_, std::to_string(p.id), now, "Too many requests for this player."))
    return reply(*refusal);
  size_t q = r.target.find('?');
  auto query = parse_query(q == std::string::npos ? "" : r.target.substr(q + 1));
  int64_t challenge_id;
  if (!parse_id(query["challenge"], &challenge_id))
    return reply(error_response(400, "bad_request",
                                "Name the challenge: POST /api/runs?challenge=ID&version=V."));
  if (query["version"] != options_.rules_version)
    return reply(error_response(422, "wrong_version",
                                "This server plays the rules of version " +
                                  options_.rules_version + " only."));
  // This reads the replay's facts without playing it; verified_run plays it later. The pass limit
  // is applied here, so an overlong replay does not reach the queue.
  ReplayFacts facts = read_replay_facts(r.body, options_.max_passes);
  if (facts.verdict == ReplayFacts::unreadable)
    return reply(error_response(422, "bad_replay",
                                "The body is not a complete replay file whose checksum holds."));
  if (facts.verdict == ReplayFacts::too_long)
    return reply(error_response(422, "replay_too_long",
                                "The replay asks for more passes than a day of play."));
  if (facts.verdict == ReplayFacts::unrecorded_input)
    return reply(error_response(422, "unrecorded_input",
                                "The replay's log holds input the game never records."));
  std::string hash = sha256_hex(r.body);
  // Duplicates are looked for before the challenge is examined. A client that lost the first
  // answer and sends its run again would otherwise be told that the challenge is used, instead of
  // learning the run's id.
  if (auto same = storage_.run_with_game(facts.game_key, hash)) {
    if (same->second == p.id) {
      // The player's own game entered before (a retry, or the same game played again): the
      // answer says what was entered, as the first answer did.
      json answer{{"run", same->first}, {"duplicate", true}};
      // When storage gives no run for this id, the answer holds just the id and the duplicate
      // flag.
      if (auto entered = storage_.run(same->first)) {
        answer["score"] = entered->score;
        answer["floor"] = entered->floor;
        answer["combo"] = entered->combo;
        answer["passes"] = entered->passes;
      }
      return reply(json_response(200, answer));
    }
    return reply(copied());
  }
  auto c = storage_.challenge(challenge_id);
  if (!c)
    return reply(error_response(404, "unknown_challenge", "No such challenge."));
  if (c->player_id != p.id)
    return reply(error_response(403, "not_your_challenge", "That challenge is another player's."));
  if (c->used)
    return reply(error_response(409, "challenge_used", "That challenge has been used."));
  if (now - c->issued_ms > options_.challenge_lifetime_ms)
    return reply(error_response(410, "challenge_expired",
                                "That challenge is older than 24 hours."));
  if (!c->opened_ms)
    return reply(error_response(409, "challenge_not_started",
                                "That challenge's game was never started: start it first."));
  // The seed comes from the server, so a replay with another seed is of a game this challenge did
  // not hand out.
  if (facts.seed != c->seed)
    return reply(error_response(422, "wrong_seed", "The replay's seed is not the challenge's seed."));
  // The window is judged on arrival, before any verification: the log's length is the
  // game's (a game cannot outlast its log by more than its fall), checked again once played.
  if (Response late; window_refusal(options_, c->opened_ms, facts.log_passes, now, late))
    return reply(late);
  // Verification is the one costly step: its passes come out of the player's and the
  // address's budgets, so one player cannot take more than a fair share of the verifier.
  double cost = (double)facts.log_passes;
  std::string player_key = std::to_string(p.id);
  // The cost is counted in passes and charged to the address first, then to the player. If the
  // player's budget refuses, the address gets its passes back, so a refused run does not shrink
  // the budget of others behind the same address.
  int wait = passes_by_address_.take(r.address, now, cost);
  if (!wait && (wait = passes_by_player_.take(player_key, now, cost)))
    passes_by_address_.give_back(r.address, cost);
  if (wait) {
    Response refusal = error_response(429, "verification_budget",
                                      "Too many passes were verified lately for this player or "
                                      "address; send the run again later.");
    refusal.retry_after = wait;
    return reply(refusal);
  }
  // Counted before the check, so a stop either sees this run or this run sees the stop.
  in_flight_++;
  if (stopping_) {
    in_flight_--;
    return reply(stopping_response());
  }
  // The reply goes out before the count drops, so in_flight_ reaches zero only after the answers
  // have been handed over. Paths after the count was raised have to answer through this wrapper
  // exactly once, or the count would be wrong.
  Reply answered = [this, reply](Response answer) {
    reply(std::move(answer));
    in_flight_--;
  };
  // The job owns copies of what it needs: the request is gone by the time it runs.
  auto job = [this, reply = answered, player = p, challenge = *c, bytes = r.body, hash, now]() {
    // After abandon_waiting a queued replay is answered without being played. After stop_taking
    // alone it still runs to the end.
    if (abandoning_)
      return reply(stopping_response());
    std::variant<NewRun, Response> checked;
    try {
      checked = verified_run(player, challenge, bytes, hash, now);
    } catch (const std::exception &) {
      checked = error_response(500, "internal", "The server failed to answer this request.");
    }
    if (auto *refusal = std::get_if<Response>(&checked)) {
      reply(*refusal);
      return;
    }
    NewRun run = std::get<NewRun>(std::move(checked));
    // The figures are copied here because run is moved into the writer below, and the callback
    // needs them once it is gone.
    int score = run.score, floor = run.floor, combo = run.combo, passes = run.passes;
    json before;
    try {
      before = places_before(storage_, player.id, challenge.day, run.submitted_ms);
    } catch (const std::exception &) {
      // The places are a courtesy: a run the database takes is answered without them.
    }
    writer_.post(std::move(run), [this, reply, score, floor, combo, passes, before](
                                   const AddRunResult *added, bool unavailable) {
      // Only a newly stored run changes the tables. A failure to refresh the generation is
      // ignored, because the run is already in the database and its player still has to be
      // answered.
      if (added && added->kind == AddRunResult::added) {
        try {
          tables_changed();
        } catch (const std::exception &) {
        }
      }
      // The outcomes repeat checks made in submit on purpose. Two copies of one game, or two runs
      // for one challenge, can both pass those checks while neither is stored yet, so the result
      // of add_runs decides.
      if (!added) {
        Response answer =
          unavailable ? error_response(503, "storage_unavailable",
                                       "The score database cannot be reached; try again shortly.")
                      : error_response(500, "internal", "The server failed to answer this request.");
        if (unavailable)
          answer.retry_after = 5;
        reply(answer);
      } else if (added->kind == AddRunResult::challenge_used) {
        reply(error_response(409, "challenge_used", "That challenge has been used."));
      } else if (added->kind == AddRunResult::copied) {
        reply(copied());
      } else if (added->kind == AddRunResult::duplicate) {
        reply(json_response(200, json{{"run", added->run_id},
                                      {"duplicate", true},
                                      {"score", score},
                                      {"floor", floor},
                                      {"combo", combo},
                                      {"passes", passes}}));
      } else {
        json answer{{"run", added->run_id},
                    {"score", score},
                    {"floor", floor},
                    {"combo", combo},
                    {"passes", passes}};
        // before stays a null JSON value when the places could not be read, and the field is then
        // left out.
        if (before.is_object())
          answer["previous_ranks"] = before;
        reply(json_response(201, answer));
      }
    });
  };
  // post returns false when it does not take the job. The refusal goes through answered, which was
  // copied into the job and not moved, so the in-flight count drops here too.
  if (!queue_.post(job)) {
    Response busy = error_response(503, "busy", "Too many replays are waiting to be verified.");
    busy.retry_after = 2;
    answered(busy);
  }
}

void Service::stop_taking()
{
  stopping_ = true;
}

// Goes further than stop_taking: new runs are refused, and those waiting in the queue are answered
// with 503 instead of being played. A replay already being played is not interrupted.
void Service::abandon_waiting()
{
  stopping_ = true;
  abandoning_ = true;
}

// Plays the replay and returns either a run ready to store or the refusal to send. It runs inside
// the queued job, so it works on the job's copies. The numbers stored are those the played game
// gave, not those read on arrival.
std::variant<NewRun, Response> Service::verified_run(const Player &p, const Challenge &c,
                                                     const std::string &bytes,
                                                     const std::string &hash, int64_t arrived_ms)
{
  // The steady clock does not jump when the system time is set, so the measured duration cannot
  // come out negative.
  auto started = std::chrono::steady_clock::now();
  ReplayFacts facts = verify_replay_bytes(bytes, options_.max_passes);
  server_metrics().verify_played(
    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  if (facts.verdict != ReplayFacts::ok) {
    // A replay refused once played uses its challenge: one challenge cannot carry a stream
    // of costly replays. The refusal stands even when the database does not answer.
    try {
      storage_.use_challenge(c.id);
    } catch (const std::exception &) {
    }
    return error_response(422, "replay_mismatch",
                          "Played through the rules, the replay does not end with the score, "
                          "floor and combo its header claims.");
  }
  if (Response refusal; window_refusal(options_, c.opened_ms, facts.passes, arrived_ms, refusal))
    return refusal;
  // This is the clock after verification, not the arrival time on which the window was judged. It
  // becomes submitted_ms, and places_before measures its periods from the same value.
  int64_t now = clock_ms_();
  NewRun run;
  run.seed = facts.seed;
  run.game_key = facts.game_key;
  run.signals = facts.signals;
  run.path = facts.path;
  // A path that follows another player's run on this seed nearly all the way is put before
  // the moderators; it is stored all the same.
  run.follows = storage_.followed_run(facts.seed, p.id, options_.follow_candidates,
                                      [&](const std::string &other) {
                                        return path_follows(facts.path, other);
                                      });
  run.player_id = p.id;
  run.challenge_id = c.id;
  run.score = facts.score;
  run.floor = facts.floor;
  run.combo = facts.combo;
  run.passes = facts.passes;
  run.replay_hash = hash;
  run.replay = bytes;
  run.submitted_ms = now;
  return run;
}

std::string Service::cached_table(Board board, int period, int64_t since)
{
  // The generation is read before the table. If a run is stored in between, newer rows are kept
  // under the older number and the next request rebuilds them; the other order could keep old rows
  // under the new number.
  int64_t generation = storage_.generation();
  auto key = std::make_pair((int)board, period);
  {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    auto it = cache_.find(key);
    // since is compared as well, because "today" and "week" start anew at midnight even when no
    // run has come in and the generation is unchanged.
    if (it != cache_.end() && it->second.generation == generation && it->second.since == since)
      return it->second.json;
  }
  json entries = json::array();
  for (const TableEntry &e : storage_.table(board, since, options_.table_size))
    entries.push_back(entry_json(e));
  std::string text = entries.dump();
  // The lock is not held while the table is read, so two requests may build the same text, and the
  // later one replaces the earlier. The map stays small: three boards by three periods, at most
  // nine entries.
  std::lock_guard<std::mutex> lock(cache_mutex_);
  cache_[key] = CachedTable{generation, since, text};
  return text;
}

Response Service::tables(const Request &r, const Player *p)
{
  size_t q = r.target.find('?');
  auto query = parse_query(q == std::string::npos ? "" : r.target.substr(q + 1));
  Board board;
  int period = period_from(query["period"]);
  if (!board_from(query["board"], &board) || period < 0)
    return error_response(400, "bad_request",
                          "board is score, floor or combo; period is all, week or today.");
  int64_t since = period_start(period, clock_ms_());
  // The body is joined by hand so that the cached entries go in as text, without being parsed and
  // written again. The other parts are fixed names and a date, which need no JSON escaping.
  std::string body = "{\"board\":\"" + std::string(board_name(board)) + "\",\"period\":\"" +
                     period_names[period] + "\",\"since\":\"" + iso_date(since) +
                     "\",\"entries\":" + cached_table(board, period, since);
  // The player's own entry is read for each request and added outside the cached text, which all
  // callers share.
  if (p) {
    auto best = storage_.player_best(board, since, p->id);
    body += ",\"you\":" + (best ? entry_json(*best).dump() : std::string("null"));
  }
  body += "}";
  Response out;
  out.body = body;
  return out;
}

Response Service::run(int64_t id)
{
  auto info = storage_.run(id);
  if (!info)
    return error_response(404, "not_found", "No such run.");
  // Rank 0 stands for "no rank", since a run looked up by its id is not seen as part of a table.
  return json_response(200, entry_json(TableEntry{0, *info}));
}

// A missing replay has two causes, told apart by asking for the run: a run that is there without
// its replay gives 410, an unknown run 404.
Response Service::replay(int64_t id)
{
  auto bytes = storage_.replay(id);
  if (!bytes) {
    if (storage_.run(id))
      return error_response(410, "replay_dropped",
                            "This run's replay was dropped: it left every table long ago.");
    return error_response(404, "not_found", "No such run.");
  }
  Response out;
  out.content_type = "application/octet-stream";
  out.body = std::move(*bytes);
  out.disposition = "attachment; filename=\"run-" + std::to_string(id) + ".kvl\"";
  return out;
}

// Builds the cache key and fills in *address when it comes in empty. "/index.html" without a
// period gives "/?0", "/?period=week" gives "/?1", "daily" gives "/?3", and an unknown period
// falls back to "/?0". Other paths are their own key, so a query on them makes no separate entry.
std::string Service::page_key(const Request &r, const std::string &path,
                              const std::map<std::string, std::string> &query,
                              std::string *address)
{
  std::string key = path;
  if (path == "/" || path == "/index.html") {
    key = "/";
    auto p = query.find("period");
    std::string name = p == query.end() ? "" : p->second;
    int period = period_from(name);
    key += "?" + std::to_string(period < 0 ? (name == "daily" ? 3 : 0) : period);
  }
  if (address->empty()) {
    // The address the player used, when it is a plain host name or address.
    std::string host = r.host.size() <= 255 ? r.host : "";
    for (char c : host)
      if (!isalnum((unsigned char)c) && !strchr(".-:[]_", c))
        host.clear();
    *address = "http://" + (host.empty() ? std::string("localhost") : host);
    // An address taken from the request is written into the page's links, so it has to be part of
    // the key, or players who use different host names would share one page. The space marks where
    // page cuts it off again.
    key += " " + *address;
  }
  return key;
}

// The quick way for pages: true with the answer when an up-to-date copy is cached, otherwise
// false, and the request takes the normal route. It does not build pages, so slow work stays off
// the calling thread.
bool Service::answer_cached(const Request &r, Response *out)
{
  if (!options_.pages_on_io_thread || r.method != "GET")
    return false;
  std::string path = r.target.substr(0, r.target.find('?'));
  if (!(path == "/" || path == "/index.html" || path == "/join" || path == "/feed.atom" ||
        path.compare(0, 9, "/players/") == 0 || path.compare(0, 6, "/runs/") == 0))
    return false;
  size_t q = r.target.find('?');
  auto query = parse_query(q == std::string::npos ? "" : r.target.substr(q + 1));
  std::string address = site_.address;
  std::string key = page_key(r, path, query, &address);
  int64_t now = clock_ms_();
  int64_t clips = clips_ ? clips_->generation() : 0;
  // The number of the UTC day, computed as in page. A copy made yesterday no longer matches after
  // midnight.
  int64_t day = now / (24LL * 3600 * 1000);
  int64_t generation;
  try {
    generation = current_generation();
  } catch (const std::exception &) {
    return false;  // the worker answers, 503 or not
  }
  {
    std::lock_guard<std::mutex> lock(page_mutex_);
    // The limit below is charged only after a copy is found. On a miss, route charges the same
    // request itself, and charging here first would count it twice.
    auto it = pages_.find(key);
    if (it == pages_.end() || it->second.generation != generation ||
        it->second.clips != clips || it->second.day != day)
      return false;
    // Counted against the address like every request; a refusal goes the slow way.
    if (by_address_.take(r.address, now))
      return false;
    out->status = it->second.status;
    out->content_type = it->second.content_type;
    out->body = it->second.body;
  }
  return true;
}

// A page from the cache while nothing it shows has changed: the tables' generation (every
// new, hidden or removed run, every rename), the clips' generation, and the day (today's
// and this week's tables start anew).
Response Service::page(const Request &r, const std::string &path)
{
  size_t q = r.target.find('?');
  auto query = parse_query(q == std::string::npos ? "" : r.target.substr(q + 1));
  SiteInfo site = site_;
  std::string key = page_key(r, path, query, &site.address);
  int64_t now = clock_ms_();
  // Read before the page is built, so a change during the build leaves a page that is rebuilt at
  // the next request rather than an old page under a new number.
  int64_t generation = current_generation();
  int64_t clips = clips_ ? clips_->generation() : 0;
  int64_t day = now / (24LL * 3600 * 1000);
  Response out;
  {
    std::lock_guard<std::mutex> lock(page_mutex_);
    auto it = pages_.find(key);
    if (it != pages_.end() && it->second.generation == generation && it->second.clips == clips &&
        it->second.day == day) {
      out.status = it->second.status;
      out.content_type = it->second.content_type;
      out.body = it->second.body;
      return out;
    }
  }
  int status = 200;
  // Cutting the key at the space leaves the normalized path, so build_page sees "/?1" rather than
  // the text of the request.
  out.body = build_page(key.substr(0, key.find(' ')), query, site, now, &status);
  out.status = status;
  out.content_type = path == "/feed.atom" ? "application/atom+xml; charset=utf-8"
                                          : "text/html; charset=utf-8";
  std::lock_guard<std::mutex> lock(page_mutex_);
  // A full cache is emptied instead of dropping single entries. This also clears pages of past
  // days and generations, which nothing else removes unless their own key is asked for again.
  if (pages_.size() >= options_.page_cache_entries)
    pages_.clear();
  pages_[key] = CachedPage{generation, clips, day, out.status, out.content_type, out.body};
  return out;
}

// Expects the normalized path from page_key, where the front page is "/?" and a period number. The
// query parameter is unused, so nothing that is missing from the cache key can change a page.
// *status is written for 404 pages alone, and the caller sets 200 beforehand.
std::string Service::build_page(const std::string &path,
                                const std::map<std::string, std::string> &, const SiteInfo &site,
                                int64_t now, int *status)
{
  if (path.compare(0, 2, "/?") == 0) {
    int period = std::stoi(path.substr(2));
    if (period == 3 && !site.has_daily)
      period = 0;
    if (period == 3) {
      // The daily climb: one seed for everyone today, one table by score.
      std::string day = utc_day(now);
      return tables_page(site, period,
                         {PageTable{Board::score, storage_.daily_table(day, options_.table_size)}},
                         now, day);
    }
    int64_t since = period_start(period, now);
    std::vector<PageTable> boards;
    for (Board b : {Board::score, Board::floor, Board::combo})
      boards.push_back(PageTable{b, storage_.table(b, since, options_.table_size)});
    return tables_page(site, period, boards, now, "");
  }
  if (path == "/join")
    return join_page(site);
  if (path == "/feed.atom")
    return records_feed(site, storage_.records(50));
  int64_t id;
  const std::string runs = "/runs/", players = "/players/";
  if (path.compare(0, runs.size(), runs) == 0 && parse_id(path.substr(runs.size()), &id)) {
    if (auto info = storage_.run(id)) {
      RunPageFacts f;
      f.run = *info;
      for (Board b : {Board::score, Board::floor, Board::combo}) {
        // A table holds a player's best run, so a rank is shown on a board only if this run is
        // that best one. A since of 0 means the all-time tables.
        auto best = storage_.player_best(b, 0, info->player_id);
        if (best && best->run.id == id)
          f.ranks[(int)b] = best->rank;
      }
      f.clip = clips_ ? clips_->state(id) : ClipState::none;
      return run_page(site, f);
    }
    *status = 404;
    return not_found_page(site, "There is no run " + std::to_string(id) + " here.");
  }
  if (path.compare(0, players.size(), players) == 0 &&
      parse_id(path.substr(players.size()), &id)) {
    if (auto p = storage_.player(id)) {
      PlayerPageFacts f;
      f.player = *p;
      // The page needs the name and the runs, not the secret's hash, so the hash is cleared before
      // the player is handed to the page code.
      f.player.secret_hash.clear();
      for (Board b : {Board::score, Board::floor, Board::combo})
        if (auto best = storage_.player_best(b, 0, id)) {
          f.best.push_back(*best);
          f.best_boards.push_back(b);
        }
      f.recent = storage_.player_runs(id, 20);
      return player_page(site, f);
    }
    *status = 404;
    return not_found_page(site, "There is no such player here.");
  }
  *status = 404;
  return not_found_page(site, "Nothing is here.");
}

// The name is a key into the map that load_art filled, so a request cannot reach other files. Of
// the four names kept there one ends in ".css" and the others are PNG pictures, which is why two
// content types are enough.
Response Service::art(const std::string &name)
{
  auto it = art_.find(name);
  if (it == art_.end())
    return error_response(404, "not_found", "Nothing is here.");
  Response out;
  out.content_type = name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0
                       ? "text/css; charset=utf-8"
                       : "image/png";
  out.body = it->second;
  out.cache_control = "public, max-age=86400";
  return out;
}

// /clips/ID.mp4, .webm or .png: a clip the worker made, read from its cache.
Response Service::clip(const std::string &name)
{
  // The name is split at the first dot, so "12.tar.png" has the extension "tar.png" and is
  // refused. What goes on is a number and one of three fixed extensions, so no text from the
  // request can steer the file path.
  size_t dot = name.find('.');
  int64_t id;
  if (!clips_ || dot == std::string::npos || !parse_id(name.substr(0, dot), &id))
    return error_response(404, "not_found", "No such clip.");
  std::string ext = name.substr(dot + 1);
  if (ext != "mp4" && ext != "webm" && ext != "png")
    return error_response(404, "not_found", "No such clip.");
  // A hidden or removed run's clip goes with it.
  std::string file = storage_.run(id) ? clips_->file(id, ext) : "";
  // The file is checked at request time because a clip may not be rendered, and anything but a
  // regular file is refused. The response carries the path in place of the bytes.
  struct stat st;
  if (file.empty() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return error_response(404, "not_found", "This clip is not rendered.");
  Response out;
  out.content_type = ext == "mp4" ? "video/mp4" : ext == "webm" ? "video/webm" : "image/png";
  out.file = file;
  out.cache_control = "public, max-age=300";
  return out;
}

// check is expected to throw when the database cannot be used, and handle turns that into a 503 or
// 500, so "ok" is sent only when the check came through.
Response Service::health()
{
  storage_.check();
  Response out;
  out.content_type = "text/plain; charset=utf-8";
  out.body = "ok\n";
  return out;
}

// Gives older runs the game key that duplicate checks look up, in batches of 200, and returns how
// many got one. Runs whose replay does not read cleanly, or whose game another run already holds,
// are left without a key.
int Service::key_old_runs()
{
  int keyed = 0;
  int64_t after = 0;
  for (;;) {
    auto batch = storage_.runs_without_game_key(after, 200);
    if (batch.empty())
      return keyed;
    for (auto &[id, bytes] : batch) {
      // after moves on before the run is examined, so skipped runs are not fetched again and the
      // loop reaches an empty batch. Batches have to come in rising order of id for this to miss
      // none.
      after = id;
      ReplayFacts f = read_replay_facts(bytes, options_.max_passes);
      if (f.verdict != ReplayFacts::ok)
        continue;
      if (storage_.set_game_key(id, f.game_key, f.seed, f.signals))
        keyed++;
      else
        log_event("warning", "run " + std::to_string(id) +
                               " is the same game as an earlier run; it stays as it is for a "
                               "moderator to look at");
    }
  }
}

// Storage gets points in time, not ages: with now at 1000 and a keep time of 300 the limit is 700.
// Challenges use the same lifetime as start_challenge and submit, so one older than the limit
// would be refused there anyway.
void Service::prune()
{
  int64_t now = clock_ms_();
  storage_.prune(now - options_.replay_keep_ms, now - options_.challenge_lifetime_ms);
}

}  // namespace vantrel_server
