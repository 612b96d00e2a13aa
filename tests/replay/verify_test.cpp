// Verifying replays: without decoration a replay plays the very same game, and a forged log
// cannot keep a check busy beyond what a recorded game needs.
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "support/test_support.h"
#include "climber.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Everything the rules keep after a pass (the player record whole, the floors, the loop's
// counters), and how much decoration there was.
struct RULES_STATE {
  PLAYER player;
  FLOOR_FIELD floors;
  int run_ticks, clock_ticks, hurry_banner_y, scroll_amount;
  int speed_level, hurry_count, pass_count, next_milestone, splat_counter, gameover_played,
      keep_playing;
  int replay_pos;
  int live_particles;
};

static void keep_state(const GAME *g, const PASS_SNAPSHOT *, void *context)
{
  RULES_STATE s;
  memset(&s, 0, sizeof s);
  s.player = g->player;
  s.floors = g->floor_field;
  s.run_ticks = g->run_ticks;
  s.clock_ticks = g->clock_ticks;
  s.hurry_banner_y = g->hurry_banner_y;
  s.scroll_amount = g->scroll_amount;
  s.speed_level = g->play_state.speed_level;
  s.hurry_count = g->play_state.hurry_count;
  s.pass_count = g->play_state.pass_count;
  s.next_milestone = g->play_state.next_milestone;
  s.splat_counter = g->play_state.splat_counter;
  s.gameover_played = g->play_state.gameover_played;
  s.keep_playing = g->play_state.keep_playing;
  s.replay_pos = g->replay_pos;
  for (const PARTICLE &p : g->particles)
    s.live_particles += p.life != 0;
  ((std::vector<RULES_STATE> *)context)->push_back(s);
}

class VerifyTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    reset_options(&game_options);
    game_options.eye_candy = EYE_CANDY_LOTS;
    dir = make_scratch_dir("verify");
  }
  void TearDown() override
  {
    destroy_replay(replay);
    replay = nullptr;
  }
  // Plays the replay file with or without decoration in a fresh game, keeping every pass.
  GAME_OUTCOME play(const std::string &path, int decoration, std::vector<RULES_STATE> *trace)
  {
    destroy_replay(replay);
    replay = load_replay(path.c_str());
    EXPECT_NE(replay, nullptr) << path;
    GAME_OUTCOME out = {};
    if (!replay)
      return out;
    GAME g;
    init_game(&g);
    g.rules_decoration = decoration;
    simulate_replay(&g, replay, &out, keep_state, trace);
    return out;
  }
  std::string dir;
  REPLAY *replay = nullptr;
};

// The climber's game from the first pass to its end, saved as a replay.
static std::string record_climb(const std::string &dir, int seed, int variant)
{
  GAME g;
  init_game(&g);
  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  new_recorded_game(&g, log, seed, -1);
  start_play_rules(&g);
  CLIMBER bot;
  climber_start(&bot, variant);
  for (int pass = 0; g.play_state.keep_playing && pass < 200000; pass++)
    play_pass(&g, climber_keys(&bot, &g));
  std::string path = dir + "/climb_" + std::to_string(seed) + ".kvl";
  EXPECT_TRUE(save_recorded_game(&g, path.c_str(), "Climber"));
  destroy_replay(log);
  return path;
}

static std::vector<std::string> regression_replays()
{
  std::vector<std::string> files;
  std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";
  std::ifstream in(data + "expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string file;
    words >> file;
    files.push_back(data + file);
  }
  return files;
}

// A planned climb through all five hurry-ups to floor 2,054 (26,000 passes): the narrow
// floors above 600 and 1,000, the fastest scroll and long combos, far beyond what the short
// regression games reach.
static const std::string long_climb =
    std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl";

// FNV-1a 64 over what the rules decide in every pass, doubles to their last bit.
static unsigned long long digest(const std::vector<RULES_STATE> &trace)
{
  unsigned long long h = 0xcbf29ce484222325ull;
  auto add = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      h ^= ((const unsigned char *)p)[i];
      h *= 0x100000001b3ull;
    }
  };
  for (const RULES_STATE &s : trace) {
    const PLAYER &p = s.player;
    const double d[] = { p.x, p.y, p.vx, p.vy };
    const int n[] = { p.floor, p.combo_points, p.best_combo, p.jump_state, p.combo_timer,
                      p.combo_floors, p.death_counter, p.spin_angle, s.floors.scroll,
                      s.floors.rows[FLOOR_ROWS - 1].left, s.floors.rows[FLOOR_ROWS - 1].right,
                      s.speed_level, s.run_ticks };
    add(d, sizeof d);
    add(n, sizeof n);
  }
  return h;
}

