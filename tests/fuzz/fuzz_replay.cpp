// A replay file: the loader with and without its checksum, the browser's header peek, and a
// bounded headless game of what loads.
// Input: the file.
#include <allegro.h>

#include "fuzz_support.h"
#include "game/game.h"
#include "replay/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  fuzz_write("replays/fuzz.kvl", data, size);
  for (int selector = 0; selector <= 4; selector++)
    peek_replay_value("replays/fuzz.kvl", selector);
  REPLAY *checked = load_replay("replays/fuzz.kvl");
  if (checked)
    destroy_replay(checked);
  REPLAY *r = load_replay_unchecked("replays/fuzz.kvl");
  if (!r)
    return 0;
  // The game as watching plays it, bounded so that every input stays quick: the passes its
  // log drives and a little more for the fall after it, at most 4,000 (80 s of play).
  long long passes = 0;
  for (int i = 0; i < r->count; i++)
    passes += 1 + (long long)(r->entries[i].run > 0 ? r->entries[i].run : 0);
  if (passes > 3500)
    passes = 3500;
  static GAME game;
  init_game(&game);
  // Decoration (sparkles, sounds) cannot change the rules, and its scan of every particle slot
  // in every pass costs most of an instrumented game: only inputs of odd length pay for it.
  game.rules_decoration = size % 2 ? -1 : 0;
  new_replay_game(&game, r);
  start_play_rules(&game);
  for (long long pass = 0; pass < passes + 500; pass++)
    play_pass(&game, 0);
  destroy_replay(r);
  return 0;
}
