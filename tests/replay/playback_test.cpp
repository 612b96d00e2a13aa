// Recording and playback: what the recorder writes, what playback reads, and that a replay
// plays its game again bit for bit.
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "support/test_support.h"
#include "climber.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

class PlaybackTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    reset_options(&game_options);
    game_options.eye_candy = EYE_CANDY_NONE;
    init_game(&game);
    dir = make_scratch_dir("playback");
  }
  void TearDown() override
  {
    destroy_replay(rec);
    rec = nullptr;
  }
  // A game recorded into rec, a new log.
  void record(int seed, int rejump_setting)
  {
    destroy_replay(rec);
    rec = create_replay(REPLAY_RECORD_ENTRIES);
    ASSERT_NE(rec, nullptr);
    new_recorded_game(&game, rec, seed, rejump_setting);
  }
  std::string dir;
  GAME game;
  REPLAY *rec = nullptr;
};

static void collect(const GAME *, const PASS_SNAPSHOT *s, void *context)
{
  ((std::vector<PASS_SNAPSHOT> *)context)->push_back(*s);
}

// Doubles compared to the last bit. After the fall the recorder stops taking input, so
// steering that a player still does then moves x and vx in the live game only.
static bool same_pass(const PASS_SNAPSHOT &a, const PASS_SNAPSHOT &b, bool alive)
{
  bool same_x = memcmp(&a.x, &b.x, sizeof(double)) == 0 &&
                memcmp(&a.vx, &b.vx, sizeof(double)) == 0;
  return (same_x || !alive) && memcmp(&a.y, &b.y, sizeof(double)) == 0 &&
         memcmp(&a.vy, &b.vy, sizeof(double)) == 0 && a.jump_state == b.jump_state &&
         a.floor == b.floor && a.scroll == b.scroll && a.combo_timer == b.combo_timer &&
         a.combo_floors == b.combo_floors && a.combo_points == b.combo_points &&
         a.best_combo == b.best_combo && a.death_counter == b.death_counter;
}

TEST_F(PlaybackTest, IdleGameIsOneRunThenTheEndMarker)
{
  record(5, -1);
  start_play_rules(&game);
  for (int i = 0; i < 5; i++)
    play_pass(&game, 0);
  // Make the player drop out of the screen.
  game.player.jump_state = PLAYER_DROPPING;
  game.player.y = 600.0;
  for (int i = 0; i < 40; i++)
    play_pass(&game, 0);
  EXPECT_EQ(game.replay_pos, 0);
  EXPECT_EQ(rec->entries[0].bits, 0);
  EXPECT_EQ(rec->entries[0].run, 6);
  EXPECT_EQ(rec->entries[1].bits, REPLAY_END);
  EXPECT_EQ(rec->entries[1].run, 0);
  EXPECT_EQ(rec->entries[2].bits, 0);
  EXPECT_EQ(rec->entries[2].run, 0);

  std::string path = dir + "/idle.kvl";
  ASSERT_TRUE(save_recorded_game(&game, path.c_str(), "Dorvik"));
  EXPECT_EQ(read_file(path).size(), 98u + 2u * 5u);
}

TEST_F(PlaybackTest, RightAfterFiveIdlePassesIsRecordedAndPlayedTwoPassesLater)
{
  record(5, -1);
  start_play_rules(&game);
  for (int pass = 1; pass <= 20; pass++)
    play_pass(&game, pass >= 6 && pass <= 15 ? CTRL_RIGHT : 0);
  EXPECT_EQ(rec->entries[0].run, 5);
  EXPECT_EQ(rec->entries[1].bits, CTRL_RIGHT);
  EXPECT_EQ(rec->entries[1].run, 9);
  EXPECT_EQ(rec->entries[2].bits, 0);

  // Played back: right arrives on passes 8 to 17.
  rec->count = 3;
  new_replay_game(&game, rec);
  EXPECT_EQ(game.recording, 0);
  start_play_rules(&game);
  for (int pass = 1; pass <= 22; pass++) {
    play_pass(&game, CTRL_LEFT);
    EXPECT_EQ(game.input == CTRL_RIGHT, pass >= 8 && pass <= 17) << pass;
  }
}

