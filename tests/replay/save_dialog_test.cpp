// The save dialog's rules without a display: the proposed file name, the file names that
// must never leave the replays folder, and the checks of a commit.
#include "replay/replay.h"

#include "base/base.h"
#include "game/game.h"
#include "screens/screens.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <sys/stat.h>

TEST(SaveDialog, ProposedFileName)
{
  char out[SAVE_TEXT_BYTES];
  propose_replay_file_name("Ann Lee", 1234, 120, 31, out, sizeof out);
  EXPECT_STREQ(out, "Ann_Lee_1234_120_31");
  // Dots and slashes each become one underscore, so the three characters of "../" give "___" and
  // the later dot gives one more.
  propose_replay_file_name("../x.y", 0, 0, 0, out, sizeof out);
  EXPECT_STREQ(out, "___x_y_0_0_0");
  // A long name is cut to the buffer, never past it.
  std::string longest(600, 'a');
  // Sixteen bytes hold 15 characters and the terminator, so here the name alone fills the buffer
  // and the three numbers are lost.
  propose_replay_file_name(longest.c_str(), 1, 2, 3, out, 16);
  EXPECT_STREQ(out, "aaaaaaaaaaaaaaa");
}

TEST(SaveDialog, TypedFileNamesStayInTheReplaysFolder)
{
  // An extension is what follows the last dot, unless a slash comes after that dot or nothing
  // usable stands before it. It is dropped, then the remaining dots, slashes, spaces and
  // punctuation go, and .kvl is added: "x.y.z" loses "z", then its inner dot, and gives xy.kvl.
  // The reserved last_game is refused after this cleaning and in either case, so "../last_game"
  // does not slip through.
  const struct {
    const char *typed;
    const char *path;  // null: refused
  } cases[] = {
    {"best", "replays/best.kvl"},
    {"best.txt", "replays/best.kvl"},
    {"Ann_Lee_1234_120_31", "replays/Ann_Lee_1234_120_31.kvl"},
    {"../outside", "replays/outside.kvl"},
    {"../../etc/passwd", "replays/etcpasswd.kvl"},
    {"/tmp/x", "replays/tmpx.kvl"},
    {"..\\..\\win", "replays/win.kvl"},
    {"a/../b", "replays/ab.kvl"},
    {".hidden", "replays/hidden.kvl"},
    {"my game!", "replays/mygame.kvl"},
    {"x.y.z", "replays/xy.kvl"},
    {"dir.d/name", "replays/dirdname.kvl"},
    {"", nullptr},
    {"...", nullptr},
    {"../", nullptr},
    {"!!!", nullptr},
    {".kvl", "replays/kvl.kvl"},
    {"last_game", nullptr},
    {"LAST_GAME.kvl", nullptr},
    {"../last_game", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    char path[64] = "untouched";
    int ok = replay_save_path(c.typed, path, sizeof path);
    if (c.path) {
      EXPECT_EQ(ok, -1);
      EXPECT_STREQ(path, c.path);
    } else {
      EXPECT_EQ(ok, 0);
    }
  }
  // A path that does not fit is refused rather than cut.
  char small[16];
  // The full path would be 8 characters of folder, 10 of name and 4 of extension, 22 in all,
  // against room for 15.
  EXPECT_EQ(replay_save_path("abcdefghij", small, sizeof small), 0);
}

TEST(SaveDialog, RememberedNameIsBoundedByItsBuffer)
{
  std::string longest(600, 'n');
  remember_player_name(longest.c_str());
  EXPECT_EQ(std::string(last_player_name), longest.substr(0, sizeof last_player_name - 1));
  // Two-byte characters: the cut falls before the one that does not fit whole.
  std::string wide;
  for (int i = 0; i < 40; i++)
    wide += "\xc3\xa9";
  remember_player_name(wide.c_str());
  // 62 bytes are 31 whole characters; byte 63 would be the first half of the 32nd.
  EXPECT_EQ(std::string(last_player_name), wide.substr(0, 62));
  remember_player_name("Ann Lee");
  EXPECT_STREQ(last_player_name, "Ann Lee");
}

// Each test starts with a valid last game on disk, its checksum in last_game_checksum, and a
// different, blank record as current_replay. A seed of 99 after a commit therefore proves that the
// data came from the file.
class SaveCommit : public testing::Test {
protected:
  void SetUp() override
  {
    dir = make_scratch_dir("save_commit");
    in = new ScopedChdir(dir);
    // The path is relative, so the change into the scratch folder has to come first.
    mkdir("replays", 0755);
    REPLAY *r = create_replay(4);
    r->seed = 99;
    r->score = 1234;
    r->floor = 120;
    r->combo = 31;
    ASSERT_EQ(save_replay(LAST_GAME_PATH, r, 4, -1), 0);
    last_game_checksum = r->checksum;
    destroy_replay(r);
    game = create_replay(4);
    current_replay = game;
  }
  void TearDown() override
  {
    // A successful commit puts another record in current_replay, so this one is destroyed rather
    // than game.
    destroy_replay(current_replay);
    current_replay = nullptr;
    last_game_checksum = 0;
    delete in;
  }
  int commit(const char *name, const char *file, int overwrite = 0)
  {
    return commit_replay_save(name, file, overwrite, path, sizeof path);
  }
  std::string dir;
  ScopedChdir *in = nullptr;
  REPLAY *game = nullptr;
  // The 16 extra bytes cover "replays/", ".kvl" and the terminator, 13 in all.
  char path[SAVE_TEXT_BYTES + 16];
};

TEST_F(SaveCommit, SavesACopyUnderThePlayersName)
{
  const char *name = "A name much longer than thirty characters";
  ASSERT_EQ(commit(name, "best.txt"), SAVE_DONE);
  EXPECT_STREQ(path, "replays/best.kvl");
  REPLAY *copy = load_replay("replays/best.kvl");
  ASSERT_NE(copy, nullptr);
  // The record keeps only the first 30 characters of the name.
  EXPECT_EQ(std::string(copy->name), std::string(name, 30));
  EXPECT_EQ(copy->seed, 99);
  EXPECT_EQ(copy->score, 1234);
  EXPECT_NE(current_replay, game);
  EXPECT_EQ(current_replay->seed, 99);
  destroy_replay(copy);
}

TEST_F(SaveCommit, RefusalsLeaveTheGameAndTheFolderAsTheyWere)
{
  EXPECT_EQ(commit("", "x"), SAVE_NO_NAME);
  EXPECT_EQ(commit("Ann", ""), SAVE_NO_FILE_NAME);
  // A path upwards is not refused but reduced to its cleaned name; the overwrite steps below need
  // the file this creates.
  EXPECT_EQ(commit("Ann", "../outside"), SAVE_DONE);
  EXPECT_TRUE(exists("replays/outside.kvl"));
  EXPECT_FALSE(exists("outside.kvl"));
  EXPECT_EQ(commit("Ann", "last_game"), SAVE_BAD_FILE_NAME);

  // The file is there: only an explicit overwrite replaces it.
  REPLAY *before = current_replay;
  EXPECT_EQ(commit("Bob", "outside"), SAVE_EXISTS);
  EXPECT_EQ(current_replay, before);
  EXPECT_EQ(commit("Bob", "outside", -1), SAVE_DONE);
  REPLAY *copy = load_replay("replays/outside.kvl");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->name, "Bob");
  destroy_replay(copy);

  // Another game in the file, then no file at all: current_replay stays.
  before = current_replay;
  last_game_checksum += 1;
  EXPECT_EQ(commit("Ann", "y"), SAVE_MISMATCH);
  // Zero, the value TearDown leaves, must not pass as a match for whatever file is there.
  last_game_checksum = 0;
  EXPECT_EQ(commit("Ann", "y"), SAVE_MISMATCH);
  remove(LAST_GAME_PATH);
  // The checksum is still zero here, so a missing file is reported ahead of a mismatch.
  EXPECT_EQ(commit("Ann", "y"), SAVE_NOT_FOUND);
  EXPECT_EQ(current_replay, before);
  EXPECT_FALSE(exists("replays/y.kvl"));
}

TEST_F(SaveCommit, UnwritableTargetIsReported)
{
  mkdir("replays/taken.kvl", 0755);  // a folder where the file should go
  mkdir("replays/taken.kvl.tmp", 0755);
  // Overwrite is set to get past SAVE_EXISTS, so that the failure comes from the write itself.
  EXPECT_EQ(commit("Ann", "taken", -1), SAVE_WRITE_FAILED);
  // The record in memory is replaced only once the file has been written.
  EXPECT_EQ(current_replay, game);
}