TEST_F(VerifyTest, ALongClimbThroughEveryHurryUpPlaysAsRecorded)
{
  std::vector<RULES_STATE> trace;
  GAME_OUTCOME out = play(long_climb, 0, &trace);
  ASSERT_TRUE(out.finished);
  EXPECT_EQ(out.score, replay->score);
  EXPECT_EQ(out.floor, 2054);
  EXPECT_EQ(out.combo, 54);
  EXPECT_EQ(out.score, 54465);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().hurry_count, 5);
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", digest(trace));
  EXPECT_STREQ(hex, "b6e5279dc0f456d0") << trace.size() << " passes";
}

TEST_F(VerifyTest, WithoutDecorationEveryPassIsTheSame)
{
  std::vector<std::string> files = regression_replays();
  ASSERT_GE(files.size(), 4u);
  for (int seed : {7, 99})
    files.push_back(record_climb(dir, seed, seed % 5));
  files.push_back(long_climb);
  int decorated_passes = 0;
  for (const std::string &path : files) {
    SCOPED_TRACE(path);
    std::vector<RULES_STATE> with, without;
    GAME_OUTCOME a = play(path, -1, &with);
    GAME_OUTCOME b = play(path, 0, &without);
    ASSERT_TRUE(a.finished);
    EXPECT_EQ(a.passes, b.passes);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.floor, b.floor);
    EXPECT_EQ(a.combo, b.combo);
    EXPECT_EQ(a.finished, b.finished);
    ASSERT_EQ(with.size(), without.size());
    for (size_t k = 0; k < with.size(); k++) {
      const RULES_STATE &x = with[k], &y = without[k];
      ASSERT_EQ(memcmp(&x.player, &y.player, sizeof x.player), 0) << "player, pass " << k + 1;
      ASSERT_EQ(memcmp(&x.floors, &y.floors, sizeof x.floors), 0) << "floors, pass " << k + 1;
      ASSERT_EQ(memcmp(&x, &y, offsetof(RULES_STATE, live_particles)), 0) << "pass " << k + 1;
      decorated_passes += x.live_particles > 0;
      EXPECT_EQ(y.live_particles, 0);
    }
  }
  EXPECT_GT(decorated_passes, 0) << "the games had particles to leave out";
}

TEST_F(VerifyTest, ALogThatGoesOnAfterTheFallIsCutOffOnTheFirstPassAfterIt)
{
  std::string path = regression_replays()[0];
  std::vector<RULES_STATE> honest;
  GAME_OUTCOME played = play(path, 0, &honest);
  ASSERT_TRUE(played.finished);
  EXPECT_EQ(played.overrun, 0);

  // The end marker replaced by jump held for ever: the game is over by then, and no
  // recorded game has input after its fall. Played to its end this would take years.
  REPLAY *r = load_replay(path.c_str());
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries[r->count - 1].bits, REPLAY_END);
  r->entries[r->count - 1].bits = CTRL_JUMP | CTRL_RIGHT;
  r->entries[r->count - 1].run = 0x7FFFFFFF;
  std::string forged = dir + "/forged.kvl";
  ASSERT_EQ(save_replay(forged.c_str(), r, r->count, 0), 0);
  destroy_replay(r);

  std::vector<RULES_STATE> trace;
  GAME_OUTCOME out = play(forged, 0, &trace);
  EXPECT_FALSE(out.finished);
  EXPECT_EQ(out.overrun, -1);
  EXPECT_EQ(out.passes, played.passes) << "stopped where the honest log ends";
  EXPECT_EQ(out.score, played.score);

  // A log cut short of its fall is no overrun: the player stands or falls without input.
  r = load_replay(path.c_str());
  ASSERT_NE(r, nullptr);
  std::string cut = dir + "/cut.kvl";
  ASSERT_EQ(save_replay(cut.c_str(), r, r->count / 2, 0), 0);
  destroy_replay(r);
  trace.clear();
  out = play(cut, 0, &trace);
  EXPECT_EQ(out.overrun, 0);
}

