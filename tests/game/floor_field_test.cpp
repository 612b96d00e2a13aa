#include "game/game.h"

#include <gtest/gtest.h>

// The game whose random sources these tests draw from.
static GAME rg;

static void build(FLOOR_FIELD *f, int seed, int rows)
{
  crt::srand(&rg, seed);
  init_floor_field(f);
  for (int i = 0; i < rows; i++)
    add_floor_row(&rg, f);
}

// The next crt number after `draws` numbers from a fresh seed.
static int reference_after(int seed, int draws)
{
  crt::srand(&rg, seed);
  for (int i = 0; i < draws; i++)
    crt::rand(&rg);
  return crt::rand(&rg);
}

static int line_of(const FLOOR_FIELD *f, int y)
{
  int line = NO_FLOOR_LINE, l = 0, r = 0;
  find_floor(f, y, &line, &l, &r);
  return line;
}

TEST(FloorField, InitialLayout)
{
  FLOOR_FIELD f;
  build(&f, 4711, 30);
  int next = crt::rand(&rg);
  EXPECT_EQ(next, reference_after(4711, 10)) << "the first 30 rows draw ten numbers";

  EXPECT_EQ(f.rows[0].kind, -1);
  EXPECT_EQ(f.rows[1].kind, -1);
  const FLOOR_ROW &ground = f.rows[2];
  EXPECT_EQ(ground.kind, 0);
  EXPECT_EQ(ground.serial, 1);
  EXPECT_EQ(ground.left, 0);
  EXPECT_EQ(ground.right, 40);
  EXPECT_EQ(ground.label, 0);
  EXPECT_EQ(line_of(&f, 431), 432);
  const int lines[] = {352, 272, 192, 112, 32};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(line_of(&f, lines[i] - 1), lines[i]);
    const FLOOR_ROW &row = f.rows[2 + 5 * (i + 1)];
    EXPECT_EQ(row.kind, 0);
    EXPECT_GE(row.left, 5);
    EXPECT_LE(row.right, 34);
    EXPECT_EQ(row_serial_at(&f, lines[i] - 1), 1 + 5 * (i + 1));
  }
}

// Generates up to floor `last` and checks every floor's width, the full-width floors, the
// signs and the styles, and that each ordinary floor drew two numbers below floor 600 and
// one from there on.
TEST(FloorField, WidthsFullWidthFloorsSignsAndDraws)
{
  struct Range {
    int from, to, min_b, max_b;
  } ranges[] = {{1, 29, 6, 14},      {30, 59, 6, 13},     {210, 239, 6, 7},
                {240, 1000, 6, 6},   {1001, 1500, 5, 5},  {1501, 2000, 4, 4},
                {2001, 10000, 3, 3}, {10001, 10400, 2, 2}};
  const int last = 10400;
  FLOOR_FIELD f;
  crt::srand(&rg, 7);
  init_floor_field(&f);
  int draws = 0;
  int min_b[10401], max_b[10401];
  for (int s = 0; s <= 5 * last; s++) {
    add_floor_row(&rg, &f);
    const FLOOR_ROW &row = f.rows[31];
    ASSERT_EQ(row.serial, s + 1);
    ASSERT_EQ(row.style, s / 500 < 10 ? s / 500 : 10);
    ASSERT_EQ(row.label, s % 50 == 0 ? s / 5 : 0);
    if (s % 5 != 0) {
      ASSERT_EQ(row.kind, -1);
      continue;
    }
    int floor = s / 5;
    ASSERT_EQ(row.kind, 0);
    bool full = (floor % 50 == 0 && floor <= 1000) || floor % 500 == 0;
    if (full) {
      ASSERT_EQ(row.left, 0) << floor;
      ASSERT_EQ(row.right, 40) << floor;
      continue;
    }
    draws += floor < 600 ? 2 : 1;
    ASSERT_GE(row.left, 5) << floor;
    ASSERT_LE(row.right, 34) << floor;
    min_b[floor] = max_b[floor] = row.right - row.left;
  }
  int next = crt::rand(&rg);
  EXPECT_EQ(next, reference_after(7, draws));

  for (const Range &r : ranges) {
    int lo = 99, hi = -1;
    for (int fl = r.from; fl <= r.to; fl++) {
      if ((fl % 50 == 0 && fl <= 1000) || fl % 500 == 0)
        continue;
      lo = std::min(lo, min_b[fl]);
      hi = std::max(hi, max_b[fl]);
    }
    EXPECT_GE(lo, r.min_b) << r.from;
    EXPECT_LE(hi, r.max_b) << r.from;
    if (r.to - r.from > 200) {  // enough floors to see both ends of the range
      EXPECT_EQ(lo, r.min_b) << r.from;
    }
  }
}

TEST(FloorField, FullWidthAndOrdinaryExamples)
{
  // Floor 1050 is ordinary; floors 50, 1000 and 1500 are full width.
  FLOOR_FIELD f;
  crt::srand(&rg, 3);
  init_floor_field(&f);
  for (int s = 0; s <= 5 * 1500; s++) {
    add_floor_row(&rg, &f);
    const FLOOR_ROW &row = f.rows[31];
    if (s == 5 * 1050) {
      EXPECT_NE(row.right - row.left, 40);
    }
    if (s == 5 * 1500 || s == 5 * 1000 || s == 5 * 50) {
      EXPECT_EQ(row.right - row.left, 40) << s / 5;
    }
  }
}

TEST(FloorField, LookupsAtTheEdges)
{
  FLOOR_FIELD f;
  build(&f, 1, 30);
  f.rows[0].serial = 77;
  EXPECT_EQ(row_serial_at(&f, 478), 77);
  EXPECT_EQ(row_serial_at(&f, 479), 0);
  EXPECT_EQ(row_serial_at(&f, -34), 0);
  EXPECT_EQ(row_serial_at(&f, -33), f.rows[31].serial);

  // An empty row, and heights whose row lies outside the field, leave the outputs alone.
  for (int y : {400, 479 + 16 * 3, -100}) {
    int line = 123, l = 456, r = 789;
    find_floor(&f, y, &line, &l, &r);
    EXPECT_EQ(line, 123) << y;
    EXPECT_EQ(l, 456) << y;
    EXPECT_EQ(r, 789) << y;
  }

  // The scroll phase moves the line; the ground floor spans -2..657.
  f.scroll = 21;
  int line = NO_FLOOR_LINE, l = 0, r = 0;
  find_floor(&f, 431, &line, &l, &r);
  EXPECT_EQ(line, 432 + 5);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(r, 657);

  // More than 32 new rows in a row just scroll out at the bottom.
  for (int i = 0; i < 100; i++)
    add_floor_row(&rg, &f);
  EXPECT_EQ(f.rows[31].serial, 130);
  EXPECT_EQ(f.rows[0].serial, 99);
}
