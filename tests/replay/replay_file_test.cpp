#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

// A small replay with a few runs, saved without a date stamp (date "no date").
static std::string saved_sample(const std::string &dir, const char *name = "sample.kvl")
{
  REPLAY *r = create_replay(10);
  r->seed = 4242;
  r->rejump = -1;
  r->score = 321;
  r->floor = 30;
  r->combo = 7;
  for (int j = 0; j < 6; j++) {
    r->entries[j].bits = (uint8_t)(j == 0 ? 0 : (j % 2 ? 2 : 16));
    r->entries[j].run = 3 * j + 1;
  }
  r->entries[6].bits = REPLAY_END;
  std::string path = dir + "/" + name;
  EXPECT_EQ(save_replay(path.c_str(), r, 7, 0), 0);
  destroy_replay(r);
  return path;
}

TEST(ReplayFile, NewRecordDefaults)
{
  REPLAY *r = create_replay(64000);
  ASSERT_TRUE(r);
  EXPECT_EQ(memcmp(r->magic, "KVL130", 6), 0);
  EXPECT_EQ(r->count, 64000);
  EXPECT_STREQ(r->name, "Dorvik");
  EXPECT_STREQ(r->date, "no date");
  for (int i = 7; i < 32; i++)
    EXPECT_EQ(r->name[i], 0);
  EXPECT_EQ(r->entries[63999].run, 0);
  EXPECT_EQ(r->entries[64003].bits, 0) << "headroom for the end marker";
  destroy_replay(r);
  EXPECT_EQ(create_replay(-1), nullptr);
  destroy_replay(nullptr);
}

TEST(ReplayFile, SaveAndLoadRoundTrip)
{
  std::string dir = make_scratch_dir("replay");
  std::string path = saved_sample(dir);
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 98u + 5u * 7u);
  EXPECT_EQ(bytes.substr(0, 6), "KVL130");
  // Entry 1 in the file: run (4, little-endian) then bits.
  EXPECT_EQ((unsigned char)bytes[98 + 5], 4);
  EXPECT_EQ((unsigned char)bytes[98 + 5 + 4], 2);

  REPLAY *r = load_replay(path.c_str());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 7);
  EXPECT_EQ(r->seed, 4242);
  EXPECT_EQ(r->rejump, -1);
  EXPECT_EQ(r->score, 321);
  EXPECT_EQ(r->floor, 30);
  EXPECT_EQ(r->combo, 7);
  EXPECT_EQ(r->entries[5].run, 16);
  EXPECT_EQ(r->entries[6].bits, REPLAY_END);
  EXPECT_EQ(r->checksum, replay_checksum(r));
  EXPECT_STREQ(r->date, "no date");

  // Saved again with its own count and no stamp, the file is unchanged.
  ASSERT_EQ(save_replay(path.c_str(), r, r->count, 0), 0);
  EXPECT_EQ(read_file(path), bytes);
  destroy_replay(r);
}

TEST(ReplayFile, EmptyLogLoads)
{
  std::string dir = make_scratch_dir("replay");
  REPLAY *r = create_replay(0);
  std::string path = dir + "/empty.kvl";
  ASSERT_EQ(save_replay(path.c_str(), r, 0, 0), 0);
  destroy_replay(r);
  EXPECT_EQ(read_file(path).size(), 98u);
  REPLAY *back = load_replay(path.c_str());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->count, 0);
  destroy_replay(back);
}

static void put32(std::string *s, size_t at, int32_t v)
{
  for (int i = 0; i < 4; i++)
    (*s)[at + i] = (char)(((uint32_t)v >> (8 * i)) & 255);
}

// Damaged files: each is refused (never crashing, never allocating more than the file
// warrants) except the one change the checksum does not see.
TEST(ReplayFile, DamagedFiles)
{
  std::string dir = make_scratch_dir("replay");
  std::string good = read_file(saved_sample(dir));
  std::string path = dir + "/bad.kvl";
  struct Case {
    const char *what;
    std::string bytes;
    bool loads;
  };
  std::string wrong_magic = good;
  wrong_magic[5] = '1';
  std::string negative = good;
  put32(&negative, 6, -5);
  std::string huge = good;
  put32(&huge, 6, 0x7FFFFFF0);
  std::string too_many = good;
  put32(&too_many, 6, 8);
  std::string name_tail = good;
  name_tail[10 + 20] = 1;
  std::string entry0_run = good;
  put32(&entry0_run, 98, 999);
  Case cases[] = {
    {"empty", "", false},
    {"magic only", good.substr(0, 6), false},
    {"header cut", good.substr(0, 60), false},
    {"last entry cut", good.substr(0, good.size() - 1), false},
    {"wrong magic", wrong_magic, false},
    {"negative count", negative, false},
    {"huge count", huge, false},
    {"count one past the file", too_many, false},
    {"byte 20 of the name", name_tail, false},
    {"run of entry 0", entry0_run, true},
  };
  for (const Case &c : cases) {
    write_file(path, c.bytes);
    REPLAY *r = load_replay(path.c_str());
    EXPECT_EQ(r != nullptr, c.loads) << c.what;
    destroy_replay(r);
  }

  // A flipped byte in the header is always caught; in the log, the weights of the sum can
  // hide a change (entry 0 weighs nothing), so a file loads only with a matching sum.
  for (size_t at = 0; at < good.size(); at++) {
    std::string bytes = good;
    bytes[at] = (char)(bytes[at] ^ 0x40);
    write_file(path, bytes);
    REPLAY *r = load_replay(path.c_str());
    bool must_fail = at < 98 || (at >= 103 && at % 5 != 1);  // not a high byte of a run
    if (must_fail) {
      EXPECT_EQ(r, nullptr) << "byte " << at;
    }
    if (r) {
      EXPECT_EQ(r->checksum, replay_checksum(r));
    }
    destroy_replay(r);
  }
  EXPECT_EQ(load_replay((dir + "/missing.kvl").c_str()), nullptr);
}

