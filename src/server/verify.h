// The score server's check of a replay, through the game's own loader and the same rules
// function `vantrel-replay verify` uses. Every verification plays a game of its own, so
// they run side by side: on the verification queue's pool of threads.
#pragma once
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
  enum Verdict { ok, unreadable, too_long, mismatch } verdict = unreadable;
  int seed = 0;
  int score = 0, floor = 0, combo = 0;  // as the header claims
  long long log_passes = 0;
  int passes = 0;  // passes the game took when played (after verification)
};

// Starts what the rules need without a display (Allegro's null system, the player record)
// and turns off decoration and logging. Once per process, before any verification.
bool start_headless_rules();
// Loads the bytes and reads what the header and the log say, without playing: unreadable
// (not a complete replay whose checksum holds), too_long (the log asks for more than
// max_passes passes), else ok. Safe on any thread.
ReplayFacts read_replay_facts(const std::string &bytes, long long max_passes);
// Plays the replay through the rules: ok when it ends as a played game ends with the
// header's score, floor and combo, mismatch otherwise. Safe on any thread.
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
