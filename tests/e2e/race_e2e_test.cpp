// Racing a replay in the real program with real keys under a private X server: R in the
// browser starts a game on the replay's seed with its ghost, the ghost's floors on the state
// channel are the floors its recorded player reached on those passes, and the game's end
// says by how much it was beaten. The game played beside it is recorded as if alone.
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "support/game_process.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string value_of(const std::string &line, const std::string &key)
{
  size_t at = line.find(" " + key + "=");
  if (at == std::string::npos)
    return "";
  at += key.size() + 2;
  return line.substr(at, line.find(' ', at) - at);
}

struct FLOORS {
  std::vector<int> floor;  // the recorded player's floor after each pass, from pass 1
};

void collect_floor(const GAME *, const PASS_SNAPSHOT *s, void *context)
{
  ((FLOORS *)context)->floor.push_back(s->floor);
}

}  // namespace

class RaceEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    if (!game_files_built())
      GTEST_SKIP() << "the game or its data file is not built";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }
  GameProcess g;
  PrivateDisplay x;
};

TEST_F(RaceEndToEnd, RaceAReplayFromTheBrowser)
{
  g = prepare_game("race");
  std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";
  std::string ghost_file = g.dir + "/replays/climb123.kvl";
  write_file(ghost_file, read_file(data + "climb_123.kvl"));

  // Where the recorded player stood, pass by pass, as watching the replay plays it.
  FLOORS recorded;
  REPLAY *ghost = load_replay(ghost_file.c_str());
  ASSERT_TRUE(ghost);
  int seed = ghost->seed, best = ghost->floor;
  GAME watched;
  init_game(&watched);
  GAME_OUTCOME out;
  simulate_replay(&watched, ghost, &out, collect_floor, &recorded);
  destroy_replay(ghost);
  ASSERT_TRUE(out.finished);

  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
  ASSERT_TRUE(choose_menu_item(g, "main", "Load Replay", "screen enter=browser"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  ASSERT_TRUE(tap_key_until(g, "Down", "menu browser item=climb123.kvl"));
  ASSERT_TRUE(tap_key_until(g, "r", "browser race file=climb123.kvl"));
  ASSERT_TRUE(wait_for_state(g, "game started mode=live seed=" + std::to_string(seed)));
  // The ghost climbs as recorded whatever the live player does, but only while the live game
  // runs: standing still (the view never scrolls before a first climb) the race lasts until
  // the ghost has reached a few floors, however slowly a loaded machine plays the climb
  // after it.
  for (int floor = 0; floor < 3; floor++)
    ASSERT_TRUE(wait_for_state(g, "ghost floor=*"));
  ASSERT_TRUE(play_game_to_its_end(g, PLAY_WITH_KEYS));

  // The ghost's floors, as the game announced them, are the recorded ones on those passes
  // (watching runs two passes of lead-in before the recorded game's first).
  int announced = 0, highest = 0;
  for (const std::string &line : state_lines(g)) {
    if (line.rfind("ghost started ", 0) == 0) {
      EXPECT_EQ(value_of(line, "floor"), std::to_string(best)) << line;
    }
    if (line.rfind("ghost floor=", 0) != 0)
      continue;
    int floor = std::stoi(line.substr(12));
    int pass = std::stoi(value_of(line, "pass"));
    ASSERT_GE(pass, 1) << line;
    ASSERT_LT(pass + 1, (int)recorded.floor.size()) << line;
    EXPECT_EQ(floor, recorded.floor[pass + 1]) << line;
    highest = floor > highest ? floor : highest;
    announced++;
  }
  EXPECT_GE(announced, 3) << "the ghost climbed floor after floor";
  EXPECT_GT(highest, 0);

  // The end says how the race went, and the after-game menu follows.
  std::string ended = last_state(g, "game ended quit=no*");
  std::string race = last_state(g, "race result=*");
  ASSERT_NE(race, "") << ended;
  int score = std::stoi(value_of(ended, "score"));
  std::string result = value_of(race, "result");
  EXPECT_EQ(result, score > 222 ? "beat" : score < 222 ? "behind" : "level") << race;
  EXPECT_EQ(std::stoi(value_of(race, "by")), score > 222 ? score - 222 : 222 - score);

  // The game raced was recorded on the ghost's seed, and verifies as any game does.
  REPLAY *last = load_replay((g.dir + "/replays/last_game.kvl").c_str());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->seed, seed);
  GAME_OUTCOME verified;
  EXPECT_TRUE(verify_replay(last, &verified));
  destroy_replay(last);

  // A score good enough for the highscores asks for initials first.
  for (int i = 0; i < 1500; i++) {
    if (count_states(g, "screen enter=initials") || count_states(g, "menu after-game*"))
      break;
    usleep(20000);
  }
  if (count_states(g, "screen enter=initials")) {
    ASSERT_TRUE(wait_for_state(g, "initials count=0*"));
    for (int n = 1; n <= 3; n++)
      ASSERT_TRUE(tap_key_until(g, "a", "initials count=" + std::to_string(n) + "*"));
  }
  ASSERT_TRUE(wait_for_state(g, "menu after-game item=*"));
  ASSERT_TRUE(choose_menu_item(g, "after-game", "Main Menu", "screen enter=title"));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
}
