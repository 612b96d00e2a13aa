// The replay browser's list: what a folder lists, the four sort orders with ties and damaged
// files, and a selection that stays inside the list, empty lists included.
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

static void save_result(const std::string &path, int score, int floor, int combo)
{
  REPLAY *r = create_replay(3);
  r->score = score;
  r->floor = floor;
  r->combo = combo;
  r->entries[1].bits = 2;
  r->entries[1].run = 5;
  r->entries[2].bits = REPLAY_END;
  ASSERT_EQ(save_replay(path.c_str(), r, 3, 0), 0);
  destroy_replay(r);
}

static std::vector<std::string> names(const BROWSER_LIST &list)
{
  std::vector<std::string> out;
  for (int i = 0; i < list.count; i++) {
    const char *slash = strrchr(list.entries[i].path, '/');
    out.push_back(slash ? slash + 1 : list.entries[i].path);
  }
  return out;
}

static const BROWSER_ENTRY *find(const BROWSER_LIST &list, const std::string &name)
{
  std::vector<std::string> n = names(list);
  for (size_t i = 0; i < n.size(); i++)
    if (n[i] == name)
      return &list.entries[i];
  return nullptr;
}

// A folder with two sub-folders, replays whose names differ in case, a tie on every value,
// a damaged replay, one cut inside its header, and files that are no replays.
class BrowserFolder : public testing::Test {
protected:
  void SetUp() override
  {
    dir = make_scratch_dir("browser");
    mkdir((dir + "/zeta").c_str(), 0755);
    mkdir((dir + "/Alpha").c_str(), 0755);
    save_result(dir + "/b.kvl", 900, 80, 12);
    save_result(dir + "/a.kvl", 500, 120, 31);
    save_result(dir + "/C.KVL", 700, 40, 12);
    save_result(dir + "/tie.kvl", 700, 80, 5);
    // Right magic, body edited: listed and sorted by its header; it fails only on loading.
    save_result(dir + "/damaged.kvl", 800, 10, 40);
    std::string bytes = read_file(dir + "/damaged.kvl");
    bytes[20] = 'X';
    write_file(dir + "/damaged.kvl", bytes);
    // Magic and count only: every value reads 0.
    write_file(dir + "/cut.kvl", bytes.substr(0, 10));
    write_file(dir + "/notes.txt", read_file(dir + "/a.kvl"));
    write_file(dir + "/kvl", read_file(dir + "/a.kvl"));
    write_file(dir + "/other.kvl", "KVL131" + bytes.substr(6));
    write_file(dir + "/tiny.kvl", "KVL");
  }
  void TearDown() override { free_browser_list(&list); }
  std::string dir;
  BROWSER_LIST list = { nullptr, 0, 0 };
};

