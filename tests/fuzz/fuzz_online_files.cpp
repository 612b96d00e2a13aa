// What online play reads back from the player's folder: the world tables cache.
// Input: the bytes of "online/tables.txt".
#include "fuzz_support.h"
#include "online/online.h"

#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  WORLD_TABLES t;
  if (parse_world_tables((const char *)data, size, &t)) {
    const WORLD_ROW *runs[WORLD_PERIODS * WORLD_ROWS];
    int n = world_runs(&t, runs, WORLD_PERIODS * WORLD_ROWS);
    for (int i = 0; i < n; i++)
      if (!valid_online_token(runs[i]->run) || strlen(runs[i]->name) > 16)
        __builtin_trap();
  }
  return 0;
}
