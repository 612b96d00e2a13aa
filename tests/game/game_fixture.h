// A fresh headless game for the rules tests: recorded, keys released, log silent.
#pragma once
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

inline void release_all_keys()
{
  for (int i = 0; i < KEY_MAX; i++)
    key[i] = 0;
}

// Holds exactly the actions in bits on the default bindings.
inline void hold(int bits)
{
  key[KEY_LEFT] = (bits & CTRL_LEFT) ? 1 : 0;
  key[KEY_RIGHT] = (bits & CTRL_RIGHT) ? 1 : 0;
  key[KEY_SPACE] = (bits & CTRL_JUMP) ? 1 : 0;
}

class GameTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(create_player_record());
    reset_options(&game_options);
    game_options.eye_candy = EYE_CANDY_NONE;
    rules_logging = 0;
    release_all_keys();
    init_controls(&player_controls);
    start_game(1234, -1);
  }
  void TearDown() override
  {
    release_all_keys();
    destroy_replay(current_replay);
    current_replay = 0;
  }
  void start_game(int seed, int rejump_setting)
  {
    ASSERT_TRUE(new_recorded_game_rules(seed, rejump_setting));
    start_play_rules();
  }
  void passes(int n)
  {
    for (int i = 0; i < n; i++)
      play_pass_rules();
  }
  PLAYER *p() { return current_player; }
};
