// Replacing a file the player cares about (the configuration, replays, the log): the new
// bytes go to a fresh file beside it, every write is checked, the file is synced to disk and
// read back, and only a file that holds exactly the new bytes is renamed over the old one.
// Anything that fails leaves the old file as it was. Only a regular file (or nothing) is
// ever replaced, and the fresh file is made so that nothing planted at its name (a link
// into another folder, a pipe) can be written through.
#include "base/base.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

thread_local char save_file_problem[256];

static void set_problem(const char *text)
{
  snprintf(save_file_problem, sizeof save_file_problem, "%s", text);
}

// A file that did not exist a moment ago: O_EXCL refuses any name that is taken (a link
// included, which O_EXCL never follows), O_NOFOLLOW says so again for the reader.
static int open_new_file(const char *path, mode_t mode)
{
  return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

// Over a regular file, a plain rename. Into an empty name, a rename that refuses to replace
// whatever appeared there since it was looked at.
static int rename_into_place(const char *from, const char *to)
{
  struct stat st;
  if (lstat(to, &st) != 0 && errno == ENOENT) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
      return 0;
    // File systems without the flag say so; every other answer stands.
    if (errno != EINVAL && errno != ENOSYS)
      return -1;
  }
  return rename(from, to);
}

const SAVE_FILE_CALLS save_file_system_calls = {open_new_file, write, fsync, close,
                                                rename_into_place};
SAVE_FILE_CALLS save_file_calls = save_file_system_calls;

int file_is_replaceable(const char *path)
{
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (errno == ENOENT)
      return -1;
    set_problem(strerror(errno));
    return 0;
  }
  if (S_ISREG(st.st_mode))
    return -1;
  set_problem(S_ISLNK(st.st_mode)    ? "a link stands at that name; it is left as it is"
              : S_ISDIR(st.st_mode)  ? "a folder stands at that name"
                                     : "not a regular file (a pipe, socket or device); it is "
                                       "left as it is");
  return 0;
}

// The bytes of the open file, as they are on disk now.
static int read_back(int fd, size_t size, std::vector<unsigned char> *out)
{
  out->resize(size + 1);
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = pread(fd, out->data() + got, out->size() - got, (off_t)got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return 0;
    if (n == 0)
      break;
    got += (size_t)n;
  }
  out->resize(got);
  return -1;
}

// The folder part of path with its separator ("" for a bare name).
static std::string folder_part(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
}

// A fresh name in path's folder, opened with save_file_calls.open: "NAME.XXXXXXXX.tmp", or
// ".XXXXXXXX.tmp" beside it when NAME is too long for a name 13 bytes longer.
// Random, so that nobody can plant something at the name in advance; a taken name is
// skipped. -1 (and *fd) or 0.
static int open_fresh_temp(const char *path, mode_t mode, char *temp, size_t temp_size, int *fd)
{
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  int folder = (int)(name - path);
  bool short_name = strlen(name) + 13 > NAME_MAX;
  for (int attempt = 0; attempt < 64; attempt++) {
    unsigned int r = 0;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) != (ssize_t)sizeof r)
      r = (unsigned int)getpid() * 2654435761u ^ (unsigned int)attempt * 40503u ^
          (unsigned int)time(0);
    int n = short_name ? snprintf(temp, temp_size, "%.*s.%08x.tmp", folder, path, r)
                       : snprintf(temp, temp_size, "%s.%08x.tmp", path, r);
    if (n >= (int)temp_size) {
      set_problem("the path is too long");
      return 0;
    }
    *fd = save_file_calls.open(temp, mode);
    if (*fd >= 0)
      return -1;
    if (errno != EEXIST) {
      set_problem(strerror(errno));
      return 0;
    }
  }
  set_problem("no free name for the new file");
  return 0;
}

