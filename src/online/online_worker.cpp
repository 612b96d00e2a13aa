// The one background worker of online play: a thread that runs one network call at a time.
// The game's thread hands it a job only while it is idle and takes the answer back between
// frames; both sides hold the lock only to copy a record, never across a call.
#include "online/online.h"

#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Lives on the heap and is never freed: a thread still inside a call when the game leaves
// may touch it until the process is gone.
struct WORKER {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable ended;
  ONLINE_JOB job;        // the job given, then its answer
  int busy = 0;          // a job is given and not yet answered
  int answered = 0;      // the answer waits to be taken
  int stopping = 0;
  int running = 0;       // the thread has not ended
  std::atomic<int> abort{0};
  FETCH_PROGRESS progress = {0, 0};
};

WORKER *worker = nullptr;
// Workers that were stopped stay reachable here: freeing one races with its thread's last
// unlock, and one small record per run is nothing.
WORKER *retired_worker = nullptr;

}  // namespace

int check_world_replay(const unsigned char *bytes, size_t size, char *error, int error_size)
{
  REPLAY *r = load_replay_bytes(bytes, size);
  const char *problem = 0;
  if (!r)
    problem = "It is not a replay the game can play; it was not kept.";
  else if (replay_log_passes(r) > ONLINE_REPLAY_MAX_PASSES)
    problem = "It is longer than any run a server keeps; it was not kept.";
  else {
    GAME_OUTCOME out;
    if (!verify_replay(r, &out))
      problem = "It does not play to its score; it was not kept.";
  }
  destroy_replay(r);
  if (!problem)
    return CALL_DONE;
  snprintf(error, (size_t)error_size, "%s", problem);
  return CALL_REFUSED;
}

namespace {

void run_job(WORKER *w, ONLINE_JOB *j)
{
  j->outcome = CALL_LATER;
  j->error[0] = 0;
  char *e = j->error;
  int es = (int)sizeof j->error;
  const ONLINE_CALLS &c = online_calls;
  switch (j->kind) {
  case JOB_REGISTER:
    if (c.register_player)
      j->outcome = c.register_player(j->account.server, j->account.name, &j->account, e, es,
                                     &w->abort);
    break;
  case JOB_CHALLENGE:
    if (c.challenge)
      j->outcome = c.challenge(&j->account, &j->got_challenge, e, es, &w->abort);
    break;
  case JOB_START:
    if (c.start)
      j->outcome = c.start(&j->account, j->challenge, &j->got_challenge, e, es, &w->abort);
    break;
  case JOB_SUBMIT:
    if (c.submit) {
      unsigned char *bytes;
      size_t size;
      if (!read_small_file(j->arg, ONLINE_REPLAY_MAX_BYTES, &bytes, &size)) {
        j->outcome = CALL_REFUSED;
        snprintf(e, (size_t)es, "the run's file cannot be read");
        break;
      }
      j->outcome = c.submit(&j->account, j->challenge, bytes, size, &j->submitted, e, es,
                            &w->abort);
      free(bytes);
    }
    break;
  case JOB_TABLES:
    if (c.tables)
      j->outcome = c.tables(&j->account, &j->tables, e, es, &w->abort);
    break;
  case JOB_DAILY:
    if (c.daily)
      j->outcome = c.daily(&j->account, &j->daily, e, es, &w->abort);
    break;
  case JOB_DAILY_CHALLENGE:
    if (c.daily_challenge)
      j->outcome = c.daily_challenge(&j->account, &j->got_challenge, e, es, &w->abort);
    break;
  case JOB_FETCH:
    w->progress.received = w->progress.total = 0;
    if (c.fetch)
      j->outcome = c.fetch(&j->account, j->arg, &j->bytes, &j->size, &w->progress, e, es,
                           &w->abort);
    // Checked here, on this thread: a long replay takes seconds to play through, which the
    // game's thread must spend drawing.
    if (j->outcome == CALL_DONE)
      j->outcome = check_world_replay(j->bytes, j->size, e, es);
    // Kept here too: a replay of up to a MiB, written and synced, is no write for a frame.
    if (j->outcome == CALL_DONE) {
      char path[160];
      world_replay_path(j->arg, path, sizeof path);
      mkdir(ONLINE_FOLDER, 0700);
      mkdir(ONLINE_WORLD_FOLDER, 0700);
      if (!replace_file(path, j->bytes, j->size)) {
        j->outcome = CALL_REFUSED;
        snprintf(e, (size_t)es, "The replay cannot be saved.");
      }
    }
    free(j->bytes);
    j->bytes = nullptr;
    break;
  default:
    break;
  }
  if (j->outcome != CALL_DONE && j->outcome != CALL_REFUSED)
    j->outcome = CALL_LATER;
  if (j->outcome != CALL_DONE && j->kind == JOB_FETCH) {
    free(j->bytes);
    j->bytes = nullptr;
    j->size = 0;
  }
}

void worker_main(WORKER *w)
{
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->wake.wait(hold, [w] { return w->stopping || (w->busy && !w->answered); });
    if (w->stopping)
      break;
    ONLINE_JOB job = w->job;
    hold.unlock();
    run_job(w, &job);
    hold.lock();
    w->job = job;
    w->answered = 1;
  }
  w->running = 0;
  w->ended.notify_all();
}

}  // namespace

int start_online_worker(void)
{
  if (worker)
    return -1;
  WORKER *w = new WORKER;
  memset(&w->job, 0, sizeof w->job);
  w->running = 1;
  try {
    std::thread(worker_main, w).detach();
  } catch (...) {
    delete w;
    return 0;
  }
  worker = w;
  return -1;
}

int online_worker_idle(void)
{
  if (!worker)
    return 0;
  std::lock_guard<std::mutex> hold(worker->lock);
  return !worker->busy && !worker->stopping ? -1 : 0;
}

int give_online_job(const ONLINE_JOB *job)
{
  if (!worker)
    return 0;
  {
    std::lock_guard<std::mutex> hold(worker->lock);
    if (worker->busy || worker->stopping)
      return 0;
    worker->job = *job;
    worker->job.bytes = nullptr;
    worker->job.size = 0;
    worker->busy = 1;
    worker->answered = 0;
    worker->progress.received = 0;
    worker->progress.total = 0;
  }
  worker->wake.notify_one();
  return -1;
}

int take_online_answer(ONLINE_JOB *out)
{
  if (!worker)
    return 0;
  // The game's thread never waits here: a worker holding the lock is only copying.
  std::unique_lock<std::mutex> hold(worker->lock, std::try_to_lock);
  if (!hold.owns_lock() || !worker->answered)
    return 0;
  *out = worker->job;
  worker->job.bytes = nullptr;
  worker->busy = 0;
  worker->answered = 0;
  return -1;
}

void online_fetch_progress(long *received, long *total)
{
  *received = worker ? worker->progress.received : 0;
  *total = worker ? worker->progress.total : 0;
}

int stop_online_worker(int max_ms)
{
  if (!worker)
    return -1;
  WORKER *w = worker;
  std::unique_lock<std::mutex> hold(w->lock);
  w->stopping = 1;
  w->abort = 1;
  w->wake.notify_one();
  int ended = w->ended.wait_for(hold, std::chrono::milliseconds(max_ms), [w] { return !w->running; });
  if (ended) {
    free(w->job.bytes);
    w->job.bytes = nullptr;
  }
  // A thread still in a call keeps its record; the process ends around it.
  retired_worker = w;
  worker = nullptr;
  return ended ? -1 : 0;
}
