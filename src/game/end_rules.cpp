// The rules of a game's end: the last game saved to its file, highscore qualification and
// the new rows, and the start-floor unlock. Headless; end_game.cpp puts them on the screen.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"
#include "replay/replay.h"
#include "scores/scores.h"

#include <stdio.h>
#include <string.h>

int last_game_checksum = 0;
int fun_hint = 0;

int save_last_game(GAME *g)
{
  bool saved = save_recorded_game(g, LAST_GAME_PATH, fun_mode ? "FUNMODE" : "Dorvik");
  if (!saved) {
    last_game_checksum = 0;
  } else {
    REPLAY *back = load_replay(LAST_GAME_PATH);
    if (back) {
      last_game_checksum = replay_checksum(g->log);
      destroy_replay(back);
    }
  }
  // log->floor is a header field that save_recorded_game fills in, so this test has to come after
  // the save.
  if (g->log && g->log->floor == FUN_MODE_FLOOR && fun_level == 1) {
    play_sound(g, sound_set.aight, 0, 0);
    fun_hint = 1;
  }
  return saved ? -1 : 0;
}

void finished_game_entry(const GAME *g, HISCORE_ENTRY *e)
{
  // Clearing the whole record first leaves zeros in every field not set below and in the rest of
  // the name after its dots.
  memset(e, 0, sizeof *e);
  strcpy(e->name, "...");
  const PLAYER *p = &g->player;
  e->score = (uint32_t)current_score(g);
  e->floor = (uint32_t)p->floor;
  e->combo = (uint32_t)p->best_combo;
}

int qualifying_tables(const HISCORE_ENTRY *e)
{
  // Each table is tested on its own, so the bits add up: a game that earns a place by score and
  // combo but not by floor gives 1 + 4 = 5.
  int tables = 0;
  if (hiscore_qualifies(score_table, *e, HISCORE_BY_SCORE))
    tables |= QUALIFIES_SCORE;
  if (hiscore_qualifies(floor_table, *e, HISCORE_BY_FLOOR))
    tables |= QUALIFIES_FLOOR;
  if (hiscore_qualifies(combo_table, *e, HISCORE_BY_COMBO))
    tables |= QUALIFIES_COMBO;
  return tables;
}

void store_highscore(const HISCORE_ENTRY *e, int tables)
{
  // Ties each bit to its table and ordering, so that the insert and the sort below use the same
  // ordering for a table.
  struct {
    int bit;
    HISCORE_TABLE *table;
    int type;
  } each[] = {{QUALIFIES_SCORE, score_table, HISCORE_BY_SCORE},
              {QUALIFIES_FLOOR, floor_table, HISCORE_BY_FLOOR},
              {QUALIFIES_COMBO, combo_table, HISCORE_BY_COMBO}};
  for (const auto &t : each) {
    if (!(tables & t.bit))
      continue;
    hiscore_insert(t.table, *e, t.type);
    hiscore_sort(t.table, t.type);
  }
}

void highscore_banner(int tables, char *out, int size)
{
  // The padding keeps two spaces between neighbours whichever words appear, as in "SCORE  COMBO";
  // with no bits set the text is empty.
  snprintf(out, (size_t)size, "%s%s%s", (tables & QUALIFIES_SCORE) ? "SCORE " : "",
           (tables & QUALIFIES_FLOOR) ? " FLOOR " : "", (tables & QUALIFIES_COMBO) ? " COMBO" : "");
}

int raised_start_floor_limit(int floor, int limit)
{
  // Whole hundreds only: floor 370 with limit 2 gives 3, floor 1250 gives 12 and is capped to 9,
  // and floor 150 with limit 3 leaves 3, as the limit never drops.
  int u = floor / 100;
  if (u > limit && limit <= 8)
    return u < 9 ? u : 9;
  return limit;
}

int unlock_start_floor(int floor)
{
  int limit = raised_start_floor_limit(floor, game_options.start_floor_limit);
  if (limit == game_options.start_floor_limit)
    return 0;
  game_options.start_floor_limit = limit;
  // Written at once: an unlock must survive whatever happens before the next highscore.
  save_config();
  return -1;
}