TEST_F(PlaybackTest, LeadInPassesKeepThePlayerAsTheSetUpLeftIt)
{
  REPLAY *r = create_replay(3);
  r->seed = 77;
  r->rejump = 0;
  r->entries[0].bits = 0;
  r->entries[0].run = 0;
  r->entries[1].bits = CTRL_JUMP | CTRL_RIGHT;
  r->entries[1].run = 40;
  rec = r;
  new_replay_game(&game, r);
  start_play_rules(&game);
  for (int pass = 1; pass <= 2; pass++) {
    play_pass(&game, 0);
    EXPECT_EQ(game.player.vx, 0.001) << pass;
    EXPECT_EQ(game.player.x, 200.0) << pass;
    EXPECT_EQ(game.player.jump_latch, 1) << pass;
  }
  // Pass 3 plays entry 1 (jump held from the recorded game's first pass): ReJump off and
  // the latch from the reset make it wait for a release, as in the recorded game.
  play_pass(&game, 0);
  EXPECT_EQ(game.input, CTRL_JUMP | CTRL_RIGHT);
  EXPECT_EQ(game.player.jump_state, PLAYER_STANDING);
  EXPECT_GT(game.player.vx, 0.2);
}

// Plays a live, recorded game with the climber at the keys until it ends as a played game
// ends (jump after the fall), keeping every pass.
static GAME_OUTCOME play_live(GAME &game, REPLAY *rec, int seed, int rejump_setting,
                              int variant, int start_held, std::vector<PASS_SNAPSHOT> *trace)
{
  GAME_OUTCOME out = {};
  new_recorded_game(&game, rec, seed, rejump_setting);
  start_play_rules(&game);
  CLIMBER bot;
  climber_start(&bot, variant);
  int pass = 0;
  while (game.play_state.keep_playing && pass < 100000) {
    int bits = pass < start_held ? CTRL_JUMP : climber_keys(&bot, &game);
    play_pass(&game, bits);
    pass++;
    PASS_SNAPSHOT s;
    take_snapshot(&game, &s, pass);
    trace->push_back(s);
  }
  out.passes = pass;
  out.score = current_score(&game);
  out.floor = game.player.floor;
  out.combo = game.player.best_combo;
  out.finished = game.play_state.keep_playing ? 0 : -1;
  return out;
}

// From its third pass on a replay is the recorded game, pass for pass and bit for bit, and
// ends with the same floor, score and best combo; the same file plays the same twice.
TEST_F(PlaybackTest, ReplayReproducesTheRecordedGameBitForBit)
{
  const struct {
    const char *what;
    int seed, rejump, variant, start_held;
  } cases[] = {
    {"ReJump on", 1, -1, 0, 0},
    {"ReJump off", 3, 0, 1, 0},
    {"jump held from the start, ReJump off", 31337, 0, 2, 40},
    {"jump held from the start, ReJump on", 555, -1, 3, 40},
    {"another seed", 2024, -1, 4, 0},
  };
  int combos = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PASS_SNAPSHOT> live;
    record(c.seed, c.rejump);
    GAME_OUTCOME recorded = play_live(game, rec, c.seed, c.rejump, c.variant, c.start_held,
                                      &live);
    ASSERT_TRUE(recorded.finished);
    combos += recorded.combo;
    std::string path = dir + "/game.kvl";
    ASSERT_TRUE(save_recorded_game(&game, path.c_str(), "Dorvik"));

    // The file is loaded once and played twice: playing reads a replay, never uses it up.
    REPLAY *loaded = load_replay(path.c_str());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->score, recorded.score);
    std::vector<PASS_SNAPSHOT> first;
    for (int viewing = 0; viewing < 2; viewing++) {
      std::vector<PASS_SNAPSHOT> played;
      GAME_OUTCOME outcome;
      simulate_replay(&game, loaded, &outcome, collect, &played);
      ASSERT_TRUE(outcome.finished);
      EXPECT_EQ(outcome.score, recorded.score);
      EXPECT_EQ(outcome.floor, recorded.floor);
      EXPECT_EQ(outcome.combo, recorded.combo);
      ASSERT_GE(played.size(), 3u);
      size_t n = std::min(live.size(), played.size() - 2);
      EXPECT_GT(n + 40, live.size()) << "the replay ends right after the fall";
      for (size_t k = 0; k < n; k++) {
        bool alive = k == 0 || live[k - 1].death_counter == 0;
        ASSERT_TRUE(same_pass(live[k], played[k + 2], alive)) << "live pass " << k + 1;
      }
      if (viewing == 0) {
        first = played;
      } else {
        ASSERT_EQ(first.size(), played.size());
        for (size_t k = 0; k < played.size(); k++)
          ASSERT_TRUE(same_pass(first[k], played[k], true)) << "pass " << k + 1;
      }
    }
    destroy_replay(loaded);
  }
  EXPECT_GT(combos, 0) << "the games include finished combos";
}

