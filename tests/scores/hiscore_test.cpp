/*
 * Exercises the high-score table on small tables built in memory: its default rows, which entries
 * qualify, where an inserted entry lands, and the stored form with its hash. The tests follow the
 * order of calls a game needs: hiscore_qualifies decides, hiscore_insert overwrites the first row
 * that holds the lowest key, and hiscore_sort then moves the new row to its place. Inserting alone
 * leaves the table unsorted. The last test writes a table to a scratch file, then changes single
 * bytes to show which ones the hash covers.
 */
#include "scores/scores.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

// Zeroed first so that bytes the fields do not fill are equal in the memcmp checks, and so that a
// name cut at 7 characters still ends in a zero.
static HISCORE_ENTRY entry(const char *name, uint32_t score, uint32_t floor, uint32_t combo)
{
  HISCORE_ENTRY e;
  memset(&e, 0, sizeof e);
  strncpy(e.name, name, 7);
  e.score = score;
  e.floor = floor;
  e.combo = combo;
  return e;
}

// A score table whose rows carry these scores, named "r0".."r4".
static HISCORE_TABLE scores_table(std::vector<uint32_t> keys)
{
  // keys must hold at least five values, since the loop reads keys[0] to keys[4].
  HISCORE_TABLE t;
  for (int i = 0; i < 5; i++) {
    std::string name = "r" + std::to_string(i);
    t.rows[i] = entry(name.c_str(), keys[i], 0, 0);
  }
  return t;
}

TEST(Hiscore, DefaultRows)
{
  HISCORE_TABLE *t = create_hiscore_table();
  ASSERT_TRUE(t);
  reset_hiscore_table(t, "QMX", 1000, 0);
  // The columns are floor, combo and score. Each falls from row to row, so the default table is
  // already in order for all three types.
  const uint32_t expected[5][3] = {
    {58, 18, 904}, {47, 15, 695}, {35, 11, 471}, {23, 7, 279}, {11, 3, 119}};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(t->rows[i].name, "QMX");
    EXPECT_EQ(t->rows[i].floor, expected[i][0]);
    EXPECT_EQ(t->rows[i].combo, expected[i][1]);
    EXPECT_EQ(t->rows[i].score, expected[i][2]);
  }
  destroy_hiscore_table(t);
}

TEST(Hiscore, Qualifying)
{
  HISCORE_TABLE t;
  reset_hiscore_table(&t, "QMX", 1000, 0);
  EXPECT_EQ(hiscore_qualifies(&t, entry("...", 0, 0, 0), HISCORE_BY_SCORE), 0);
  EXPECT_EQ(hiscore_qualifies(&t, entry("...", 0, 999, 999), HISCORE_BY_FLOOR), 0)
      << "no score, no table";
  // Equal to the last default row in all three keys (119, 11, 3): a tie is enough to qualify,
  // while one less in each (118, 10, 2) is not.
  HISCORE_ENTRY tie = entry("...", 119, 11, 3);
  for (int type : {HISCORE_BY_SCORE, HISCORE_BY_FLOOR, HISCORE_BY_COMBO})
    EXPECT_EQ(hiscore_qualifies(&t, tie, type), 1) << type;
  EXPECT_EQ(hiscore_qualifies(&t, entry("...", 118, 10, 2), HISCORE_BY_SCORE), 0);
  EXPECT_EQ(hiscore_qualifies(&t, entry("...", 118, 10, 2), HISCORE_BY_FLOOR), 0);
  EXPECT_EQ(hiscore_qualifies(&t, tie, 7), 0) << "unknown type";

  // Keys compare unsigned: a huge score is the best, not a negative one.
  EXPECT_EQ(hiscore_qualifies(&t, entry("...", 0x90000000u, 1, 1), HISCORE_BY_SCORE), 1);

  // Inserted, the tie replaces row 4 and stays there.
  hiscore_insert(&t, tie, HISCORE_BY_SCORE);
  hiscore_sort(&t, HISCORE_BY_SCORE);
  EXPECT_STREQ(t.rows[4].name, "...");
}