static int write_new_file_with_mode(const char *path, mode_t mode, char *temp, size_t temp_size,
                                    const void *bytes, size_t size)
{
  save_file_problem[0] = 0;
  if (!file_is_replaceable(path))
    return 0;
  int fd;
  if (!open_fresh_temp(path, mode, temp, temp_size, &fd))
    return 0;
  const unsigned char *p = (const unsigned char *)bytes;
  size_t left = size;
  int ok = -1;
  while (ok && left > 0) {
    ssize_t n = save_file_calls.write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    // A write that takes nothing would be retried for ever: a full disk says so this way.
    if (n <= 0 || (size_t)n > left) {
      set_problem(n < 0 ? strerror(errno) : "the disk took nothing more");
      ok = 0;
      break;
    }
    p += n;
    left -= (size_t)n;
  }
  if (ok && save_file_calls.sync(fd) != 0) {
    set_problem(strerror(errno));
    ok = 0;
  }
  if (ok) {
    // What every call claimed is not trusted: the file must hold these bytes and no more.
    // It is read through the same descriptor, never by its name again.
    std::vector<unsigned char> got;
    ok = read_back(fd, size, &got) && got.size() == size &&
         (size == 0 || memcmp(got.data(), bytes, size) == 0);
    if (!ok)
      set_problem("the new file did not read back as written");
  }
  if (save_file_calls.close(fd) != 0 && ok) {
    set_problem(strerror(errno));
    ok = 0;
  }
  if (!ok) {
    unlink(temp);
    return 0;
  }
  return -1;
}

int commit_new_file(const char *temp, const char *path)
{
  // Looked at again: something else may have taken the name while the file was written.
  if (!file_is_replaceable(path) || save_file_calls.rename(temp, path) != 0) {
    if (!save_file_problem[0])
      set_problem(strerror(errno));
    unlink(temp);
    return 0;
  }
  // The rename itself reaches the disk with the folder; a failure here cannot be undone
  // and leaves the new file in place, so it is not reported.
  std::string folder = folder_part(path);
  if (folder.empty())
    folder = ".";
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (fsync(dir) != 0) {
      // See above.
    }
    close(dir);
  }
  return -1;
}

int write_new_file(const char *path, char *temp, size_t temp_size, const void *bytes,
                   size_t size)
{
  return write_new_file_with_mode(path, 0644, temp, temp_size, bytes, size);
}

static int replace_file_with_mode(const char *path, mode_t mode, const void *bytes, size_t size)
{
  char temp[1200];
  if (!write_new_file_with_mode(path, mode, temp, sizeof temp, bytes, size))
    return 0;
  return commit_new_file(temp, path);
}

int replace_file(const char *path, const void *bytes, size_t size)
{
  return replace_file_with_mode(path, 0644, bytes, size);
}

int replace_private_file(const char *path, const void *bytes, size_t size)
{
  return replace_file_with_mode(path, 0600, bytes, size);
}

int clear_stale_partial_files(const char *folder, const char *name)
{
  DIR *d = opendir(folder);
  if (!d)
    return 0;
  int removed = 0;
  time_t now = time(0);
  while (dirent *e = readdir(d)) {
    std::string entry = e->d_name;
    // "." NAME "." and six letters or digits of mkstemp.
    if (entry.size() < 9 || entry[0] != '.' || entry[entry.size() - 7] != '.')
      continue;
    std::string of = entry.substr(1, entry.size() - 8);
    bool suffix_ok = true;
    for (size_t k = entry.size() - 6; k < entry.size(); k++)
      suffix_ok = suffix_ok && isalnum((unsigned char)entry[k]);
    auto ends = [&](const char *ext) {
      size_t n = strlen(ext);
      return of.size() > n && of.compare(of.size() - n, n, ext) == 0;
    };
    if (!suffix_ok || (name ? of != name : !(ends(".mp4") || ends(".webm") || ends(".gif"))))
      continue;
    int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime >= 60 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlinkat(dirfd(d), e->d_name, 0) == 0)
      removed++;
    close(fd);
  }
  closedir(d);
  return removed;
}
