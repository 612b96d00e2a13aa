// The replay browser's video export: `vantrel-replay render` run beside the game as a
// child process, at a lower priority, with its progress read between frames without ever
// waiting for it. The game's rules are one set of global state, so a second game cannot be
// drawn inside the game's own process while the browser runs; the tool beside the program
// renders it exactly as `vantrel-replay render` does from a terminal.
#include "screens/screens.h"

#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

static int is_folder(const std::string &path)
{
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_VIDEOS_DIR from a user-dirs.dirs file: XDG_VIDEOS_DIR="$HOME/Videos" or an absolute
// path. Empty when the file does not name it.
static std::string videos_from_user_dirs(const std::string &file, const char *home)
{
  // A regular file only: a pipe planted at its name must not stop the browser's frames.
  FILE *f = open_regular_stream(file.c_str());
  if (!f)
    return "";
  char line[1024];
  std::string found;
  while (fgets(line, sizeof line, f)) {
    const char *key = "XDG_VIDEOS_DIR=\"";
    if (strncmp(line, key, strlen(key)) != 0)
      continue;
    std::string value = line + strlen(key);
    size_t quote = value.find('"');
    if (quote == std::string::npos)
      continue;
    value.resize(quote);
    if (value.compare(0, 5, "$HOME") == 0 && home && *home)
      value = std::string(home) + value.substr(5);
    // "$HOME/" alone is how the file says the folder is switched off.
    if (value[0] == '/' && value != std::string(home ? home : "") + "/")
      found = value;
  }
  fclose(f);
  return found;
}

void videos_folder(char *out, int size, const char *user)
{
  const char *env = getenv("XDG_VIDEOS_DIR");
  const char *home = getenv("HOME");
  const char *config = getenv("XDG_CONFIG_HOME");
  std::string dir;
  if (env && env[0] == '/')
    dir = env;
  if (dir.empty()) {
    std::string base = config && config[0] == '/' ? std::string(config)
                       : home && *home             ? std::string(home) + "/.config"
                                                   : "";
    if (!base.empty())
      dir = videos_from_user_dirs(base + "/user-dirs.dirs", home);
  }
  if (!is_folder(dir)) {
    dir = std::string(user) + "videos";
    mkdir(dir.c_str(), 0755);
  }
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  snprintf(out, size, "%s", dir.c_str());
}

int start_video_export(VIDEO_EXPORT *x, const char *replay_path, const char *folder,
                       const char *tool)
{
  // Exports that ended with the game (the renderer dies with its pipe) leave their
  // partial files; this one clears them.
  clear_stale_partial_files(folder, nullptr);
  memset(x, 0, sizeof *x);
  x->pid = -1;
  x->fd = -1;
  std::string name = replay_path;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  snprintf(x->out_path, sizeof x->out_path, "%s/%s.mp4", folder, name.c_str());
  snprintf(x->out_name, sizeof x->out_name, "%s.mp4", name.c_str());

  static const char *candy[3] = {"lots", "some", "none"};
  std::string music = std::to_string(game_options.music_volume);
  std::string sound = std::to_string(game_options.sound_volume);
  // Twice the game's size: a clip for sharing is watched on screens far larger than 640x480.
  const char *argv[] = {tool, "render", replay_path, "-o", x->out_path, "--progress-lines",
                        "--scale", "2",
                        "--character", game_options.character_name, "--eye-candy",
                        candy[game_options.eye_candy], "--music-volume", music.c_str(),
                        "--sound-volume", sound.c_str(), nullptr};
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return 0;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return 0;
  }
  if (pid == 0) {
    // Only calls that are safe between fork and exec in a program with threads.
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0)
      dup2(null_in, 0);
    // The game's frames come first.
    setpriority(PRIO_PROCESS, 0, 10);
    execv(tool, (char *const *)argv);
    _exit(127);
  }
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
  fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  x->pid = pid;
  x->fd = pipe_fds[0];
  x->state = EXPORT_RUNNING;
  return -1;
}

static void take_line(VIDEO_EXPORT *x, const char *line)
{
  long done, total;
  if (sscanf(line, "progress %ld %ld", &done, &total) == 2) {
    x->done = done;
    x->total = total;
  } else if (*line) {
    const char *text = strncmp(line, "vantrel-replay: ", 16) == 0 ? line + 16 : line;
    snprintf(x->message, sizeof x->message, "%s", text);
  }
}

void poll_video_export(VIDEO_EXPORT *x)
{
  if (x->state != EXPORT_RUNNING && x->state != EXPORT_CANCELLING)
    return;
  char buf[512];
  for (;;) {
    ssize_t n = x->fd >= 0 ? read(x->fd, buf, sizeof buf) : 0;
    if (n <= 0)
      break;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] == '\n' || x->partial_length == (int)sizeof x->partial - 1) {
        x->partial[x->partial_length] = 0;
        take_line(x, x->partial);
        x->partial_length = 0;
      } else {
        x->partial[x->partial_length++] = buf[i];
      }
    }
  }
  int status = 0;
  if (waitpid(x->pid, &status, WNOHANG) != x->pid)
    return;
  if (x->fd >= 0)
    close(x->fd);
  x->fd = -1;
  x->pid = -1;
  if (x->state == EXPORT_CANCELLING)
    x->state = EXPORT_CANCELLED;
  else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    x->state = EXPORT_DONE;
  else {
    x->state = EXPORT_FAILED;
    if (!x->message[0])
      snprintf(x->message, sizeof x->message, "the renderer stopped (status %d)", status);
  }
}

void cancel_video_export(VIDEO_EXPORT *x)
{
  if (x->state != EXPORT_RUNNING)
    return;
  // The renderer removes its unfinished file and ends; the next poll collects it.
  kill(x->pid, SIGTERM);
  x->state = EXPORT_CANCELLING;
}

void end_video_export(VIDEO_EXPORT *x)
{
  if (x->state == EXPORT_RUNNING)
    cancel_video_export(x);
  // The renderer ends within a step of its work once told; wait for it here, where the
  // browser is closing and no frame is due.
  for (int i = 0; i < 500 && x->state == EXPORT_CANCELLING; i++) {
    poll_video_export(x);
    if (x->state == EXPORT_CANCELLING)
      usleep(10000);
  }
  if (x->state == EXPORT_CANCELLING) {
    kill(x->pid, SIGKILL);
    waitpid(x->pid, nullptr, 0);
    x->state = EXPORT_CANCELLED;
  }
  if (x->fd >= 0)
    close(x->fd);
  x->fd = -1;
}
