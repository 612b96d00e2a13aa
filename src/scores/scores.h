// Highscores: the three five-row tables (by score, floor and combo), their operations and
// their stored form with a hash per row.
#pragma once
#include <allegro.h>
#include <stdint.h>

enum { HISCORE_BY_SCORE = 0, HISCORE_BY_FLOOR = 1, HISCORE_BY_COMBO = 2 };
enum { HISCORE_ROWS = 5 };
// A row whose key is this or more is never replaced.
#define HISCORE_KEY_LIMIT 10000000u
// Bytes of one table in the configuration file.
enum { HISCORE_TABLE_BYTES = 120 };

struct HISCORE_ENTRY {
  char name[8];    // initials, NUL-terminated
  uint32_t score;  // 10 x floor + combo points
  uint32_t floor;
  uint32_t combo;
};

struct HISCORE_TABLE {
  HISCORE_ENTRY rows[HISCORE_ROWS];  // row 0 the best
};

extern HISCORE_TABLE *score_table;
extern HISCORE_TABLE *floor_table;
extern HISCORE_TABLE *combo_table;

// A new table with undefined rows, or null.
HISCORE_TABLE *create_hiscore_table(void);
void destroy_hiscore_table(HISCORE_TABLE *t);
// Five rows named `name`, from `top` down in equal steps toward `bottom`.
void reset_hiscore_table(HISCORE_TABLE *t, const char *name, int top, int bottom);
// 1 when e earns a place in a table of that type, else 0.
int hiscore_qualifies(const HISCORE_TABLE *t, HISCORE_ENTRY e, int type);
// Puts e in place of the first of the lowest rows (unless that key is at the limit).
void hiscore_insert(HISCORE_TABLE *t, HISCORE_ENTRY e, int type);
// Stable descending order by the table's key.
void hiscore_sort(HISCORE_TABLE *t, int type);
int32_t hiscore_hash(const HISCORE_ENTRY *e);
// Reads the 120 stored bytes; 1 when every row's hash holds, else 0.
int read_hiscore_table(HISCORE_TABLE *t, PACKFILE *f);
void write_hiscore_table(const HISCORE_TABLE *t, PACKFILE *f);