TEST(ReplayFile, PeekReadsTheHeaderWithoutChecking)
{
  std::string dir = make_scratch_dir("replay");
  std::string path = saved_sample(dir);
  EXPECT_EQ(peek_replay_value(path.c_str(), 2), 321);
  EXPECT_EQ(peek_replay_value(path.c_str(), 3), 7);
  EXPECT_EQ(peek_replay_value(path.c_str(), 4), 30);
  EXPECT_EQ(peek_replay_value(path.c_str(), 0), 0);
  EXPECT_EQ(peek_replay_value(path.c_str(), 1), 0);
  EXPECT_EQ(peek_replay_value((dir + "/none.kvl").c_str(), 0), 0);

  std::string bytes = read_file(path);
  bytes[74] = 99;  // the score: damaged, but still peeked
  bytes[75] = 0;
  write_file(path, bytes);
  EXPECT_EQ(peek_replay_value(path.c_str(), 2), 99);
  write_file(path, bytes.substr(0, 100));  // cut short: still peeked, never loaded
  EXPECT_EQ(peek_replay_value(path.c_str(), 4), 30);
  EXPECT_EQ(load_replay(path.c_str()), nullptr);
  // Cut inside the header: every value wholly in the file is peeked, the others read 0.
  const struct {
    size_t size;
    int score, floor, combo;
  } cuts[] = {{77, 0, 0, 0}, {78, 99, 0, 0}, {81, 99, 0, 0}, {82, 99, 30, 0}, {86, 99, 30, 7}};
  for (const auto &c : cuts) {
    write_file(path, bytes.substr(0, c.size));
    EXPECT_EQ(peek_replay_value(path.c_str(), 2), c.score) << c.size;
    EXPECT_EQ(peek_replay_value(path.c_str(), 4), c.floor) << c.size;
    EXPECT_EQ(peek_replay_value(path.c_str(), 3), c.combo) << c.size;
  }
  std::string negative = bytes;
  negative[9] = (char)0x80;
  write_file(path, negative);
  EXPECT_EQ(peek_replay_value(path.c_str(), 0), -1);
  bytes[5] = '1';
  write_file(path, bytes);
  EXPECT_EQ(peek_replay_value(path.c_str(), 0), -1);
}

TEST(ReplayFile, DateStamp)
{
  std::string dir = make_scratch_dir("replay");
  REPLAY *r = create_replay(3);
  std::string a = dir + "/a.kvl";
  ASSERT_EQ(save_replay(a.c_str(), r, 3, -1), 0);
  // "%2d %3s %4d", then the filler's tail, a NUL at 30 and byte 31 untouched.
  EXPECT_EQ(strlen(r->date), 11u);
  EXPECT_TRUE(r->date[0] == ' ' || (r->date[0] >= '1' && r->date[0] <= '3'));
  EXPECT_EQ(r->date[2], ' ');
  EXPECT_EQ(r->date[6], ' ');
  EXPECT_EQ(std::string(r->date + 12, 18), std::string("  VANTRELCLIMBING "));
  EXPECT_EQ(r->date[30], 0);
  EXPECT_EQ(r->date[31], 0);
  std::string first = read_file(a);
  ASSERT_EQ(save_replay(a.c_str(), r, 3, -1), 0);
  EXPECT_EQ(read_file(a), first) << "two saves on the same day are identical";

  // Without the stamp the date of the file being replaced is kept...
  REPLAY *other = create_replay(3);
  ASSERT_EQ(save_replay(a.c_str(), other, 3, 0), 0);
  EXPECT_STREQ(other->date, r->date);
  // ...and a record's own date when there is no valid replay there.
  REPLAY *fresh = create_replay(3);
  std::string b = dir + "/b.kvl";
  write_file(b, "not a replay");
  ASSERT_EQ(save_replay(b.c_str(), fresh, 3, 0), 0);
  EXPECT_STREQ(fresh->date, "no date");
  REPLAY *b_back = load_replay(b.c_str());
  EXPECT_TRUE(b_back != nullptr);
  destroy_replay(b_back);
  destroy_replay(r);
  destroy_replay(other);
  destroy_replay(fresh);

  REPLAY *x = create_replay(1);
  EXPECT_EQ(save_replay((dir + "/no/such/folder.kvl").c_str(), x, 1, 0), -1);
  destroy_replay(x);
}
