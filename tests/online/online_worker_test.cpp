// The background worker: jobs go to its thread and answers come back without the game's
// thread ever waiting on a call, leaving waits a bounded time even for a call that hangs,
// and a downloaded world replay is checked there before it is kept.
#include "online/online.h"
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> calls_seen{0};
std::atomic<int> release_call{0};

// A server that answers only when the test lets it, or when the game leaves.
int slow_challenge(const ONLINE_ACCOUNT *, ONLINE_CHALLENGE *out, char *error, int size,
                   const std::atomic<int> *cancel)
{
  calls_seen++;
  while (!release_call && !*cancel)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (*cancel) {
    snprintf(error, (size_t)size, "leaving");
    return CALL_LATER;
  }
  snprintf(out->id, sizeof out->id, "c-%d", calls_seen.load());
  out->seed = 4242;
  return CALL_DONE;
}

// A call that never looks at the cancel flag (a resolver stuck in the C library).
int stuck_tables(const ONLINE_ACCOUNT *, WORLD_TABLES *, char *, int, const std::atomic<int> *)
{
  calls_seen++;
  std::this_thread::sleep_for(std::chrono::seconds(5));
  return CALL_LATER;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST(OnlineWorker, AnswersComeBackBetweenFramesAndLeavingWaitsBoundedTime)
{
  memset(&online_calls, 0, sizeof online_calls);
  online_calls.challenge = slow_challenge;
  online_calls.tables = stuck_tables;
  ASSERT_TRUE(start_online_worker());

  ONLINE_JOB job;
  memset(&job, 0, sizeof job);
  job.kind = JOB_CHALLENGE;
  ASSERT_TRUE(online_worker_idle());
  ASSERT_TRUE(give_online_job(&job));
  EXPECT_FALSE(give_online_job(&job)) << "one job at a time";
  EXPECT_FALSE(online_worker_idle());

  // While the call runs, every look for the answer returns at once.
  ONLINE_JOB answer;
  auto start = std::chrono::steady_clock::now();
  for (int frame = 0; frame < 50; frame++)
    EXPECT_FALSE(take_online_answer(&answer));
  EXPECT_LT(seconds_since(start), 0.1);

  release_call = 1;
  start = std::chrono::steady_clock::now();
  while (!take_online_answer(&answer) && seconds_since(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(answer.kind, JOB_CHALLENGE);
  EXPECT_EQ(answer.outcome, CALL_DONE);
  EXPECT_EQ(answer.got_challenge.seed, 4242);
  EXPECT_TRUE(online_worker_idle());

  // A job without a call answers "later", never done.
  job.kind = JOB_FETCH;
  ASSERT_TRUE(give_online_job(&job));
  start = std::chrono::steady_clock::now();
  while (!take_online_answer(&answer) && seconds_since(start) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(answer.outcome, CALL_LATER);

  // Leaving during a call that hangs: bounded by the wait given, not by the call.
  job.kind = JOB_TABLES;
  int before = calls_seen;
  ASSERT_TRUE(give_online_job(&job));
  while (calls_seen == before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(stop_online_worker(300));
  double took = seconds_since(start);
  EXPECT_GE(took, 0.29);
  EXPECT_LT(took, 1.0);
  EXPECT_FALSE(online_worker_idle());
}

TEST(OnlineWorker, LeavingAbortsACallThatListens)
{
  memset(&online_calls, 0, sizeof online_calls);
  online_calls.challenge = slow_challenge;
  release_call = 0;
  ASSERT_TRUE(start_online_worker());
  ONLINE_JOB job;
  memset(&job, 0, sizeof job);
  job.kind = JOB_CHALLENGE;
  int before = calls_seen;
  ASSERT_TRUE(give_online_job(&job));
  while (calls_seen == before)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_online_worker(1000));
  EXPECT_LT(seconds_since(start), 0.5);
}

namespace {

std::string served;

int serve_bytes(const ONLINE_ACCOUNT *, const char *, unsigned char **bytes, size_t *size,
                FETCH_PROGRESS *, char *, int, const std::atomic<int> *)
{
  *bytes = (unsigned char *)malloc(served.size());
  memcpy(*bytes, served.data(), served.size());
  *size = served.size();
  return CALL_DONE;
}

// The fixture game changed by edit, saved with its checksum made again.
std::string edited(void (*edit)(REPLAY *))
{
  std::string path = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/held_jump_42.kvl";
  REPLAY *r = load_replay(path.c_str());
  if (!r)
    return "";
  edit(r);
  std::string out = make_scratch_dir("world-replay") + "/edited.kvl";
  save_replay(out.c_str(), r, r->count, 0);
  destroy_replay(r);
  return read_file(out);
}

}  // namespace

// A world replay is played through on the worker's thread, where the seconds a long one
// takes cost the game no frame, and one asking for more than a day of play (as no server
// keeps) is refused without playing it.
TEST(OnlineWorker, ADownloadedWorldReplayIsCheckedOnTheWorkerBeforeItIsKept)
{
  memset(&online_calls, 0, sizeof online_calls);
  online_calls.fetch = serve_bytes;
  std::string dir = make_scratch_dir("online-fetch");
  char was[4096];
  ASSERT_NE(nullptr, getcwd(was, sizeof was));
  ASSERT_EQ(0, chdir(dir.c_str()));
  ASSERT_TRUE(start_online_worker());
  struct Case {
    const char *what;
    std::string bytes;
    int outcome;
    const char *says;
  };
  const Case cases[] = {
    {"a game that verifies",
     read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/held_jump_42.kvl"), CALL_DONE,
     ""},
    {"a header that boasts", edited([](REPLAY *r) { r->score += 10; }), CALL_REFUSED,
     "does not play to its score"},
    {"standing still for 49,999,990 passes",
     edited([](REPLAY *r) {
       r->count = 2;
       r->entries[0] = REPLAY_ENTRY{0, 49999988};
       r->entries[1] = REPLAY_ENTRY{0, 0};
     }),
     CALL_REFUSED, "longer than any run a server keeps"},
    {"no replay at all", "KVL1 30 and nothing else", CALL_REFUSED, "not a replay"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    served = c.bytes;
    ONLINE_JOB job;
    memset(&job, 0, sizeof job);
    job.kind = JOB_FETCH;
    snprintf(job.arg, sizeof job.arg, "12");
    ASSERT_TRUE(give_online_job(&job));
    ONLINE_JOB answer;
    auto start = std::chrono::steady_clock::now();
    while (!take_online_answer(&answer) && seconds_since(start) < 60)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(c.outcome, answer.outcome) << answer.error;
    EXPECT_NE(nullptr, strstr(answer.error, c.says)) << answer.error;
    // Kept by the worker too: the game's thread writes no replay to disk.
    char path[160];
    world_replay_path("12", path, sizeof path);
    EXPECT_EQ(c.outcome == CALL_DONE ? c.bytes : "", read_file(path));
    EXPECT_EQ(nullptr, answer.bytes);
    remove(path);
  }
  EXPECT_TRUE(stop_online_worker(1000));
  ASSERT_EQ(0, chdir(was));
}
