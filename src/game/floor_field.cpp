// The floor field: 32 rows of 16 pixels, shifted down as the view scrolls up, with a new
// top row generated from crt::rand so that a seed decides every floor of a game.
#include "game/game.h"

void init_floor_field(FLOOR_FIELD *f)
{
  for (int r = 0; r < FLOOR_ROWS; r++) {
    FLOOR_ROW *row = &f->rows[r];
    row->kind = -1;
    row->left = 0;
    row->right = 0;
    row->serial = 0;
    row->label = 0;
    row->style = 0;
  }
  f->scroll = 0;
}

// Extra columns of an ordinary floor from floor 600 on, where no number is drawn.
static int fixed_extra_width(int f)
{
  if (f <= 1000)
    return 6;
  if (f <= 1500)
    return 5;
  if (f <= 2000)
    return 4;
  if (f <= 10000)
    return 3;
  return 2;
}

void add_floor_row(GAME *g, FLOOR_FIELD *f)
{
  int s = f->rows[FLOOR_ROWS - 1].serial;
  for (int r = 0; r < FLOOR_ROWS - 1; r++)
    f->rows[r] = f->rows[r + 1];

  FLOOR_ROW *row = &f->rows[FLOOR_ROWS - 1];
  row->serial = s + 1;
  row->style = s / 500 < 10 ? s / 500 : 10;
  row->left = 0;
  row->right = 0;

  if ((s % 250 == 0 && s / 5 <= 1000) || s % 2500 == 0) {
    row->kind = 0;
    row->left = 0;
    row->right = 40;
  } else if (s % 5 != 0) {
    row->kind = -1;
  } else {
    int floor = s / 5;
    int b;
    row->kind = 0;
    if (floor < 600) {
      int w = (299 - floor) / 30;
      if (w < 1)
        w = 1;
      b = crt::rand(g) % w + 6;
    } else {
      b = fixed_extra_width(floor);
    }
    row->left = crt::rand(g) % (30 - b) + 5;
    row->right = row->left + b;
  }

  row->label = s % 50 == 0 ? s / 5 : 0;
}

int row_serial_at(const FLOOR_FIELD *f, int y)
{
  if (y < -33 || y >= 479)
    return 0;
  int r = 29 - ((y + 1) >> 4);
  if (r < 0 || r >= FLOOR_ROWS)
    return 0;
  return f->rows[r].serial;
}

void find_floor(const FLOOR_FIELD *f, int y, int *line, int *left_px, int *right_px)
{
  int r = 29 - ((y + 1) >> 4);
  if (r < 0 || r >= FLOOR_ROWS)
    return;
  const FLOOR_ROW *row = &f->rows[r];
  if (row->kind != 0)
    return;
  *line = 16 * ((y + 1) >> 4) + (f->scroll % 16);
  *left_px = 16 * row->left - 2;
  *right_px = 16 * row->right + 17;
}
