// Replay checks of the score server (see verify.h).
#include "server/verify.h"

#include "server/metrics.h"
#include "server/secrets.h"

#include "game/game.h"
#include "input/input.h"
#include "replay/replay.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

namespace vantrel_server {

bool start_headless_rules()
{
  // The rules are plain code of their own (vantrel_rules) that call nothing of Allegro, so
  // there is no library to start any more; callers keep this as the one step before their
  // first verification.
  return true;
}

namespace {

// Least significant byte first, whatever the host's own order, so game keys and stored paths come
// out the same on every machine; get32 reads this order back.
void put32(std::string &s, uint32_t v)
{
  for (int i = 0; i < 4; i++)
    s.push_back((char)((v >> (8 * i)) & 255));
}

// The caller makes sure that four bytes exist from at on. Without the unsigned char cast, a byte
// above 127 would be sign-extended over the higher ones.
int32_t get32(const std::string &s, size_t at)
{
  uint32_t v = 0;
  for (int i = 0; i < 4; i++)
    v |= (uint32_t)(unsigned char)s[at + i] << (8 * i);
  return (int32_t)v;
}

// The log as the rules read it: each entry holds its bits for run + 1 passes; neighbours
// with the same bits are one run.
struct InputRun {
  int bits;
  long long passes;
};

// Merging makes the result independent of how a log was cut up: two entries with equal bits and
// runs of 4 and 2 become one InputRun of 5 + 3 = 8 passes, so both spellings get the same game
// key.
std::vector<InputRun> merged_log(const REPLAY *r)
{
  std::vector<InputRun> out;
  for (int k = 0; k < r->count; k++) {
    int bits = r->entries[k].bits;
    long long passes = (long long)r->entries[k].run + 1;
    if (passes <= 0)
      continue;
    if (!out.empty() && out.back().bits == bits)
      out.back().passes += passes;
    else
      out.push_back(InputRun{bits, passes});
  }
  return out;
}

// Presses of one key: from the pass its bit comes on to the pass it goes off.
void count_signals(const std::vector<InputRun> &log, InputSignals *g)
{
  const int keys[3] = {CTRL_LEFT, CTRL_RIGHT, CTRL_JUMP};
  // Passes played before the current run, hence the time of any change at its start.
  long long at = 0;
  std::vector<long long> changes;
  long long press_start[3] = {-1, -1, -1}, last_release[3] = {-1, -1, -1};
  long long presses = 0, one_pass = 0, shortest_press = 0, shortest_gap = 0;
  int before = 0;
  // 0 means none seen yet; real values are at least 1, since merged_log keeps no empty run.
  auto note = [](long long *shortest, long long v) {
    if (*shortest == 0 || v < *shortest)
      *shortest = v;
  };
  for (const InputRun &run : log) {
    // The end marker closes the played game: what follows is the fall.
    int bits = run.bits & (CTRL_LEFT | CTRL_RIGHT | CTRL_JUMP);
    bool end = run.bits & REPLAY_END;
    // Clearing the keys here releases whatever is still held, so a last press is counted too. In a
    // log without the marker, a press held to the end is not.
    if (end)
      bits = 0;
    // Keys already down on the first pass are no change.
    if (bits != before && at > 0)
      changes.push_back(at);
    for (int k = 0; k < 3; k++) {
      bool was = before & keys[k], is = bits & keys[k];
      if (is && !was) {
        if (last_release[k] >= 0)
          note(&shortest_gap, at - last_release[k]);
        press_start[k] = at;
      } else if (was && !is) {
        long long held = at - press_start[k];
        presses++;
        one_pass += held == 1;
        note(&shortest_press, held);
        last_release[k] = at;
      }
    }
    before = bits;
    if (end)
      break;
    at += run.passes;
  }
  size_t first = 0, busiest = 0;
  for (size_t i = 0; i < changes.size(); i++) {
    // Changes at 10, 40 and 59 share one window (59 - 10 = 49); had the last come at 60, the one
    // at 10 would drop out.
    while (changes[i] - changes[first] >= 50)
      first++;
    busiest = std::max(busiest, i - first + 1);
  }
  g->changes = (int)std::min<size_t>(changes.size(), 2147483647);
  g->busiest_second = (int)busiest;
  g->one_pass_permille = presses ? (int)(one_pass * 1000 / presses) : 0;
  g->shortest_press = (int)std::min<long long>(shortest_press, 2147483647);
  g->shortest_gap = (int)std::min<long long>(shortest_gap, 2147483647);
}

}  // namespace

// Score, floor and combo are copied as the replay claims them; nothing is played here, so passes
// and path stay unset.
static ReplayFacts facts_of(const REPLAY *r, long long max_passes)
{
  ReplayFacts f;
  f.seed = r->seed;
  f.score = r->score;
  f.floor = r->floor;
  f.combo = r->combo;
  f.log_passes = replay_log_passes(r);
  // Tested before the log is walked, so an overlong one costs no merging or hashing. A log of
  // exactly max_passes is accepted.
  f.verdict = f.log_passes > max_passes ? ReplayFacts::too_long : ReplayFacts::ok;
  if (f.verdict != ReplayFacts::ok)
    return f;
  for (int k = 0; k < r->count; k++)
    if (r->entries[k].bits & ~REPLAY_INPUT_MASK) {
      f.verdict = ReplayFacts::unrecorded_input;
      return f;
    }
  std::vector<InputRun> log = merged_log(r);
  std::string game;
  put32(game, (uint32_t)r->seed);
  put32(game, (uint32_t)r->rejump);
  for (const InputRun &run : log) {
    game.push_back((char)run.bits);
    // Each run adds a fixed nine bytes, the count's low half before its high half, so neighbouring
    // fields cannot blur into each other.
    put32(game, (uint32_t)(run.passes & 0xFFFFFFFF));
    put32(game, (uint32_t)(run.passes >> 32));
  }
  f.game_key = sha256_hex(game);
  count_signals(log, &f.signals);
  return f;
}

// Compares samples of equal index, eight bytes each (x, then y), and gives up once too many are
// off. The share is taken of a's samples, so swapping the arguments can change the answer.
bool path_follows(const std::string &a, const std::string &b)
{
  size_t na = a.size() / 8, nb = b.size() / 8;
  // Too short to judge; this also keeps the divisions below away from zero.
  if (na < 50)
    return false;
  // The fewest close samples whose share passes, by the same division as the share's.
  size_t need = (size_t)(FOLLOW_SHARE * (double)na);
  // The cast cuts off the fraction and the product may be rounded, so both loops settle the exact
  // count. With a share of 0.95, say, 50 samples give 47, but 47/50 falls short: need becomes 48
  // and two may be off.
  while (need > 0 && (double)(need - 1) / (double)na >= FOLLOW_SHARE)
    need--;
  while ((double)need / (double)na < FOLLOW_SHARE)
    need++;
  // Past this test, the samples missing from b cannot by themselves exceed allowed.
  if (nb < need)
    return false;
  // a's samples beyond b's end are off it.
  size_t off = na > nb ? na - nb : 0, allowed = na - need;
  for (size_t i = 0, n = std::min(na, nb); i < n; i++) {
    int64_t dx = (int64_t)get32(a, i * 8) - get32(b, i * 8);
    int64_t dy = (int64_t)get32(a, i * 8 + 4) - get32(b, i * 8 + 4);
    if (dx < -2 || dx > 2 || dy < -2 || dy > 2)
      if (++off > allowed)
        return false;
  }
  return true;
}

// A pass lasts 20 ms. For 3000 passes (60000 ms) with early_ms 2000 and late_ms 30000, arrivals
// from 58000 to 90000 ms after opening are open, both ends included.
LiveWindow live_window(int64_t opened_ms, long long passes, int64_t arrived_ms, int64_t early_ms,
                       int64_t late_ms)
{
  int64_t game_ms = (int64_t)passes * 20, took = arrived_ms - opened_ms;
  if (took < game_ms - early_ms)
    return LiveWindow::too_fast;
  if (took > game_ms + late_ms)
    return LiveWindow::too_late;
  return LiveWindow::open;
}

static void sample_path(const GAME *, const PASS_SNAPSHOT *s, void *context)
{
  std::string *path = static_cast<std::string *>(context);
  // Sampling on fixed pass numbers is what lets path_follows compare by index; the cap bounds the
  // path's size however long the game.
  if (s->pass % PATH_STRIDE != 0 || path->size() >= (size_t)PATH_SAMPLES * 8)
    return;
  put32(*path, (uint32_t)(int32_t)std::lround(s->x));
  put32(*path, (uint32_t)(int32_t)std::lround(s->y));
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

// Plays the replay through and accepts it when the game finishes with exactly the claimed score,
// floor and combo. Path and passes are filled in on a mismatch too.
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
  // As verify_replay judges, with the path taken on the way.
  GAME_OUTCOME out;
  GAME g;
  init_game(&g);
  g.rules_decoration = 0;
  simulate_replay(&g, r, &out, sample_path, &f.path);
  f.verdict = out.finished && out.score == f.score && out.floor == f.floor &&
                  out.combo == f.combo
                ? ReplayFacts::ok
                : ReplayFacts::mismatch;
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

// Jobs still queued are run before the threads end, so destruction can take as long as they do.
VerifyQueue::~VerifyQueue()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker about to wait cannot miss the change and sleep on, which
    // would hang the join.
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread &t : threads_)
    t.join();
}

// False means the queue is full and the job will not run. Jobs already taken by a worker do not
// count against the capacity. With no threads the job runs here, before post returns.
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
      // Awake with nothing queued means stopping.
      if (jobs_.empty())
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    server_metrics().verify_queue_change(-1);
    server_metrics().verify_waited(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - job.queued).count());
    // Run without the mutex, so other workers and post carry on meanwhile. An exception leaving
    // the job would end the process.
    job.run();
  }
}

}  // namespace vantrel_server
