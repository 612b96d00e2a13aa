// Where the browser's video export writes: the user's videos folder as the XDG user
// directories name it, else "videos" in the game's user folder.
#include "screens/screens.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

TEST(VideoExport, VideosFolderFollowsTheUsersDirectoriesElseBesideTheReplays)
{
  std::string home = make_scratch_dir("videos-home");
  std::string user = home + "/game/";
  mkdir(user.c_str(), 0755);
  mkdir((home + "/Videos").c_str(), 0755);
  mkdir((home + "/Clips").c_str(), 0755);
  mkdir((home + "/.config").c_str(), 0755);
  struct CASE {
    const char *env;        // XDG_VIDEOS_DIR, or null
    const char *user_dirs;  // the line in ~/.config/user-dirs.dirs, or null for no file
    std::string expected;
  } cases[] = {
    {nullptr, "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home + "/Videos"},
    {nullptr, nullptr, user + "videos"},
    {nullptr, "XDG_VIDEOS_DIR=\"$HOME/\"\n", user + "videos"},         // switched off
    {nullptr, "XDG_VIDEOS_DIR=\"$HOME/Gone\"\n", user + "videos"},     // not there
    {nullptr, "XDG_MUSIC_DIR=\"$HOME/Videos\"\n", user + "videos"},
    {"", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home + "/Videos"},
    {"CLIPS", "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", home + "/Clips"},  // the environment first
  };
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  for (const CASE &c : cases) {
    std::string env = c.env && std::string(c.env) == "CLIPS" ? home + "/Clips/" : c.env ? c.env : "";
    if (c.env)
      setenv("XDG_VIDEOS_DIR", env.c_str(), 1);
    else
      unsetenv("XDG_VIDEOS_DIR");
    if (c.user_dirs)
      write_file(home + "/.config/user-dirs.dirs", std::string("# written by a test\n") + c.user_dirs);
    else
      remove((home + "/.config/user-dirs.dirs").c_str());
    char out[1024];
    videos_folder(out, sizeof out, user.c_str());
    EXPECT_EQ(out, c.expected) << (c.user_dirs ? c.user_dirs : "(no user-dirs.dirs)");
    struct stat st;
    EXPECT_EQ(stat(out, &st), 0) << out << " is made when it is the fallback";
  }
  unsetenv("XDG_VIDEOS_DIR");
  setenv("HOME", saved_home.c_str(), 1);
}
