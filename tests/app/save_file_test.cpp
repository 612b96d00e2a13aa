// Saving "vantrel.cfg" and replay files when the disk fails: any one failing call (each
// single write, the sync, the close, the rename), a write that claims more than reached the
// disk, and a disk that fills up after any number of bytes leave the old file exactly as it
// was; otherwise the new one is there, whole.
#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

// ---- A failing disk ----

enum FAIL_AT { FAIL_NONE, FAIL_OPEN, FAIL_WRITE, FAIL_LYING_WRITE, FAIL_SYNC, FAIL_CLOSE, FAIL_RENAME };

static FAIL_AT fail_at = FAIL_NONE;
static int fail_write_number = 0;  // which write fails (1 = the first)
static int writes_seen = 0;

static int fake_open(const char *path, mode_t mode)
{
  if (fail_at == FAIL_OPEN) {
    errno = EACCES;
    return -1;
  }
  return save_file_system_calls.open(path, mode);
}

// Writes at most 16 bytes per call, as a disk under pressure may, so that a file takes many
// writes and each of them can be the one that fails.
static ssize_t fake_write(int fd, const void *bytes, size_t size)
{
  writes_seen++;
  size_t n = size < 16 ? size : 16;
  if (fail_at == FAIL_WRITE && writes_seen == fail_write_number) {
    errno = ENOSPC;
    return -1;
  }
  if (fail_at == FAIL_LYING_WRITE && writes_seen == fail_write_number)
    return (ssize_t)n;  // nothing reached the file
  return save_file_system_calls.write(fd, bytes, n);
}

static int fake_sync(int fd)
{
  if (fail_at == FAIL_SYNC) {
    errno = EIO;
    return -1;
  }
  return save_file_system_calls.sync(fd);
}

static int fake_close(int fd)
{
  int r = save_file_system_calls.close(fd);
  if (fail_at == FAIL_CLOSE) {
    errno = EIO;
    return -1;
  }
  return r;
}

static int fake_rename(const char *from, const char *to)
{
  if (fail_at == FAIL_RENAME) {
    errno = EXDEV;
    return -1;
  }
  return save_file_system_calls.rename(from, to);
}

// ---- The two saves ----

static void config_defaults()
{
  for (HISCORE_TABLE **t : {&score_table, &floor_table, &combo_table}) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 1000, 0);
  }
  init_controls(&player_controls);
  reset_options(&game_options);
  memset(last_player_name, 0, sizeof last_player_name);
}

// Version 0 and version 1 of the configuration differ in options, a highscore and the name.
static int save_config_version(int version)
{
  config_defaults();
  if (version == 1) {
    game_options.music_volume = 75;
    HISCORE_ENTRY e = {};
    strcpy(e.name, "NEW");
    e.score = 123456;
    hiscore_insert(score_table, e, HISCORE_BY_SCORE);
    hiscore_sort(score_table, HISCORE_BY_SCORE);
    strcpy(last_player_name, "Second");
  }
  last_log_line[0] = 0;
  save_config();
  return strcmp(last_log_line, "    *** failed") != 0;
}

// Version 0 and version 1 of "game.kvl": a short log and a longer one.
static int save_replay_version(int version)
{
  int count = version == 0 ? 3 : 40;
  REPLAY *r = create_replay(count);
  if (!r)
    return 0;
  r->seed = 1000 + version;
  r->score = 10 * version;
  for (int i = 1; i < count; i++) {
    r->entries[i].bits = (uint8_t)(i % 3 + 1);
    r->entries[i].run = i * 7;
  }
  int saved = save_replay("game.kvl", r, count, 0) == 0;
  destroy_replay(r);
  return saved;
}

struct SAVE_CASE {
  const char *name;
  const char *file;
  int (*save)(int version);
};

static const SAVE_CASE saves[] = {
  {"configuration", "vantrel.cfg", save_config_version},
  {"replay", "game.kvl", save_replay_version},
};

class SaveFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    dir = make_scratch_dir("savefile");
    cd = new ScopedChdir(dir);
    create_log();
    save_file_calls = {fake_open, fake_write, fake_sync, fake_close, fake_rename};
    fail_at = FAIL_NONE;
  }
  void TearDown() override
  {
    save_file_calls = save_file_system_calls;
    fail_at = FAIL_NONE;
    delete cd;
  }
  // Nothing but the saved file (and the log) is left in the folder.
  bool no_temporary_left(const char *file)
  {
    std::string prefix = std::string(file) + ".";
    bool none = true;
    if (DIR *d = opendir(".")) {
      while (dirent *e = readdir(d))
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
          none = false;
      closedir(d);
    }
    return none;
  }
  std::string dir;
  ScopedChdir *cd = nullptr;
};

TEST_F(SaveFile, AnyFailingCallKeepsTheOldFile)
{
  for (const SAVE_CASE &c : saves) {
    SCOPED_TRACE(c.name);
    // The new version alone, to learn how many writes it takes.
    writes_seen = 0;
    ASSERT_TRUE(c.save(1));
    const std::string new_bytes = read_file(c.file);
    const int writes = writes_seen;
    ASSERT_GT(writes, 3) << "the fake disk should need several writes for the file";

    ASSERT_TRUE(c.save(0));
    const std::string old_bytes = read_file(c.file);
    ASSERT_NE(old_bytes, new_bytes);

    struct POINT {
      FAIL_AT at;
      int write;
    };
    std::vector<POINT> points = {{FAIL_OPEN, 0}, {FAIL_SYNC, 0}, {FAIL_CLOSE, 0}, {FAIL_RENAME, 0}};
    for (int k = 1; k <= writes; k++) {
      points.push_back({FAIL_WRITE, k});
      points.push_back({FAIL_LYING_WRITE, k});
    }
    for (const POINT &p : points) {
      SCOPED_TRACE("failing call " + std::to_string(p.at) + " write " + std::to_string(p.write));
      fail_at = p.at;
      fail_write_number = p.write;
      writes_seen = 0;
      EXPECT_FALSE(c.save(1)) << "a failed save is reported";
      fail_at = FAIL_NONE;
      EXPECT_EQ(read_file(c.file), old_bytes);
      EXPECT_TRUE(no_temporary_left(c.file));
    }

    ASSERT_TRUE(c.save(1));
    EXPECT_EQ(read_file(c.file), new_bytes);
    EXPECT_TRUE(no_temporary_left(c.file));
  }
  // What was saved in the end loads as the new version.
  config_defaults();
  load_config();
  EXPECT_EQ(game_options.music_volume, 75);
  EXPECT_EQ(score_table->rows[0].score, 123456u);
  EXPECT_STREQ(last_player_name, "Second");
  REPLAY *r = load_replay("game.kvl");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 40);
  EXPECT_EQ(r->seed, 1001);
  destroy_replay(r);
}

// A file-size limit turns writes past it into short writes and then failures, exactly as a
// full file system does, without needing one.
struct FILE_SIZE_LIMIT {
  explicit FILE_SIZE_LIMIT(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &saved);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit l = saved;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FILE_SIZE_LIMIT()
  {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
  }
  struct rlimit saved;
  sighandler_t old_handler;
};

TEST_F(SaveFile, FullDiskAfterAnyNumberOfBytesKeepsTheOldFile)
{
  save_file_calls = save_file_system_calls;
  for (const SAVE_CASE &c : saves) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.save(1));
    const std::string new_bytes = read_file(c.file);
    ASSERT_TRUE(c.save(0));
    const std::string old_bytes = read_file(c.file);
    for (size_t room = 0; room < new_bytes.size(); room++) {
      SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
      int saved;
      {
        FILE_SIZE_LIMIT limit(room);
        saved = c.save(1);
      }
      EXPECT_FALSE(saved);
      ASSERT_EQ(read_file(c.file), old_bytes);
      ASSERT_TRUE(no_temporary_left(c.file));
    }
    {
      FILE_SIZE_LIMIT limit(new_bytes.size());
      EXPECT_TRUE(c.save(1));
    }
    EXPECT_EQ(read_file(c.file), new_bytes);
  }
}

