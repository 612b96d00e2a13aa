// The configuration file "vantrel.cfg": options, highscore tables, bindings and the last
// name, read as at start-up. Input: the file as stored (a packed or unpacked packfile).
#include <allegro.h>

#include "base/base.h"
#include "fuzz_support.h"
#include "game/game.h"
#include "scores/scores.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  if (!score_table) {
    score_table = create_hiscore_table();
    floor_table = create_hiscore_table();
    combo_table = create_hiscore_table();
  }
  reset_hiscore_table(score_table, "QMX", 1000, 0);
  reset_hiscore_table(floor_table, "QMX", 1000, 0);
  reset_hiscore_table(combo_table, "QMX", 1000, 0);
  init_controls(&player_controls);
  fuzz_write("vantrel.cfg", data, size);
  load_config();
  return 0;
}