TEST_F(BrowserFolder, EachSortOrderListsFoldersFirstThenReplays)
{
  const std::vector<std::string> folders = { "..", "Alpha", "zeta" };
  struct {
    int key;
    std::vector<std::string> files;
  } cases[] = {
    { REPLAY_SORT_NAME, { "a.kvl", "b.kvl", "C.KVL", "cut.kvl", "damaged.kvl", "tie.kvl" } },
    // 900, 800, then the tie at 700 by name, 500, 0.
    { REPLAY_SORT_SCORE, { "b.kvl", "damaged.kvl", "C.KVL", "tie.kvl", "a.kvl", "cut.kvl" } },
    { REPLAY_SORT_COMBO, { "damaged.kvl", "a.kvl", "b.kvl", "C.KVL", "tie.kvl", "cut.kvl" } },
    { REPLAY_SORT_FLOOR, { "a.kvl", "b.kvl", "tie.kvl", "C.KVL", "damaged.kvl", "cut.kvl" } },
    // A key from a damaged configuration sorts by name.
    { 77, { "a.kvl", "b.kvl", "C.KVL", "cut.kvl", "damaged.kvl", "tie.kvl" } },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    scan_folder_into(&list, dir.c_str(), c.key);
    std::vector<std::string> want = folders;
    want.insert(want.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(names(list), want);
  }
  ASSERT_TRUE(find(list, ".."));
  EXPECT_TRUE(find(list, "..")->is_dir && find(list, "..")->is_parent);
  EXPECT_TRUE(find(list, "zeta")->is_dir && !find(list, "zeta")->is_parent);
  EXPECT_EQ(std::string(find(list, "zeta")->path), dir + "/zeta");
  EXPECT_FALSE(find(list, "a.kvl")->is_dir);
  EXPECT_EQ(find(list, "damaged.kvl")->openable, -1);
  EXPECT_EQ(find(list, "damaged.kvl")->values.score, 800);
}

TEST_F(BrowserFolder, SortingReadsNoFileAgain)
{
  scan_folder_into(&list, dir.c_str(), REPLAY_SORT_NAME);
  // Headers are read once by the scan: with the files gone, the list still sorts.
  for (const char *f : { "a.kvl", "b.kvl", "C.KVL", "tie.kvl", "damaged.kvl", "cut.kvl" })
    ASSERT_EQ(unlink((dir + "/" + f).c_str()), 0);
  sort_browser_list(&list, REPLAY_SORT_SCORE);
  EXPECT_EQ(names(list), (std::vector<std::string>{ "..", "Alpha", "zeta", "b.kvl", "damaged.kvl",
                                                    "C.KVL", "tie.kvl", "a.kvl", "cut.kvl" }));
}

TEST_F(BrowserFolder, DamagedReplayListsButDoesNotLoad)
{
  scan_folder_into(&list, dir.c_str(), REPLAY_SORT_NAME);
  EXPECT_EQ(load_replay(find(list, "damaged.kvl")->path), nullptr);
  EXPECT_EQ(load_replay(find(list, "cut.kvl")->path), nullptr);
  REPLAY *good = load_replay(find(list, "C.KVL")->path);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->score, 700);
  destroy_replay(good);
}

TEST(BrowserList, EmptyAndMissingFolders)
{
  std::string dir = make_scratch_dir("browser-empty");
  BROWSER_LIST list = { nullptr, 0, 0 };
  scan_folder_into(&list, dir.c_str(), REPLAY_SORT_NAME);
  EXPECT_EQ(names(list), (std::vector<std::string>{ ".." }));
  // A folder that cannot be listed still offers the way up.
  EXPECT_FALSE(scan_folder_into(&list, (dir + "/missing").c_str(), REPLAY_SORT_SCORE));
  EXPECT_EQ(names(list), (std::vector<std::string>{ ".." }));
  // The root folder lists "/name", never "//name".
  scan_folder_into(&list, "/", REPLAY_SORT_NAME);
  ASSERT_GT(list.count, 0);
  for (int i = 0; i < list.count; i++)
    EXPECT_NE(strncmp(list.entries[i].path, "//", 2), 0) << list.entries[i].path;
  free_browser_list(&list);
  EXPECT_EQ(list.count, 0);
}

TEST(BrowserList, ManyFilesAreAllListed)
{
  std::string dir = make_scratch_dir("browser-many");
  save_result(dir + "/r.kvl", 1, 1, 1);
  std::string bytes = read_file(dir + "/r.kvl");
  for (int i = 0; i < 1500; i++)
    write_file(dir + "/r" + std::to_string(i) + ".kvl", bytes);
  BROWSER_LIST list = { nullptr, 0, 0 };
  scan_folder_into(&list, dir.c_str(), REPLAY_SORT_NAME);
  EXPECT_EQ(list.count, 1 + 1 + 1500);
  free_browser_list(&list);
}

