// Ghosts: a recorded run beside a live game leaves the live game, its replay and both
// random sources exactly as they are without it, and stands where the run's player stood.
#include "base/base.h"
#include "game/game.h"
#include "replay/climber.h"
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

class GhostTest : public ::testing::Test {
protected:
  void SetUp() override { dir = make_scratch_dir("ghost"); }
  void TearDown() override { stop_ghost(&current_ghost); }

  struct PLAYED {
    std::vector<PASS_SNAPSHOT> trace;
    std::vector<unsigned char> file;  // the saved replay, its date blanked
    std::vector<double> decoration;   // game_random's state after every pass
    uint32_t crt_after;
  };

  // A live game as the play loop starts one (its seed drawn from its crt), played by the
  // climber to its end. With ghost_path, that replay climbs beside it from pass ghost_at.
  PLAYED play(int variant, const std::string &save_as, const char *ghost_path, int ghost_at)
  {
    PLAYED out;
    GAME g;
    init_game(&g);
    crt::srand(&g, 4242);
    REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
    if (ghost_path && ghost_at == 0) {
      EXPECT_TRUE(start_ghost(&current_ghost, load_replay(ghost_path)));
    }
    new_live_game(&g, log, -1, 0);
    start_play_rules(&g);
    CLIMBER bot;
    climber_start(&bot, variant);
    for (int pass = 1; g.play_state.keep_playing && pass < 200000; pass++) {
      if (ghost_path && pass == ghost_at) {
        EXPECT_TRUE(start_ghost(&current_ghost, load_replay(ghost_path)));
      }
      play_pass(&g, climber_keys(&bot, &g));
      step_ghost(&current_ghost);
      PASS_SNAPSHOT s;
      take_snapshot(&g, &s, pass);
      out.trace.push_back(s);
      out.decoration.push_back(g.random_state);
    }
    out.crt_after = g.crt_state;
    EXPECT_TRUE(save_recorded_game(&g, save_as.c_str(), "CLIMBER"));
    std::string bytes = read_file(save_as);
    out.file.assign(bytes.begin(), bytes.end());
    // The date is the one field that depends on the clock (and the checksum, which sums it).
    if (out.file.size() > 98) {
      memset(&out.file[42], 0, 32);
      memset(&out.file[94], 0, 4);
    }
    destroy_replay(log);
    stop_ghost(&current_ghost);
    return out;
  }
  std::string dir;
};

TEST_F(GhostTest, AGameWithAGhostRecordsTheGameItRecordsWithout)
{
  PLAYED run = play(3, dir + "/run.kvl", nullptr, 0);
  ASSERT_GT(run.trace.size(), 300u);
  PLAYED alone = play(0, dir + "/alone.kvl", nullptr, 0);
  ASSERT_NE(run.file, alone.file) << "the ghost is another game than the live one";

  // The ghost started before the game (as the race and the daily start it), and started
  // between two passes of the running game.
  for (int at : {0, 150}) {
    SCOPED_TRACE(at);
    PLAYED beside = play(0, dir + "/beside.kvl", (dir + "/run.kvl").c_str(), at);
    EXPECT_EQ(beside.file, alone.file);
    ASSERT_EQ(beside.trace.size(), alone.trace.size());
    for (size_t k = 0; k < alone.trace.size(); k++)
      ASSERT_EQ(memcmp(&beside.trace[k], &alone.trace[k], sizeof alone.trace[k]), 0)
          << "pass " << k + 1;
    EXPECT_EQ(beside.decoration, alone.decoration);
    EXPECT_EQ(beside.crt_after, alone.crt_after);
  }
}

TEST_F(GhostTest, TheGhostStandsWhereItsPlayerStoodPassForPass)
{
  PLAYED run = play(1, dir + "/run.kvl", nullptr, 0);
  REPLAY *r = load_replay((dir + "/run.kvl").c_str());
  ASSERT_TRUE(r);
  ASSERT_TRUE(start_ghost(&current_ghost, r));
  EXPECT_STREQ(current_ghost.name, "CLIMBER");
  EXPECT_EQ(current_ghost.floor, run.trace.back().floor);
  EXPECT_EQ(current_ghost.score, run.trace.back().combo_points + 10 * run.trace.back().floor);

  // Twice: a second game against the same ghost starts it over.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    restart_ghost(&current_ghost);
    int fell = -1;
    GHOST_POSE g;
    for (size_t k = 0; k < run.trace.size(); k++) {
      const PASS_SNAPSHOT &s = run.trace[k];
      step_ghost(&current_ghost);
      ASSERT_TRUE(ghost_pose(&current_ghost, &g));
      if (fell < 0 && s.death_counter)
        fell = (int)k + 1;
      if (fell >= 0)
        continue;
      ASSERT_EQ(g.x, (int)s.x) << "pass " << k + 1;
      ASSERT_EQ(g.y, (int)s.y - s.scroll) << "pass " << k + 1;
      ASSERT_EQ(g.floor, s.floor) << "pass " << k + 1;
      ASSERT_EQ(g.jump_state, s.jump_state) << "pass " << k + 1;
    }
    ASSERT_GT(fell, 0);
    EXPECT_EQ(current_ghost.fell, fell);
    // Where it fell it stays, however long the live game goes on.
    const PASS_SNAPSHOT &at = run.trace[fell - 1];
    for (int i = 0; i < 1000; i++)
      step_ghost(&current_ghost);
    ASSERT_TRUE(ghost_pose(&current_ghost, &g));
    EXPECT_EQ(g.y, (int)at.y - at.scroll);
    EXPECT_NE(g.death_counter, 0);
    EXPECT_EQ(current_ghost.pass, (int)run.trace.size() + 1000);
  }

  // No run, no ghost; and the ghost before it is gone rather than half replaced.
  EXPECT_FALSE(start_ghost(&current_ghost, nullptr));
  EXPECT_FALSE(current_ghost.active);
  GHOST_POSE none;
  EXPECT_FALSE(ghost_pose(&current_ghost, &none));
}

TEST_F(GhostTest, TheRaceLineSaysWhoWonAndByHowMuch)
{
  GHOST g = {};
  strcpy(g.name, "ANN");
  g.score = 500;
  g.floor = 40;
  const struct { int score, floor; const char *line; } cases[] = {
      {840, 52, "You beat ANN by 340 points, 12 floors higher"},
      {510, 39, "You beat ANN by 10 points, 1 floor lower"},
      {450, 40, "ANN stays ahead by 50 points, you on the same floor"},
      {300, 28, "ANN stays ahead by 200 points, you 12 floors lower"},
      {500, 41, "Level with ANN on 500 points, 1 floor higher"},
  };
  for (const auto &c : cases) {
    char line[100];
    ghost_race_text(&g, c.score, c.floor, line, sizeof line);
    EXPECT_STREQ(line, c.line);
  }
}
