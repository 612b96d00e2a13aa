// The replay browser's video export: the replay rendered inside the game, on a thread of
// its own at a lower priority, with a GAME, a canvas, a character and an encoder of its own
// (a RENDER_JOB), while the browser goes on drawing its frames. The browser reads the
// export's progress between frames without ever waiting for it, and Esc stops it within
// one pass, its unfinished file removed. The file is the one `vantrel-replay render` makes
// from a terminal with the same options.
#include "screens/screens.h"

#include "base/base.h"
#include "content/content.h"
#include "video/video.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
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

// What the export's thread and the browser share: the cancel flag and the progress, read
// and written atomically, and the outcome, written by the thread before it says it ended.
// Everything else is the thread's alone until it has ended.
struct EXPORT_WORK {
  pthread_t thread;
  int joinable = 0;  // the thread was started and not yet joined
  std::atomic<int> cancel{0};
  std::atomic<long> done{0}, total{0};
  std::atomic<int> ended{0};
  int outcome = EXPORT_FAILED;  // EXPORT_DONE, EXPORT_FAILED or EXPORT_CANCELLED
  char message[256] = "";
  std::string replay_path, out_path, folder;
  RENDER_OPTIONS options = {};
  CHARACTER character;
};

// The export's thread: below the game's own frames in priority, one pass at a time so
// that a cancel is seen at once.
static void *run_export(void *context)
{
  EXPORT_WORK *w = (EXPORT_WORK *)context;
  setpriority(PRIO_PROCESS, (id_t)gettid(), 10);
  // Exports that ended with the game leave their partial files; this one clears them.
  clear_stale_partial_files(w->folder.c_str(), nullptr);
  char error[1024] = "";
  RENDER_JOB *job = start_render(w->replay_path.c_str(), w->out_path.c_str(), &w->options,
                                 error, sizeof error);
  if (!job) {
    snprintf(w->message, sizeof w->message, "%s", error);
    w->outcome = EXPORT_FAILED;
  } else {
    int state = 1;
    long done = 0, total = 0;
    while (state == 1 && !w->cancel.load()) {
      state = render_steps(job, 1);
      render_progress(job, &done, &total);
      w->total.store(total);
      w->done.store(done);
    }
    if (state == 0) {
      w->outcome = EXPORT_DONE;
    } else if (state < 0) {
      snprintf(w->message, sizeof w->message, "%s", render_error(job));
      w->outcome = EXPORT_FAILED;
    } else {
      w->outcome = EXPORT_CANCELLED;
    }
    // An unfinished render's file goes with its job.
    end_render(job);
  }
  w->ended.store(1);
  return nullptr;
}

static void join_work(EXPORT_WORK *w)
{
  if (w->joinable)
    pthread_join(w->thread, nullptr);
  w->joinable = 0;
}

static void free_work(VIDEO_EXPORT *x)
{
  EXPORT_WORK *w = x->work;
  if (!w)
    return;
  join_work(w);
  destroy_character(&w->character);
  delete w;
  x->work = nullptr;
}

int start_video_export(VIDEO_EXPORT *x, const char *replay_path, const char *folder)
{
  free_work(x);
  memset(x, 0, sizeof *x);
  std::string name = replay_path;
  size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.resize(dot);
  snprintf(x->out_path, sizeof x->out_path, "%s/%s.mp4", folder, name.c_str());
  snprintf(x->out_name, sizeof x->out_name, "%s.mp4", name.c_str());
  if (!character_list || selected_character < 0 || selected_character >= character_count) {
    snprintf(x->message, sizeof x->message, "no character to show");
    return 0;
  }

  EXPORT_WORK *w = new EXPORT_WORK();
  // The character, loaded here as a game loads it (its few small files; a bad one is
  // reported on this thread, as anywhere in the game), is the export's own; the sound set
  // is the game's, whole before the export reads it.
  const CHARACTER_ENTRY *entry = &character_list[selected_character];
  init_character(&w->character, entry->name, entry->from_datafile);
  if (!load_character_frames(&w->character)) {
    destroy_character(&w->character);
    delete w;
    snprintf(x->message, sizeof x->message, "the character %s cannot be loaded", entry->name);
    return 0;
  }
  load_character_sounds(&w->character);
  finish_sound_set();

  w->replay_path = replay_path;
  w->out_path = x->out_path;
  w->folder = folder;
  // What `vantrel-replay render REPLAY -o OUT --scale 2` does with the options' character,
  // eye candy and volumes: a clip with its cards, from the climb, at medium quality. Twice
  // the game's size: a clip for sharing is watched on screens far larger than 640x480.
  w->options.format = VIDEO_MP4;
  w->options.scale = 2;
  w->options.from_pass = -1;
  w->options.to_pass = -1;
  w->options.sound = 1;
  w->options.quality = QUALITY_MEDIUM;
  w->options.cards = 1;
  w->options.frame_step = 1;
  w->options.character = &w->character;
  x->work = w;
  if (pthread_create(&w->thread, nullptr, run_export, w) != 0) {
    free_work(x);
    snprintf(x->message, sizeof x->message, "cannot start the export's thread");
    return 0;
  }
  w->joinable = 1;
  x->state = EXPORT_RUNNING;
  return -1;
}

void poll_video_export(VIDEO_EXPORT *x)
{
  EXPORT_WORK *w = x->work;
  if (!w || (x->state != EXPORT_RUNNING && x->state != EXPORT_CANCELLING))
    return;
  x->done = w->done.load();
  x->total = w->total.load();
  if (!w->ended.load())
    return;
  // Ended: the outcome is written, and the join has nothing left to wait for.
  join_work(w);
  snprintf(x->message, sizeof x->message, "%s", w->message);
  // A clip that was finished when Esc came is kept, and said to be.
  x->state = w->outcome;
  free_work(x);
}

void cancel_video_export(VIDEO_EXPORT *x)
{
  if (x->state != EXPORT_RUNNING || !x->work)
    return;
  // The thread sees it before its next pass, removes its unfinished file and ends; the next
  // poll collects it.
  x->work->cancel.store(1);
  x->state = EXPORT_CANCELLING;
}

void end_video_export(VIDEO_EXPORT *x)
{
  if (x->state == EXPORT_RUNNING)
    cancel_video_export(x);
  // The thread ends within a pass once told (or once its set-up is done); wait for it here,
  // where the browser is closing and no frame is due.
  if (x->work) {
    join_work(x->work);
    poll_video_export(x);
  }
  free_work(x);
}