// Each row: the list length, the rows that fit, a key sequence (u up, d down, b bound after
// the list shrank to the given length), and the selection and top row after it.
TEST(BrowserCursor, SelectionStaysInsideTheList)
{
  struct {
    int count, visible;
    const char *keys;
    int shrink_to;
    int selected, top;
  } cases[] = {
    { 0, 5, "d", 0, 0, 0 },            // an empty list never selects -1 or 1
    { 0, 5, "ddduuu", 0, 0, 0 },
    { 0, 5, "b", 0, 0, 0 },
    { 1, 5, "ddd", 1, 0, 0 },
    { 10, 3, "ddddd", 10, 5, 3 },      // the selection pulls the view down row by row
    { 10, 3, "dddddu", 10, 4, 3 },
    { 10, 3, "ddddduuu", 10, 2, 2 },   // and up again
    { 10, 3, "uuu", 10, 0, 0 },
    { 10, 3, "dddddddddddddd", 10, 9, 7 },  // at the end the last rows fill the frame
    { 10, 40, "ddddddddddddd", 10, 9, 0 },
    { 10, 3, "dddddddddb", 9, 0, 0 },   // the last entry deleted: back to the first
    { 10, 3, "dddddddddb", 0, 0, 0 },   // everything gone
    { 10, 3, "dddddb", 8, 5, 3 },       // a selection still inside stays
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.visible << " " << c.keys);
    BROWSER_CURSOR cur = { 0, 0, c.visible };
    int count = c.count;
    for (const char *k = c.keys; *k; k++) {
      if (*k == 'u')
        browser_cursor_up(&cur, count);
      else if (*k == 'd')
        browser_cursor_down(&cur, count);
      else {
        count = c.shrink_to;
        bound_browser_cursor(&cur, count);
      }
      ASSERT_GE(cur.selected, 0);
      ASSERT_TRUE(count == 0 ? cur.selected == 0 : cur.selected < count);
      ASSERT_GE(cur.top, 0);
      ASSERT_LE(cur.top, cur.selected);
      ASSERT_LT(cur.selected, cur.top + cur.visible);
    }
    EXPECT_EQ(cur.selected, c.selected);
    EXPECT_EQ(cur.top, c.top);
  }
}

TEST(BrowserCursor, SelectedEntryIsBounded)
{
  BROWSER_ENTRY entries[2] = {};
  BROWSER_LIST list = { entries, 2, 2 };
  BROWSER_LIST empty = { nullptr, 0, 0 };
  BROWSER_CURSOR cur = { 1, 0, 5 };
  EXPECT_EQ(browser_selected_entry(&list, &cur), &entries[1]);
  EXPECT_EQ(browser_selected_entry(&empty, &cur), nullptr);
  cur.selected = -1;
  EXPECT_EQ(browser_selected_entry(&list, &cur), nullptr);
  cur.selected = 2;
  EXPECT_EQ(browser_selected_entry(&list, &cur), nullptr);
}

// Folders the browser moves to: Enter on an entry, and the file selector's answer on OK.
TEST(BrowserFolders, CanonicalAndSelectorFolders)
{
  std::string dir = make_scratch_dir("browser-folders");
  mkdir((dir + "/replays").c_str(), 0755);
  mkdir((dir + "/replays/old").c_str(), 0755);
  write_file(dir + "/replays/a.kvl", "x");
  ScopedChdir here(dir);
  struct {
    const char *path;
    std::string canonical, selected;
  } cases[] = {
    { "replays", dir + "/replays", dir + "/replays" },  // a bare folder stays itself
    { "replays/", dir + "/replays", dir + "/replays" },
    { "replays/old/..", dir + "/replays", dir + "/replays" },
    { "replays/..", dir, dir },
    { "replays/a.kvl", dir + "/replays/a.kvl", dir + "/replays" },
    { "replays/gone.kvl", dir + "/replays/gone.kvl", dir + "/replays" },
    { "a.kvl", dir + "/a.kvl", dir },  // a bare file name: the working folder, never "/"
    { "", dir, dir },
    { "/", "/", "/" },
    { "/..", "/", "/" },
    // Names that are no UTF-8 text are taken by their bytes.
    { "caf\xe9/x\xff.kvl", dir + "/caf\xe9/x\xff.kvl", dir + "/caf\xe9" },
    { "caf\xe9", dir + "/caf\xe9", dir + "/caf\xe9" },
  };
  mkdir((dir + "/caf\xe9").c_str(), 0755);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    char out[1024];
    canonical_folder(out, c.path, sizeof out);
    EXPECT_EQ(std::string(out), c.canonical);
    folder_of_selection(out, c.path, sizeof out);
    EXPECT_EQ(std::string(out), c.selected);
  }
  // The result never runs past the buffer: a path it cannot hold leaves the folder as it
  // was, rather than cut to a name that means another folder.
  char small[16];
  memset(small, 'z', sizeof small);
  strcpy(small, "/old");
  canonical_folder(small, (dir + "/replays/old").c_str(), 12);
  EXPECT_STREQ(small, "/old");
  EXPECT_EQ(small[15], 'z');
}

