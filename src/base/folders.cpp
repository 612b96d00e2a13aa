// Where the game reads and writes. Run from its own folder (a build or an unpacked copy) it
// reads and writes there, as always. Installed (its data not beside it, or its folder not
// writable) it reads the shared data folder and keeps everything it writes in the user's
// folder, which becomes the working directory: the shared data and every installed
// character are linked into it, so the rest of the game finds them by the usual names.
#include "base/base.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

char program_folder[1024];
char content_folder[1024];
char user_folder[1024];
char settings_path[1024];
int installed_copy = 0;
char folder_problem[256];

#ifndef VANTREL_DATA_FROM_BIN
#define VANTREL_DATA_FROM_BIN "../share/games/vantrel"
#endif

static int is_folder(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static int copy_path(char *out, const std::string &path)
{
  if (path.size() + 1 > 1024) {
    snprintf(folder_problem, sizeof folder_problem,
             "the path %.60s... is longer than 1023 bytes; move the game to a shorter path",
             path.c_str());
    return 0;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return -1;
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
static std::string xdg_folder(const char *variable, const char *home, const char *fallback)
{
  if (variable && variable[0] == '/')
    return variable;
  if (home && home[0] == '/')
    return std::string(home) + fallback;
  return "";
}

int choose_folders(const char *program_path, const char *xdg_data_home,
                   const char *xdg_config_home, const char *home)
{
  std::string folder = program_path;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1);
  std::string content = folder;
  int beside = is_folder(folder + "data");
  installed_copy = !beside || access(folder.c_str(), W_OK) != 0;
  char real[4096];
  if (!beside && is_folder(folder + VANTREL_DATA_FROM_BIN "/data") &&
      realpath((folder + VANTREL_DATA_FROM_BIN).c_str(), real))
    content = std::string(real) + "/";
  std::string user = content, settings = folder + "vantrel.ini";
  if (installed_copy) {
    installed_copy = -1;
    std::string data = xdg_folder(xdg_data_home, home, "/.local/share");
    std::string config = xdg_folder(xdg_config_home, home, "/.config");
    // Without a home the shared data folder would be the only place left, and the game
    // never writes there: it says so and stops.
    if (data.empty()) {
      snprintf(folder_problem, sizeof folder_problem,
               "no folder for the log, options and replays: HOME is %s and XDG_DATA_HOME is "
               "not an absolute path; set HOME to your home folder",
               !home ? "not set" : !home[0] ? "empty" : "not an absolute path");
      return 0;
    }
    user = data + "/vantrel/";
    settings = config.empty() ? std::string() : config + "/vantrel/vantrel.ini";
  }
  return copy_path(program_folder, folder) && copy_path(content_folder, content) &&
         copy_path(user_folder, user) && copy_path(settings_path, settings);
}

int read_program_path(char *out, size_t size)
{
  if (size < 2)
    return 0;
  // readlink fills the buffer without saying the name was longer: a name that takes all of
  // it may have been cut, and a cut name would point at a folder above the program's own.
  ssize_t n = readlink("/proc/self/exe", out, size);
  if (n <= 0 || (size_t)n >= size) {
    out[0] = 0;
    return 0;
  }
  out[n] = 0;
  return -1;
}

static int make_folders(const std::string &path)
{
  std::string part;
  size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    part = path.substr(0, at);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return 0;
  }
  return is_folder(path);
}

// Makes `link` point at `target`, unless something of the player's own is there.
static void link_to(const std::string &target, const std::string &link)
{
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode))
      return;
    char now[1024];
    ssize_t n = readlink(link.c_str(), now, sizeof now - 1);
    if (n >= 0 && std::string(now, (size_t)n) == target)
      return;
    unlink(link.c_str());
  }
  if (symlink(target.c_str(), link.c_str()) != 0)
    game_log(" *** cannot link %s", link.c_str());
}

// The example gamepad map becomes the player's own copy, to edit; whatever already stands at
// that name (the player's map, or anything else) stays as it is.
static void copy_gamepad_map(const std::string &from, const std::string &to)
{
  struct stat st;
  if (lstat(to.c_str(), &st) == 0)
    return;
  size_t size = 0;
  // A map is a few hundred bytes; the example is read as a regular file only.
  unsigned char *text = read_regular_file(from.c_str(), 65536, &size);
  if (!text)
    return;
  if (!replace_file(to.c_str(), text, size))
    game_log(" *** cannot copy %s: %s", to.c_str(), save_file_problem);
  free(text);
}

int prepare_user_folder(void)
{
  std::string user = user_folder, content = content_folder;
  if (user == content)
    return -1;
  if (!make_folders(user + "replays") || !make_folders(user + "characters"))
    return 0;
  link_to(content + "data", user + "data");
  copy_gamepad_map(content + "gamepad.txt", user + "gamepad.txt");
  if (is_folder(content + "sfx"))
    link_to(content + "sfx", user + "sfx");
  // Links whose character went away (an update or a removed package) are dropped.
  if (DIR *d = opendir((user + "characters").c_str())) {
    while (dirent *e = readdir(d)) {
      std::string link = user + "characters/" + e->d_name;
      struct stat st, target;
      if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && stat(link.c_str(), &target) != 0)
        unlink(link.c_str());
    }
    closedir(d);
  }
  if (DIR *d = opendir((content + "characters").c_str())) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.')
        continue;
      std::string from = content + "characters/" + e->d_name;
      if (is_folder(from))
        link_to(from, user + "characters/" + e->d_name);
    }
    closedir(d);
  }
  return -1;
}