// Two games in one process share nothing: stepped alternately, pass by pass, each plays
// exactly what it plays alone, decoration and its random draws included.
TEST_F(VerifyTest, TwoGamesSteppedAlternatelyPlayAsEachAlone)
{
  std::vector<std::string> files = regression_replays();
  ASSERT_GE(files.size(), 2u);
  const std::string paths[2] = {long_climb, files[0]};
  std::vector<RULES_STATE> solo[2];
  REPLAY *r[2];
  for (int k = 0; k < 2; k++) {
    ASSERT_TRUE(play(paths[k], -1, &solo[k]).finished) << paths[k];
    r[k] = load_replay(paths[k].c_str());
    ASSERT_NE(r[k], nullptr);
  }
  GAME *g[2] = {new GAME, new GAME};
  std::vector<RULES_STATE> together[2];
  for (int k = 0; k < 2; k++) {
    init_game(g[k]);
    new_replay_game(g[k], r[k]);
    start_play_rules(g[k]);
  }
  PASS_SNAPSHOT unused;
  while (together[0].size() < solo[0].size() || together[1].size() < solo[1].size()) {
    for (int k = 0; k < 2; k++) {
      if (together[k].size() == solo[k].size())
        continue;
      play_pass(g[k], 0);
      keep_state(g[k], &unused, &together[k]);
    }
  }
  for (int k = 0; k < 2; k++) {
    SCOPED_TRACE(paths[k]);
    int decorated = 0;
    for (size_t i = 0; i < solo[k].size(); i++) {
      ASSERT_EQ(memcmp(&solo[k][i], &together[k][i], sizeof(RULES_STATE)), 0) << "pass " << i + 1;
      decorated += solo[k][i].live_particles > 0;
    }
    EXPECT_GT(decorated, 0) << "the game had decoration to keep apart";
    destroy_replay(r[k]);
    delete g[k];
  }
}

// Verifying on many threads at once gives every replay the verdict it gets alone: 1,000
// replays, honest, with a forged score, and cut short, decided serially and on 8 threads.
TEST_F(VerifyTest, AThousandReplaysOnEightThreadsGetTheirSerialVerdicts)
{
  const int count = 1000;
  std::vector<REPLAY *> replays;
  std::vector<bool> honest;
  GAME g;
  for (int i = 0; i < count; i++) {
    REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
    ASSERT_NE(log, nullptr);
    init_game(&g);
    g.rules_decoration = 0;
    new_recorded_game(&g, log, 500 + i, i % 2 ? -1 : 0);
    start_play_rules(&g);
    CLIMBER bot;
    climber_start(&bot, i);
    for (int pass = 0; g.play_state.keep_playing && pass < 200000; pass++)
      play_pass(&g, climber_keys(&bot, &g));
    // A game the climber ended, untouched: it must verify.
    honest.push_back(!g.play_state.keep_playing && i % 3 != 1 && i % 7 != 3);
    log->count = g.replay_pos + 2;
    log->score = current_score(&g) + (i % 3 == 1 ? 1 : 0);
    log->floor = g.player.floor;
    log->combo = g.player.best_combo;
    if (i % 7 == 3)
      log->count /= 2;
    replays.push_back(log);
  }
  std::vector<GAME_OUTCOME> serial(count);
  std::vector<int> serial_verdict(count);
  int matches = 0;
  for (int i = 0; i < count; i++) {
    serial_verdict[i] = verify_replay(replays[i], &serial[i]);
    matches += serial_verdict[i];
    if (honest[i]) {
      EXPECT_TRUE(serial_verdict[i]) << "the honest game of seed " << 500 + i;
    }
  }
  EXPECT_GT(matches, count / 3);
  EXPECT_LT(matches, count);

  std::vector<GAME_OUTCOME> threaded(count);
  std::vector<int> threaded_verdict(count, -1);
  std::atomic<int> next(0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; t++)
    workers.emplace_back([&] {
      for (int i; (i = next++) < count;)
        threaded_verdict[i] = verify_replay(replays[i], &threaded[i]);
    });
  for (std::thread &w : workers)
    w.join();
  for (int i = 0; i < count; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(threaded_verdict[i], serial_verdict[i]);
    EXPECT_EQ(memcmp(&threaded[i], &serial[i], sizeof(GAME_OUTCOME)), 0);
    destroy_replay(replays[i]);
  }
}