TEST(Hiscore, InsertAndStableSort)
{
  // In the second case r3 and r4 share the lowest key 10: r3, the first of them, is replaced, and
  // the stable sort leaves "new" ahead of r4. In the first case only r4 is lowest, so "new" starts
  // at the bottom and stops below its equal, r2.
  struct Case {
    std::vector<uint32_t> keys;
    uint32_t key;
    std::vector<std::string> order;
  } cases[] = {
    {{50, 40, 30, 20, 10}, 30, {"r0", "r1", "r2", "new", "r3"}},
    {{50, 40, 30, 10, 10}, 10, {"r0", "r1", "r2", "new", "r4"}},
  };
  for (const Case &c : cases) {
    HISCORE_TABLE t = scores_table(c.keys);
    HISCORE_ENTRY e = entry("new", c.key, 0, 0);
    ASSERT_EQ(hiscore_qualifies(&t, e, HISCORE_BY_SCORE), 1);
    hiscore_insert(&t, e, HISCORE_BY_SCORE);
    hiscore_sort(&t, HISCORE_BY_SCORE);
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(std::string(t.rows[i].name), c.order[i]) << i;
  }
}

TEST(Hiscore, RowsAtTheLimitAreNeverReplaced)
{
  // The lowest row is exactly 10000000, so no row is below the limit. Qualifying does not look at
  // that: the entry gets a 1 and is still not inserted.
  HISCORE_TABLE t = scores_table({20000000, 15000000, 12000000, 11000000, 10000000});
  HISCORE_ENTRY e = entry("new", 30000000, 0, 0);
  EXPECT_EQ(hiscore_qualifies(&t, e, HISCORE_BY_SCORE), 1);
  HISCORE_TABLE before = t;
  hiscore_insert(&t, e, HISCORE_BY_SCORE);
  EXPECT_EQ(memcmp(&t, &before, sizeof t), 0);

  // An unknown type leaves the table alone, also when sorting.
  HISCORE_TABLE u = scores_table({1, 5, 3, 4, 2});
  before = u;
  hiscore_insert(&u, e, 9);
  hiscore_sort(&u, 9);
  EXPECT_EQ(memcmp(&u, &before, sizeof u), 0);
}

TEST(Hiscore, StoredFormAndHash)
{
  std::string dir = make_scratch_dir("hiscore");
  std::string path = dir + "/table.bin";
  HISCORE_TABLE t;
  reset_hiscore_table(&t, "QMX", 1000, 0);
  t.rows[2] = entry("ABC", 4321, 77, 12);
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE);
  ASSERT_TRUE(f);
  write_hiscore_table(&t, f);
  pack_fclose(f);
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), (size_t)HISCORE_TABLE_BYTES);
  // A stored row takes 24 bytes, so row 2 starts at 48, with the score at offset 8 and the combo
  // at 16. The score's low byte comes first: 4321 & 255 is 225.
  EXPECT_EQ(bytes.substr(48, 3), "ABC");
  EXPECT_EQ((unsigned char)bytes[48 + 8], 4321 & 255);

  auto read_back = [&](HISCORE_TABLE *out) {
    PACKFILE *in = pack_fopen(path.c_str(), F_READ);
    int ok = read_hiscore_table(out, in);
    EXPECT_EQ(pack_getc(in), EOF) << "the whole table is read";
    pack_fclose(in);
    return ok;
  };
  HISCORE_TABLE back;
  EXPECT_EQ(read_back(&back), 1);
  EXPECT_EQ(memcmp(&back, &t, sizeof t), 0);

  // A changed score is caught; a changed combo is not hashed.
  std::string edited = bytes;
  edited[48 + 8] = (char)(edited[48 + 8] + 1);
  write_file(path, edited);
  EXPECT_EQ(read_back(&back), 0);
  edited = bytes;
  edited[48 + 16] = (char)(edited[48 + 16] + 1);
  write_file(path, edited);
  EXPECT_EQ(read_back(&back), 1);
  EXPECT_EQ(back.rows[2].combo, 13u);

  // The hash covers the name up to its terminator only.
  HISCORE_ENTRY a = entry("AB", 5, 6, 0), b = a;
  b.name[5] = 'Z';
  EXPECT_EQ(hiscore_hash(&a), hiscore_hash(&b));
  b.name[1] = 'C';
  EXPECT_NE(hiscore_hash(&a), hiscore_hash(&b));
}