TEST_F(PlaybackTest, ScriptedGameEndsAsAPlayedGameEnds)
{
  // Nothing pressed: the player never falls out and the recorder gives up.
  INPUT_STEP idle[] = {{400, 0}};
  GAME_OUTCOME out;
  record(9, 0);
  record_scripted_game(&game, rec, 9, 0, idle, 1, &out, 0, 0);
  EXPECT_EQ(out.finished, 0);
  EXPECT_EQ(out.passes, 400 + REPLAY_IDLE_LIMIT);

  // The climber's input up to the start of the automatic scroll, as a script: afterwards
  // the scroll catches the idle player, who ends the game with jump as soon as the death
  // counter has passed 250.
  record(1, 0);
  start_play_rules(&game);
  CLIMBER bot;
  climber_start(&bot, 0);
  std::vector<INPUT_STEP> steps;
  while (game.floor_field.scroll <= 100 && steps.size() < 100000) {
    int bits = climber_keys(&bot, &game);
    steps.push_back({1, bits});
    play_pass(&game, bits);
  }
  ASSERT_EQ(game.player.death_counter, 0);
  std::vector<PASS_SNAPSHOT> trace;
  record_scripted_game(&game, rec, 1, 0, steps.data(), (int)steps.size(), &out, collect,
                       &trace);
  ASSERT_TRUE(out.finished);
  EXPECT_EQ((int)trace.size(), out.passes);
  EXPECT_GT(trace.back().death_counter, 250);
  EXPECT_LE(trace[trace.size() - 2].death_counter, 258);
}

TEST_F(PlaybackTest, SeedsDecideTheFloors)
{
  record(1, -1);
  FLOOR_FIELD seed1 = game.floor_field;
  record(2, -1);
  FLOOR_FIELD seed2 = game.floor_field;
  record(1, -1);
  EXPECT_EQ(memcmp(&seed1, &game.floor_field, sizeof seed1), 0);
  EXPECT_NE(memcmp(&seed1, &seed2, sizeof seed1), 0);
}

TEST_F(PlaybackTest, ALogWithMoreThanRoomGrowsInsteadOfBeingCut)
{
  record(3, -1);
  start_play_rules(&game);
  const int changes = REPLAY_RECORD_ENTRIES + 1000;
  for (int i = 0; i < changes; i++)
    play_pass(&game, i % 2 ? CTRL_LEFT : CTRL_RIGHT);
  // The last input stays held while the player drops out, so it is one run.
  game.player.jump_state = PLAYER_DROPPING;
  game.player.y = 600.0;
  play_pass(&game, CTRL_LEFT);
  play_pass(&game, CTRL_LEFT);
  EXPECT_EQ(game.replay_pos, changes);
  std::string path = dir + "/long.kvl";
  ASSERT_TRUE(save_recorded_game(&game, path.c_str(), "Dorvik"));
  REPLAY *r = load_replay(path.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, changes + 2);
  EXPECT_EQ(r->entries[changes].bits, CTRL_LEFT);
  EXPECT_EQ(r->entries[changes + 1].bits, REPLAY_END);
  destroy_replay(r);
}