TEST_F(SaveFile, ConfigurationIsPackedAsAllegroPacksIt)
{
  ASSERT_TRUE(save_config_version(1));
  // The same content through pack_fopen's own writer gives the same bytes on disk.
  PACKFILE *in = pack_fopen("vantrel.cfg", "rp");
  ASSERT_NE(in, nullptr);
  std::string content(600, '\0');
  long n = pack_fread(&content[0], (long)content.size(), in);
  pack_fclose(in);
  ASSERT_EQ(n, 564);
  PACKFILE *out = pack_fopen("allegro.cfg", "wp");
  ASSERT_NE(out, nullptr);
  pack_fwrite(content.data(), 564, out);
  pack_fclose(out);
  EXPECT_EQ(read_file("vantrel.cfg"), read_file("allegro.cfg"));
}

// Someone who guessed the fresh name: a link to "victim" appears at the name the save is
// about to create, just before it is opened.
static std::string planted_name;
static int open_after_planting_a_link(const char *path, mode_t mode)
{
  if (planted_name.empty()) {
    planted_name = path;
    if (symlink("victim", path) != 0)
      planted_name = "(not planted)";
  }
  return save_file_system_calls.open(path, mode);
}

// A shared folder where someone else planted things: links at the save's name, at the
// names earlier versions wrote their new file under or at the fresh name itself, a pipe, a
// folder, a second name for the file. A save never writes through a link, never blocks,
// and replaces only a regular file (or nothing); what it refuses it leaves exactly as it
// was, and says why.
TEST_F(SaveFile, PlantedLinksPipesAndFoldersAreNeverWrittenThrough)
{
  save_file_calls = save_file_system_calls;
  write_file("victim", "not yours");
  enum PLANT { LINK_AT_TARGET, PIPE_AT_TARGET, FOLDER_AT_TARGET, LINKS_AT_OLD_TEMP_NAMES,
               LINK_AT_FRESH_NAME, HARD_LINK_AT_TARGET };
  const struct {
    const char *what;
    PLANT plant;
    bool saved;
    const char *problem;
  } cases[] = {
    {"a link at the name", LINK_AT_TARGET, false, "a link stands at that name"},
    {"a pipe at the name", PIPE_AT_TARGET, false, "not a regular file"},
    {"a folder at the name", FOLDER_AT_TARGET, false, "a folder stands at that name"},
    {"links at the old fixed names of the new file", LINKS_AT_OLD_TEMP_NAMES, true, ""},
    {"a link at the fresh name, planted just before it is opened", LINK_AT_FRESH_NAME, true, ""},
    {"a second name for the old file", HARD_LINK_AT_TARGET, true, ""},
  };
  for (const SAVE_CASE &s : saves) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(s.name) + ", " + c.what);
      std::string file = s.file;
      switch (c.plant) {
      case LINK_AT_TARGET:
        ASSERT_EQ(symlink("victim", file.c_str()), 0);
        break;
      case PIPE_AT_TARGET:
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        break;
      case FOLDER_AT_TARGET:
        ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
        break;
      case LINKS_AT_OLD_TEMP_NAMES:
        ASSERT_EQ(symlink("victim", (file + ".tmp").c_str()), 0);
        ASSERT_EQ(symlink("victim", (file + ".new").c_str()), 0);
        break;
      case LINK_AT_FRESH_NAME:
        planted_name.clear();
        save_file_calls.open = open_after_planting_a_link;
        break;
      case HARD_LINK_AT_TARGET:
        ASSERT_EQ(link("victim", file.c_str()), 0);
        break;
      }
      EXPECT_EQ(s.save(1) != 0, c.saved);
      save_file_calls = save_file_system_calls;
      if (c.plant == LINK_AT_FRESH_NAME) {
        // The save went on under another fresh name; the planted link is left as it was.
        char target[64] = {};
        EXPECT_GT(readlink(planted_name.c_str(), target, sizeof target - 1), 0) << planted_name;
        EXPECT_STREQ(target, "victim");
        unlink(planted_name.c_str());
      }
      EXPECT_NE(std::string(save_file_problem).find(c.problem), std::string::npos)
          << save_file_problem;
      EXPECT_EQ(read_file("victim"), "not yours");
      struct stat st;
      ASSERT_EQ(lstat(file.c_str(), &st), 0);
      EXPECT_EQ(S_ISLNK(st.st_mode), c.plant == LINK_AT_TARGET);
      EXPECT_EQ(S_ISFIFO(st.st_mode), c.plant == PIPE_AT_TARGET);
      EXPECT_EQ(S_ISDIR(st.st_mode), c.plant == FOLDER_AT_TARGET);
      if (c.saved) {
        EXPECT_EQ(st.st_nlink, 1u) << "the save is a file of its own";
      }
      unlink((file + ".tmp").c_str());
      unlink((file + ".new").c_str());
      if (c.plant == FOLDER_AT_TARGET)
        rmdir(file.c_str());
      else
        unlink(file.c_str());
      EXPECT_TRUE(no_temporary_left(s.file));
    }
  }
}

