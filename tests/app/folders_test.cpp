// Where the game reads and writes: its own folder, or an installed copy's shared data folder
// and the user's XDG folders, with the installed data and characters linked in.
#include "base/base.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Returns void because ASSERT_EQ leaves the function with a plain return. That ends this helper
// but not the calling test, which records the failure and runs on. The quotes keep a path with
// blanks in one piece.
static void make_dirs(const std::string &path)
{
  std::string cmd = "mkdir -p '" + path + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

// Answers an empty string both for a missing path and for one that is no link, since readlink
// fails on either. A caller that needs to tell them apart has to look at the path as well.
static std::string link_target(const std::string &path)
{
  char buf[4096];
  // readlink adds no terminating NUL, so the length comes from its result.
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n < 0 ? "" : std::string(buf, (size_t)n);
}

TEST(Folders, ARunFolderWithItsDataIsReadAndWrittenInPlace)
{
  std::string run = make_scratch_dir("run");
  make_dirs(run + "/data");
  // The XDG and home folders are usable here, yet must not matter: the data folder beside the
  // program decides.
  ASSERT_TRUE(choose_folders((run + "/vantrel").c_str(), "/xdg/data", "/xdg/config", "/home/p"));
  EXPECT_EQ(installed_copy, 0);
  EXPECT_EQ(std::string(program_folder), run + "/");
  EXPECT_EQ(std::string(content_folder), run + "/");
  EXPECT_EQ(std::string(user_folder), run + "/");
  EXPECT_EQ(std::string(settings_path), run + "/vantrel.ini");
}

// The shared folder is derived from the program's path: prefix/games/vantrel leads to
// prefix/share/games/vantrel/. There is no data folder beside the program, so it does not pass for
// a run folder.
TEST(Folders, AnInstalledCopyReadsTheSharedFolderAndWritesToTheXdgFolders)
{
  std::string prefix = make_scratch_dir("prefix");
  make_dirs(prefix + "/games");
  make_dirs(prefix + "/share/games/vantrel/data");
  std::string program = prefix + "/games/vantrel";
  const struct {
    const char *what, *data_home, *config_home, *home;
    std::string user, settings;
  } cases[] = {
      {"XDG folders set", "/x/data", "/x/config", "/home/p", "/x/data/vantrel/",
       "/x/config/vantrel/vantrel.ini"},
      {"XDG folders unset", nullptr, nullptr, "/home/p", "/home/p/.local/share/vantrel/",
       "/home/p/.config/vantrel/vantrel.ini"},
      {"relative XDG folders are ignored", "rel/data", "", "/home/p",
       "/home/p/.local/share/vantrel/", "/home/p/.config/vantrel/vantrel.ini"},
  };
  // The chosen folders are globals that the next call overwrites, so each case is checked before
  // the next begins.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(choose_folders(program.c_str(), c.data_home, c.config_home, c.home));
    EXPECT_NE(installed_copy, 0);
    EXPECT_EQ(std::string(content_folder), prefix + "/share/games/vantrel/");
    EXPECT_EQ(std::string(user_folder), c.user);
    EXPECT_EQ(std::string(settings_path), c.settings);
  }
}

// Without a home to write in, an installed game refuses to start rather than write into the
// shared data folder (as root) or save nothing (as a user); a run folder needs no home.
TEST(Folders, AnInstalledCopyWithoutAUsableHomeRefusesWithAReason)
{
  std::string prefix = make_scratch_dir("nohome");
  make_dirs(prefix + "/games");
  make_dirs(prefix + "/share/games/vantrel/data");
  std::string program = prefix + "/games/vantrel";
  const struct {
    const char *what, *data_home, *home, *reason;
  } cases[] = {
      {"HOME unset", nullptr, nullptr, "HOME is not set"},
      {"HOME empty", nullptr, "", "HOME is empty"},
      {"HOME relative", "", "home/p", "HOME is not an absolute path"},
      {"XDG_DATA_HOME relative too", "data", "home/p", "HOME is not an absolute path"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied first, so that a reason found below was written by this call and not left by the
    // case before.
    folder_problem[0] = 0;
    EXPECT_FALSE(choose_folders(program.c_str(), c.data_home, nullptr, c.home));
    EXPECT_NE(std::string(folder_problem).find(c.reason), std::string::npos) << folder_problem;
  }
  // An absolute XDG_DATA_HOME is enough.
  ASSERT_TRUE(choose_folders(program.c_str(), "/x/data", nullptr, nullptr));
  EXPECT_EQ(std::string(user_folder), "/x/data/vantrel/");
  // With neither a config folder nor a home there is no place for settings. The path is then
  // empty, but the choice still succeeds.
  EXPECT_EQ(std::string(settings_path), "");
  // A run folder is its own user folder, home or not.
  std::string run = make_scratch_dir("nohome_run");
  make_dirs(run + "/data");
  ASSERT_TRUE(choose_folders((run + "/vantrel").c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(std::string(user_folder), run + "/");
}

TEST(Folders, APathTooLongForTheGameIsNamed)
{
  // The path is 1 + 1100 + 8 = 1109 bytes long, so it passes the limit before anything is added to
  // it.
  std::string program = "/" + std::string(1100, 'a') + "/vantrel";
  folder_problem[0] = 0;
  EXPECT_FALSE(choose_folders(program.c_str(), nullptr, nullptr, "/home/p"));
  EXPECT_NE(std::string(folder_problem).find("longer than 1023 bytes"), std::string::npos)
      << folder_problem;
}

TEST(Folders, TheUserFolderLinksInstalledContentButKeepsThePlayersOwn)
{
  std::string root = make_scratch_dir("userdir");
  std::string shared = root + "/share/games/vantrel/";
  make_dirs(shared + "data");
  make_dirs(shared + "characters/dorvik");
  make_dirs(shared + "characters/selka");
  make_dirs(root + "/games");
  std::string home = root + "/home";
  std::string user = home + "/.local/share/vantrel/";
  // The player's own selka, and a link left by a character that is no longer installed.
  make_dirs(user + "characters/selka");
  // symlink does not ask whether its target exists, so this makes a dangling link.
  ASSERT_EQ(symlink((shared + "characters/gone").c_str(), (user + "characters/gone").c_str()), 0);
  ASSERT_TRUE(choose_folders((root + "/games/vantrel").c_str(), nullptr, nullptr, home.c_str()));
  ScopedChdir in(root);
  // The second round finds the links of the first already in place and must succeed with the same
  // result.
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(prepare_user_folder());
    struct stat st;
    EXPECT_EQ(stat((user + "replays").c_str(), &st), 0);
    EXPECT_EQ(link_target(user + "data"), shared + "data");
    EXPECT_EQ(link_target(user + "characters/dorvik"), shared + "characters/dorvik");
    // No link target, together with the stat below, shows that selka is still a real folder.
    EXPECT_EQ(link_target(user + "characters/selka"), "");
    EXPECT_EQ(stat((user + "characters/selka").c_str(), &st), 0);
    // lstat looks at the link itself. stat would fail on a dangling link too, and so could not
    // show that it was removed.
    EXPECT_NE(lstat((user + "characters/gone").c_str(), &st), 0);
  }
}
