// Watching a replay: the one routine that plays a replay file, or current_replay, through
// the normal play loop.
#include "screens/screens.h"

#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"

void watch_replay(const char *path)
{
  if (path) {
    if (current_replay)
      destroy_replay(current_replay);
    current_replay = load_replay(path);
  }
  if (!current_replay)
    return;
  state_line("replay watch name=%.31s", current_replay->name);
  // The start floor only restyles the floors, but a replay shows them as they were.
  int start_floor = game_options.start_floor;
  game_options.start_floor = 0;
  if (new_game()) {
    play_game();
    // A watched game has no after-game menu.
    end_of_game();
    leave_game();
    end_game();
  }
  game_options.start_floor = start_floor;
}