// The log is replaced the same way at start-up, and a line is appended only to a regular
// "log.txt" with no other name: a link or a pipe planted there is left alone, unwritten.
TEST_F(SaveFile, TheLogFollowsNoLinkAndWaitsOnNoPipe)
{
  save_file_calls = save_file_system_calls;
  write_file("victim", "not yours");
  const struct {
    const char *what;
    int (*plant)();
  } cases[] = {
    {"a link", [] { return symlink("victim", "log.txt"); }},
    {"a pipe", [] { return mkfifo("log.txt", 0644); }},
    {"a second name of another file", [] { return link("victim", "log.txt"); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    unlink("log.txt");
    ASSERT_EQ(c.plant(), 0);
    create_log();
    game_log("a line");
    EXPECT_EQ(read_file("victim"), "not yours");
  }
  // After a second name was replaced by a log of its own, that log is written.
  EXPECT_NE(read_file("log.txt").find("log file\n"), std::string::npos);
  EXPECT_NE(read_file("log.txt").find("a line\n"), std::string::npos);
  unlink("log.txt");
}

// A name near the longest a folder takes: the new file's temporary name cannot be the
// name plus a suffix, and the save still works and leaves nothing beside it.
TEST_F(SaveFile, ANameOfUpToTheLongestAllowedIsReplaced)
{
  save_file_calls = save_file_system_calls;
  for (size_t length : {200, 242, 243, 250, 255}) {
    SCOPED_TRACE(length);
    std::string name(length - 4, 'n');
    name += ".kvl";
    write_file(name, "old");
    ASSERT_TRUE(replace_file(name.c_str(), "new", 3)) << save_file_problem;
    EXPECT_EQ("new", read_file(name));
    size_t entries = 0;
    if (DIR *d = opendir(".")) {
      while (dirent *e = readdir(d))
        entries += e->d_name[0] != '.' || strstr(e->d_name, ".tmp");
      closedir(d);
    }
    remove(name.c_str());
    EXPECT_EQ(2u, entries) << "a temporary file is left";  // the file and the log
  }
}

// What the game's export clears in the videos folder: a killed render's partial video
// (any name), never another kind of file, a file written lately or one a render holds.
TEST_F(SaveFile, StalePartialVideosAreClearedAndNothingElse)
{
  save_file_calls = save_file_system_calls;
  const struct {
    const char *name;
    bool old, locked, removed;
  } files[] = {
    {".clip.mp4.AbC123", true, false, true},  {".clip.gif.x9Y8z7", true, false, true},
    {".notes.txt.AbC123", true, false, false}, {".clip.webm.Zz9999", false, false, false},
    {".other.mp4.Held42", true, true, false},  {".clip.mp4.short", true, false, false},
  };
  std::vector<int> held;
  for (const auto &f : files) {
    write_file(f.name, "partial");
    if (f.old) {
      timespec t[2] = {{time(nullptr) - 300, 0}, {time(nullptr) - 300, 0}};
      utimensat(AT_FDCWD, f.name, t, 0);
    }
    if (f.locked) {
      int fd = open(f.name, O_RDONLY);
      flock(fd, LOCK_EX);
      held.push_back(fd);
    }
  }
  EXPECT_EQ(2, clear_stale_partial_files(".", nullptr));
  for (const auto &f : files)
    EXPECT_EQ(!f.removed, access(f.name, F_OK) == 0) << f.name;
  for (int fd : held)
    close(fd);
}
