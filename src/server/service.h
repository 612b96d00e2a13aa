// The score server's requests, apart from HTTP: each request is parsed and bounded, the
// player authenticated, a submission checked against its challenge and verified through
// the rules on the verification queue, and the result handed to storage. The HTTP layer
// (http_server.cpp) and the in-process fuzz target both call Service::handle.
#pragma once
#include "server/page.h"
#include "server/rate_limit.h"
#include "server/storage.h"
#include "server/verify.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel_server {

struct Request {
  std::string method;         // "GET", "POST", ...
  std::string target;         // path and query, as sent
  std::string authorization;  // the Authorization header, "" when none
  std::string body;
  std::string address;        // the peer as rate limits count it (an IPv6 /64); never stored
  std::string host;           // the Host header, "" when none
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  int retry_after = 0;  // seconds; sent as Retry-After when above 0
  std::string disposition;  // Content-Disposition, for replay downloads
  std::string cache_control;  // Cache-Control, "" for none
  // A file sent as the body, read from disk as the connection takes it (a clip of many MiB
  // is never held in memory whole); body is then empty.
  std::string file;
};

using Reply = std::function<void(Response)>;

struct ServiceOptions {
  std::string rules_version;            // the version a submission must name
  int fixed_challenge_seed = -1;        // for tests only: every challenge carries this seed
  size_t max_json_bytes = 16 * 1024;
  int max_json_depth = 8;
  long long max_passes = 24LL * 3600 * 50;  // a day of play
  int64_t challenge_lifetime_ms = 24LL * 3600 * 1000;
  // A run arrives within its game's length less too_fast_tolerance_ms and its length plus
  // too_late_tolerance_ms after its challenge opened.
  int64_t too_fast_tolerance_ms = 2000;
  int64_t too_late_tolerance_ms = 30000;
  int follow_candidates = 200;  // other players' runs on a seed a new path is compared with
  double address_rate = 50, address_burst = 100;      // every request, per address
  double register_rate = 10.0 / 3600, register_burst = 5;  // registrations, per address
  double player_rate = 5, player_burst = 20;          // challenges and submissions, per player
  // Passes verified per hour: a player plays at most one or two games at once, an address
  // may be a whole club behind one router. 0 turns one off.
  double verify_passes_per_player = 360000, verify_passes_per_address = 3600000;
  size_t verify_queue = 256;
  bool threaded_verification = true;
  // Threads verifying replays when threaded, each playing its own game; 0 for one per core.
  unsigned verify_threads = 0;
  int table_size = 100;
  int64_t replay_keep_ms = 30LL * 24 * 3600 * 1000;
  // The pages: the server's name, the address players type into the game ("" for the
  // Host the request names), where to get the game, and the folder of the game's pictures
  // and colours for the web (logo.png, icon.png, poster.png, palette.css; "" for none).
  std::string server_name = "Vantrel world tables";
  std::string public_url;
  std::string download_url;
  std::string web_dir;
  size_t page_cache_entries = 2048;
  // How often the pages look at the tables' generation, in ms: this process's own changes
  // show at once, another process's (a second server, a moderation command) within this
  // time. 0: every page request asks the database (cheap for SQLite, where it reads the
  // file's shared memory; PostgreSQL's is a round trip).
  int generation_poll_ms = 0;
  // Cached pages answered on the I/O thread (see answer_cached); only where asking for the
  // generation never waits long: SQLite, or a poll.
  bool pages_on_io_thread = false;
};

// The clips of runs as the pages see them (the clip worker, see clip_worker.h).
class ClipSource {
public:
  virtual ~ClipSource() = default;
  virtual ClipState state(int64_t run) = 0;
  // The file of a made clip: ext is "mp4", "webm" or "png"; "" when there is none.
  virtual std::string file(int64_t run, const std::string &ext) = 0;
  // Rises whenever a clip is made or removed: cached run pages are valid while it stays.
  virtual int64_t generation() = 0;
};

// Stores verified runs on a thread of its own: every run waiting when the thread comes
// round goes into one transaction, so a burst of submissions costs one write to disk
// instead of one each. Each run is answered only once its transaction has committed.
// Without a thread (the in-process fuzz target) a run is stored at once inside post.
class RunWriter {
public:
  // The stored run's result, or nothing when the transaction failed (unavailable says
  // whether the database could not be reached).
  using Done = std::function<void(const AddRunResult *result, bool unavailable)>;
  RunWriter(Storage &storage, size_t capacity, bool threaded);
  ~RunWriter();  // stores what is waiting, then stops
  // Waits while `capacity` runs are already waiting: a slow database holds back the
  // verification, whose queue then refuses new submissions.
  void post(NewRun run, Done done);

private:
  struct Item {
    NewRun run;
    Done done;
  };
  void work();
  void store(std::vector<Item> &batch);
  Storage &storage_;
  size_t capacity_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::vector<Item> items_;
  std::thread thread_;
};

