// The outbox and the live window: a ranked run waiting longer than the server takes it is
// kept as an ordinary replay and never sent; one still in its window goes out.
#include "online/online.h"
#include "support/test_support.h"

#include "base/base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

std::atomic<int> submitted{0};

int count_submit(const ONLINE_ACCOUNT *, const char *, const unsigned char *, size_t,
                 SUBMIT_RESULT *out, char *, int, const std::atomic<int> *)
{
  submitted++;
  memset(out, 0, sizeof *out);
  return CALL_DONE;
}

// The server's refusal of a run that arrived after its window.
int late_submit(const ONLINE_ACCOUNT *, const char *, const unsigned char *, size_t,
                SUBMIT_RESULT *out, char *error, int size, const std::atomic<int> *)
{
  submitted++;
  memset(out, 0, sizeof *out);
  out->too_late = -1;
  snprintf(error, (size_t)size, "The replay arrived more than 30 seconds after its game could "
                                "have ended");
  return CALL_REFUSED;
}

int no_challenge(const ONLINE_ACCOUNT *, ONLINE_CHALLENGE *, char *error, int size,
                 const std::atomic<int> *)
{
  snprintf(error, (size_t)size, "none here");
  return CALL_LATER;
}

int no_tables(const ONLINE_ACCOUNT *, WORLD_TABLES *, char *error, int size,
              const std::atomic<int> *)
{
  snprintf(error, (size_t)size, "none here");
  return CALL_LATER;
}

// Pumps as the game does between frames until the outbox holds `left` runs (or 10 s).
void pump_until(int left)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    online_pump();
    if (online.outbox_count == left && online_worker_idle())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

TEST(OnlineOutbox, ARunPastItsWindowIsKeptAsAReplayAndOneInItsWindowIsSent)
{
  char back[4096];
  ASSERT_TRUE(getcwd(back, sizeof back));
  std::string dir = make_scratch_dir("outbox");
  ASSERT_EQ(0, chdir(dir.c_str()));
  snprintf(replay_folder, sizeof replay_folder, "%s", "replays");
  write_file("vantrel.ini", "[online]\nserver = http://127.0.0.1:9\n");
  ONLINE_ACCOUNT a;
  memset(&a, 0, sizeof a);
  snprintf(a.server, sizeof a.server, "http://127.0.0.1:9");
  snprintf(a.name, sizeof a.name, "Keeper");
  snprintf(a.player, sizeof a.player, "7");
  snprintf(a.secret, sizeof a.secret, "7.abc");
  ASSERT_TRUE(write_online_account(ONLINE_ACCOUNT_PATH, &a));
  const std::string game = read_file(std::string(VANTREL_SOURCE_DIR) +
                                     "/tests/tools/data/held_jump_42.kvl");
  mkdir(ONLINE_FOLDER, 0700);
  ASSERT_TRUE(put_outbox_run(ONLINE_OUTBOX_FOLDER, "41", game.data(), game.size()));
  // Written at the end of its game two minutes ago: its window closed 30 s after that.
  struct utimbuf old = {time(nullptr) - 120, time(nullptr) - 120};
  ASSERT_EQ(0, utime(ONLINE_OUTBOX_FOLDER "/41.kvl", &old));

  online_start("vantrel.ini");
  ASSERT_TRUE(online.configured);
  ASSERT_TRUE(online.registered);
  online_calls.submit = count_submit;
  online_calls.challenge = no_challenge;
  online_calls.tables = no_tables;
  EXPECT_EQ(1, online.outbox_count);
  pump_until(0);
  EXPECT_EQ(0, online.outbox_count);
  EXPECT_EQ(0, submitted.load()) << "a run past its window went to the server";
  EXPECT_EQ(game, read_file("replays/ranked-41.kvl"));

  // A run just written is in its window: it goes out (at the next start, which reads the
  // outbox again).
  ASSERT_TRUE(put_outbox_run(ONLINE_OUTBOX_FOLDER, "42", game.data(), game.size()));
  online_stop(500);
  online_start("vantrel.ini");
  online_calls.submit = count_submit;
  online_calls.challenge = no_challenge;
  online_calls.tables = no_tables;
  pump_until(0);
  EXPECT_EQ(1, submitted.load());
  online_stop(500);

  // Sent in time by the game's clock, refused too_late by the server's: kept all the same.
  ASSERT_TRUE(put_outbox_run(ONLINE_OUTBOX_FOLDER, "43", game.data(), game.size()));
  online_start("vantrel.ini");
  online_calls.submit = late_submit;
  online_calls.challenge = no_challenge;
  online_calls.tables = no_tables;
  pump_until(0);
  EXPECT_EQ(2, submitted.load());
  EXPECT_EQ(game, read_file("replays/ranked-43.kvl"));
  online_stop(500);
  ASSERT_EQ(0, chdir(back));
}
