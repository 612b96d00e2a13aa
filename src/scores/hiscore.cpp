// Highscore tables: three tables of five rows ranked by score, floor and combo, with a hash
// per stored row that shows it unedited.
#include "scores/scores.h"

#include <stdlib.h>
#include <string.h>

// Ranks finished games in fixed-size tables and moves them to and from a packfile. A caller tests
// an entry with hiscore_qualifies, overwrites the weakest row with hiscore_insert, then calls
// hiscore_sort, because inserting leaves the rows out of order. One type value must be used for
// all three calls, since the table does not record its own key.
HISCORE_TABLE *score_table = 0;
HISCORE_TABLE *floor_table = 0;
HISCORE_TABLE *combo_table = 0;

// Multiplier of the row hash; the same for writing and reading the configuration file.
static const uint32_t HASH_MULTIPLIER = 131u;

HISCORE_TABLE *create_hiscore_table(void)
{
  return (HISCORE_TABLE *)malloc(sizeof(HISCORE_TABLE));
}

void destroy_hiscore_table(HISCORE_TABLE *t)
{
  free(t);
}

void reset_hiscore_table(HISCORE_TABLE *t, const char *name, int top, int bottom)
{
  // Integer division, and the last row stops one step above bottom: 1000 and 500 give 1000, 900,
  // 800, 700, 600.
  int step = (top - bottom) / 5;
  int c = top;
  for (int i = 0; i < HISCORE_ROWS; i++) {
    HISCORE_ENTRY *e = &t->rows[i];
    memset(e->name, 0, sizeof e->name);
    strncpy(e->name, name, sizeof e->name - 1);
    e->floor = (uint32_t)(c / 17);
    e->combo = (uint32_t)(c / 53);
    // For c = 1000, floor is 58 and combo 18, so score is 324 + 580 = 904.
    e->score = e->combo * e->combo + 10 * e->floor;
    c -= step;
  }
}

// The key a table of this type ranks by; 0 with has_key cleared for an unknown type.
static uint32_t key_of(const HISCORE_ENTRY *e, int type, int *has_key)
{
  *has_key = 1;
  switch (type) {
  case HISCORE_BY_SCORE:
    return e->score;
  case HISCORE_BY_FLOOR:
    return e->floor;
  case HISCORE_BY_COMBO:
    return e->combo;
  default:
    *has_key = 0;
    return 0;
  }
}

int hiscore_qualifies(const HISCORE_TABLE *t, HISCORE_ENTRY e, int type)
{
  if (e.score == 0)
    return 0;
  int known;
  uint32_t k = key_of(&e, type, &known);
  if (!known)
    return 0;
  for (int i = 0; i < HISCORE_ROWS; i++) {
    // A tie is enough to qualify.
    if (k >= key_of(&t->rows[i], type, &known))
      return 1;
  }
  return 0;
}

void hiscore_insert(HISCORE_TABLE *t, HISCORE_ENTRY e, int type)
{
  int known;
  key_of(&e, type, &known);
  if (!known)
    return;
  uint32_t lowest = HISCORE_KEY_LIMIT;
  int target = -1;
  for (int i = 0; i < HISCORE_ROWS; i++) {
    uint32_t k = key_of(&t->rows[i], type, &known);
    // Strict comparison picks the first of equal lowest rows: with keys 90, 70, 50, 40, 40, row 3
    // is replaced.
    if (k < lowest) {
      lowest = k;
      target = i;
    }
  }
  if (target >= 0)
    t->rows[target] = e;
}

void hiscore_sort(HISCORE_TABLE *t, int type)
{
  int known;
  key_of(&t->rows[0], type, &known);
  if (!known)
    return;
  for (int i = 1; i < HISCORE_ROWS; i++) {
    HISCORE_ENTRY moving = t->rows[i];
    uint32_t k = key_of(&moving, type, &known);
    int j = i;
    // Stopping at equal keys keeps tied rows in their existing order.
    while (j > 0 && key_of(&t->rows[j - 1], type, &known) < k) {
      t->rows[j] = t->rows[j - 1];
      j--;
    }
    t->rows[j] = moving;
  }
}

int32_t hiscore_hash(const HISCORE_ENTRY *e)
{
  uint32_t h = e->score * e->floor;
  // Unsigned arithmetic wraps modulo 2^32. The signed char cast makes bytes above 127 hash alike
  // on every platform.
  for (int i = 0; i < 8 && e->name[i]; i++)
    h = h * HASH_MULTIPLIER + (uint32_t)(int)(signed char)e->name[i];
  return (int32_t)h;
}

static void read_row(HISCORE_ENTRY *e, PACKFILE *f)
{
  for (int i = 0; i < 8; i++) {
    int c = pack_getc(f);
    e->name[i] = (char)(c == EOF ? 0 : c);
  }
  e->score = (uint32_t)pack_igetl(f);
  e->floor = (uint32_t)pack_igetl(f);
  e->combo = (uint32_t)pack_igetl(f);
}

int read_hiscore_table(HISCORE_TABLE *t, PACKFILE *f)
{
  int ok = 1;
  for (int i = 0; i < HISCORE_ROWS; i++) {
    read_row(&t->rows[i], f);
    int32_t stored = (int32_t)pack_igetl(f);
    // A mismatch does not stop the loop, so the file position still ends after the whole table;
    // the rows read stay in t.
    if (hiscore_hash(&t->rows[i]) != stored)
      ok = 0;
  }
  return ok;
}

void write_hiscore_table(const HISCORE_TABLE *t, PACKFILE *f)
{
  for (int i = 0; i < HISCORE_ROWS; i++) {
    const HISCORE_ENTRY *e = &t->rows[i];
    for (int k = 0; k < 8; k++)
      pack_putc((unsigned char)e->name[k], f);
    // Field order and widths must match read_row: 8 + 3 * 4 + 4 = 24 bytes a row.
    pack_iputl((long)e->score, f);
    pack_iputl((long)e->floor, f);
    pack_iputl((long)e->combo, f);
    pack_iputl(hiscore_hash(e), f);
  }
}