// Wherever the browser is, there is a way back: a folder whose name is no UTF-8 text is
// entered by its real name, and one that cannot be listed (gone, never there, no
// permission) lists its "..", which leads to the folder above.
TEST(BrowserList, EveryFolderOffersAWayBack)
{
  std::string dir = make_scratch_dir("browser-back");
  const std::string odd = dir + "/caf\xe9 \xff\xfe";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  save_result(odd + "/in.kvl", 5, 1, 1);
  BROWSER_LIST list = { nullptr, 0, 0 };
  ASSERT_TRUE(scan_folder_into(&list, dir.c_str(), REPLAY_SORT_NAME));
  const BROWSER_ENTRY *e = find(list, "caf\xe9 \xff\xfe");
  ASSERT_NE(e, nullptr);
  char entered[1024];
  canonical_folder(entered, e->path, sizeof entered);
  EXPECT_EQ(std::string(entered), odd);
  ASSERT_TRUE(scan_folder_into(&list, entered, REPLAY_SORT_NAME));
  EXPECT_EQ(names(list), (std::vector<std::string>{ "..", "in.kvl" }));

  // What the browser lists at folder, and where going up through ".." first lists a folder
  // again: "NAMES|FOLDER".
  auto walk_up = [](const std::string &folder) {
    BROWSER_LIST at_list = { nullptr, 0, 0 };
    std::string seen = scan_folder_into(&at_list, folder.c_str(), REPLAY_SORT_NAME) ? "listed" : "";
    for (const std::string &n : names(at_list))
      seen += n + " ";
    std::string at = folder;
    char up[1024];
    for (int step = 0; step < 3 && !scan_folder_into(&at_list, at.c_str(), REPLAY_SORT_NAME); step++) {
      if (at_list.count != 1)
        break;
      canonical_folder(up, at_list.entries[0].path, sizeof up);
      at = up;
    }
    free_browser_list(&at_list);
    return seen + "|" + at;
  };
  struct {
    const char *what;
    std::string folder;
    bool as_a_player;  // root lists any folder: the case runs as nobody then
  } cases[] = {
    { "deleted while shown", dir + "/gone", false },
    { "never there, two levels down", dir + "/none/deeper", false },
    { "no permission to list", dir + "/closed", true },
  };
  mkdir((dir + "/gone").c_str(), 0755);
  mkdir((dir + "/closed").c_str(), 0111);
  chmod((dir + "/closed").c_str(), 0111);
  chmod(dir.c_str(), 0755);
  rmdir((dir + "/gone").c_str());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    if (c.as_a_player && geteuid() == 0) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      pid_t child = fork();
      if (child == 0) {
        close(fds[0]);
        std::string seen = setgid(65534) == 0 && setuid(65534) == 0 ? walk_up(c.folder) : "no nobody";
        _exit(write(fds[1], seen.data(), seen.size()) == (ssize_t)seen.size() ? 0 : 1);
      }
      close(fds[1]);
      char buf[2048];
      ssize_t n;
      while ((n = read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, (size_t)n);
      close(fds[0]);
      waitpid(child, nullptr, 0);
    } else {
      got = walk_up(c.folder);
    }
    // Not listed, only "..", and up from there the folder above is listed.
    EXPECT_EQ(got, ".. |" + dir);
  }
  chmod((dir + "/closed").c_str(), 0755);
  free_browser_list(&list);
}

// A pipe named like a replay would block a reader for ever; links count as what they point
// at, and a broken one is left out.
TEST(BrowserList, PipesAndLinks)
{
  std::string dir = make_scratch_dir("browser-odd");
  save_result(dir + "/real.kvl", 10, 1, 1);
  ASSERT_EQ(mkfifo((dir + "/pipe.kvl").c_str(), 0644), 0);
  mkdir((dir + "/target").c_str(), 0755);
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/linked").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/real.kvl").c_str(), (dir + "/alias.kvl").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/nowhere.kvl").c_str(), (dir + "/broken.kvl").c_str()), 0);
  BROWSER_LIST list = { nullptr, 0, 0 };
  scan_folder_into(&list, dir.c_str(), REPLAY_SORT_NAME);
  EXPECT_EQ(names(list), (std::vector<std::string>{ "..", "linked", "target", "alias.kvl", "real.kvl" }));
  EXPECT_TRUE(find(list, "linked")->is_dir);
  EXPECT_EQ(find(list, "alias.kvl")->values.score, 10);
  free_browser_list(&list);
}