class Service {
public:
  Service(Storage &storage, ServiceOptions options, std::function<int64_t()> clock_ms);
  ~Service();
  // Answers the request by calling reply exactly once: at once, or from the verification
  // thread for a submission. Never throws.
  void handle(const Request &request, Reply reply);
  // Drops old replays and expired challenges (the server calls this now and then).
  void prune();
  // Keys the runs stored before runs were keyed on their game (from their replays, without
  // playing them), so a copy of one of those is refused too. Returns the runs keyed; runs
  // whose game another run already has stay unkeyed and are written to the log.
  int key_old_runs();
  // The clips the run pages show; null for none. Set before serving.
  void set_clips(ClipSource *clips) { clips_ = clips; }
  const SiteInfo &site() const { return site_; }
  // A page answered from the cache, without the database: true with *out set when the
  // request is a GET of a page made since the last change. For the I/O thread; never blocks
  // on anything but a short lock.
  bool answer_cached(const Request &request, Response *out);
  // Something a page shows has changed through this process (a run stored, hidden or
  // removed, a rename): the next page request sees it.
  void tables_changed();

  // Stopping: from stop_taking on, new submissions are answered 503 "stopping" (with
  // Retry-After, so clients send them again to the next server); those already taken are
  // verified and stored as usual. From abandon_waiting on, a taken run that has not started
  // verification is answered 503 "stopping" at once. in_flight counts the runs taken and not
  // yet answered; once it is 0, no reply is pending.
  void stop_taking();
  void abandon_waiting();
  size_t in_flight() const { return in_flight_; }

private:
  struct Auth;
  void route(const Request &r, Reply &reply);
  Response register_player(const Request &r);
  Response rename_player(const Request &r, const Player &p);
  Response delete_player(const Player &p);
  Response new_challenge(const Player &p);
  // The daily climb: today's seed (drawn and stored by the day's first request), a
  // challenge on it, and the day's table.
  int today_seed(const std::string &day);
  Response new_daily_challenge(const Player &p);
  Response daily(const Player *p);
  Response start_challenge(const Player &p, int64_t id);
  void submit(const Request &r, const Player &p, Reply &reply);
  // Verifies the replay and checks its timing: the run to store, or the refusal.
  std::variant<NewRun, Response> verified_run(const Player &p, const Challenge &c,
                                              const std::string &bytes, const std::string &hash,
                                              int64_t arrived_ms);
  Response tables(const Request &r, const Player *p);
  Response run(int64_t id);
  Response replay(int64_t id);
  Response page(const Request &r, const std::string &path);
  Response art(const std::string &name);
  Response clip(const std::string &name);
  std::string build_page(const std::string &path, const std::map<std::string, std::string> &query,
                         const SiteInfo &site, int64_t now, int *status);
  void load_art();
  Response health();
  std::string cached_table(Board board, int period, int64_t since);
  std::optional<Player> authenticate(const Request &r, Response &refusal);

  Storage &storage_;
  ServiceOptions options_;
  std::function<int64_t()> clock_ms_;
  RateLimiter by_address_, registrations_, by_player_;
  RateLimiter passes_by_player_, passes_by_address_;
  // The writer outlives the queue: verification jobs hand their runs to it.
  RunWriter writer_;
  VerifyQueue queue_;
  std::mutex cache_mutex_;
  struct CachedTable {
    int64_t generation = -1;
    int64_t since = 0;
    std::string json;
  };
  std::map<std::pair<int, int>, CachedTable> cache_;
  std::string seed_day_;  // the day whose seed is known (under cache_mutex_)
  int seed_of_day_ = 0;
  std::atomic<bool> stopping_{false}, abandoning_{false};
  std::atomic<size_t> in_flight_{0};
  // Pages as sent, by path and host, valid while the tables' and the clips' generations
  // and the day stay.
  struct CachedPage {
    int64_t generation = -1, clips = -1, day = -1;
    int status = 200;
    std::string content_type, body;
  };
  std::mutex page_mutex_;
  std::map<std::string, CachedPage> pages_;
  // The page's cache key; the address the join box shows in *address.
  std::string page_key(const Request &r, const std::string &path,
                       const std::map<std::string, std::string> &query, std::string *address);
  int64_t current_generation();
  std::atomic<int64_t> known_generation_{-1};
  std::mutex watch_mutex_;
  std::condition_variable watch_wake_;
  bool watch_stop_ = false;
  std::thread watcher_;
  SiteInfo site_;
  std::map<std::string, std::string> art_;  // file name to bytes
  ClipSource *clips_ = nullptr;
};

// A JSON error answer: {"error": code, "message": text}.
Response error_response(int status, const std::string &code, const std::string &message);
// 3 to 16 characters from letters, digits, space, '_', '.', '-', not starting or ending
// with a space, no two spaces together.
bool valid_player_name(const std::string &name);
// The UTC day of a time, "YYYY-MM-DD".
std::string utc_day(int64_t ms);
// Rows a daily table answers with.
enum { DAILY_ROWS = 10 };
// Start of the period (0 all time, 1 this week from Monday, 2 today), UTC milliseconds.
int64_t period_start(int period, int64_t now_ms);

}  // namespace vantrel_server
