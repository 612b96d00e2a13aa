// A fresh headless game for the rules tests, recorded into a log of its own: the play
// loop's game, which the end-of-game steps read as well.
#pragma once
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "screens/screens.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

inline GAME &game = live_game;
// The action bits the next passes are handed, as a player holds keys.
inline int held = 0;

class GameTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    reset_options(&game_options);
    game_options.eye_candy = EYE_CANDY_NONE;
    init_controls(&player_controls);
    init_game(&game);
    held = 0;
    start_game(1234, -1);
  }
  void TearDown() override
  {
    destroy_replay(log);
    log = nullptr;
  }
  void start_game(int seed, int rejump_setting)
  {
    destroy_replay(log);
    log = create_replay(REPLAY_RECORD_ENTRIES);
    ASSERT_NE(log, nullptr);
    new_recorded_game(&game, log, seed, rejump_setting);
    start_play_rules(&game);
  }
  void hold(int bits) { held = bits; }
  void release_all_keys() { held = 0; }
  void passes(int n)
  {
    for (int i = 0; i < n; i++)
      play_pass(&game, held);
  }
  PLAYER *p() { return &game.player; }
  REPLAY *log = nullptr;
};
