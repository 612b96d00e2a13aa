// The score server's check of a replay, through the game's own loader and the same rules
// function `vantrel-replay verify` uses. Every verification plays a game of its own, so
// they run side by side: on the verification queue's pool of threads.
#pragma once
#include "server/storage.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel_server {

struct ReplayFacts {
  // unrecorded_input: the log holds input the game never records (anything but left,
  // right, jump and the end marker); such a log is no played game.
  enum Verdict { ok, unreadable, too_long, mismatch, unrecorded_input } verdict = unreadable;
  int seed = 0;
  int score = 0, floor = 0, combo = 0;  // as the header claims
  long long log_passes = 0;
  int passes = 0;  // passes the game took when played (after verification)
  // The game as the rules read it: hex SHA-256 of the seed, the rejump setting and the log
  // with runs of equal input merged. The name, the date and how the log was cut into
  // entries do not count.
  std::string game_key;
  InputSignals signals;
  // After verification: the player's position every PATH_STRIDE passes (x and y rounded,
  // two little-endian int32 each), at most PATH_SAMPLES of them.
  std::string path;
};

enum { PATH_STRIDE = 10, PATH_SAMPLES = 4096 };
// A run follows another when at least this share of its path's samples has the other's
// player within 2 pixels (both ways) at the same pass.
const double FOLLOW_SHARE = 0.95;
// Whether path a follows path b; never when a is shorter than 10 seconds of play. Decided
// as soon as too many of a's samples are off b's: the follow check compares each new run
// with hundreds of others.
bool path_follows(const std::string &a, const std::string &b);

// Whether a run arrives inside its live window: no sooner after its challenge opened than
// its game lasts less early_ms, no later than the game's length plus late_ms.
enum class LiveWindow { open, too_fast, too_late };
LiveWindow live_window(int64_t opened_ms, long long passes, int64_t arrived_ms, int64_t early_ms,
                       int64_t late_ms);

// What the rules need before verifying: nothing to start (they link no Allegro); always
// true. Kept as the first step of every verifying program.
bool start_headless_rules();
// Loads the bytes and reads what the header and the log say, without playing: unreadable
// (not a complete replay whose checksum holds), too_long (the log asks for more than
// max_passes passes), unrecorded_input, else ok with the game's key and the input's
// signals. Safe on any thread.
ReplayFacts read_replay_facts(const std::string &bytes, long long max_passes);
// Plays the replay through the rules: ok when it ends as a played game ends with the
// header's score, floor and combo, mismatch otherwise. Safe on any thread.
// With the facts of read_replay_facts and the path.
ReplayFacts verify_replay_bytes(const std::string &bytes, long long max_passes);

// A bounded queue of verification jobs run by a pool of threads; with no thread a job runs
// at once inside post (the in-process fuzz target).
class VerifyQueue {
public:
  VerifyQueue(size_t capacity, unsigned threads);
  // One thread per core.
  static unsigned default_threads();
  ~VerifyQueue();
  // False when the queue is full: the caller answers 503.
  bool post(std::function<void()> job);
  size_t waiting();

private:
  void work();
  size_t capacity_;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  struct Job {
    std::function<void()> run;
    std::chrono::steady_clock::time_point queued;
  };
  std::deque<Job> jobs_;
  std::vector<std::thread> threads_;
};

}  // namespace vantrel_server
