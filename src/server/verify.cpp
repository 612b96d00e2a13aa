// Replay checks of the score server (see verify.h).
#include "server/verify.h"

#include "server/metrics.h"

#include "game/game.h"
#include "replay/replay.h"

#include <allegro.h>
#include <errno.h>
#include <stdlib.h>

namespace vantrel_server {

bool start_headless_rules()
{
  static std::mutex starting;
  static bool started = false;
  std::lock_guard<std::mutex> lock(starting);
  if (started)
    return true;
  if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return false;
  started = true;
  return true;
}

static ReplayFacts facts_of(const REPLAY *r, long long max_passes)
{
  ReplayFacts f;
  f.seed = r->seed;
  f.score = r->score;
  f.floor = r->floor;
  f.combo = r->combo;
  f.log_passes = replay_log_passes(r);
  f.verdict = f.log_passes > max_passes ? ReplayFacts::too_long : ReplayFacts::ok;
  return f;
}

ReplayFacts read_replay_facts(const std::string &bytes, long long max_passes)
{
  REPLAY *r = load_replay_bytes(reinterpret_cast<const unsigned char *>(bytes.data()),
                                bytes.size());
  if (!r)
    return ReplayFacts{};
  ReplayFacts f = facts_of(r, max_passes);
  destroy_replay(r);
  return f;
}

ReplayFacts verify_replay_bytes(const std::string &bytes, long long max_passes)
{
  REPLAY *r = load_replay_bytes(reinterpret_cast<const unsigned char *>(bytes.data()),
                                bytes.size());
  if (!r)
    return ReplayFacts{};
  ReplayFacts f = facts_of(r, max_passes);
  if (f.verdict != ReplayFacts::ok) {
    destroy_replay(r);
    return f;
  }
  // A game of its own on this thread: verifications run side by side.
  GAME_OUTCOME out;
  f.verdict = verify_replay(r, &out) ? ReplayFacts::ok : ReplayFacts::mismatch;
  f.passes = out.passes;
  destroy_replay(r);
  return f;
}

VerifyQueue::VerifyQueue(size_t capacity, unsigned threads) : capacity_(capacity)
{
  for (unsigned i = 0; i < threads; i++)
    threads_.emplace_back([this] { work(); });
}

unsigned VerifyQueue::default_threads()
{
  unsigned cores = std::thread::hardware_concurrency();
  return cores ? cores : 1;
}

VerifyQueue::~VerifyQueue()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

bool VerifyQueue::post(std::function<void()> job)
{
  if (threads_.empty()) {
    job();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.size() >= capacity_)
      return false;
    jobs_.push_back(Job{std::move(job), std::chrono::steady_clock::now()});
  }
  server_metrics().verify_queue_change(1);
  ready_.notify_one();
  return true;
}

size_t VerifyQueue::waiting()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

void VerifyQueue::work()
{
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    server_metrics().verify_queue_change(-1);
    server_metrics().verify_waited(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - job.queued).count());
    job.run();
  }
}

}  // namespace vantrel_server
