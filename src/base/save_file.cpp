// Replacing a file the player cares about (the configuration, replays): the new bytes go to
// a file beside it, every write is checked, the file is synced to disk and read back, and
// only a file that holds exactly the new bytes is renamed over the old one. Anything that
// fails leaves the old file as it was.
#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

static int open_new_file(const char *path)
{
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

const SAVE_FILE_CALLS save_file_system_calls = {open_new_file, write, fsync, close, rename};
SAVE_FILE_CALLS save_file_calls = save_file_system_calls;

// The bytes of the file at path, as they are on disk now.
static int read_back(const char *path, std::vector<unsigned char> *out)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  unsigned char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out->insert(out->end(), buf, buf + n);
  int ok = !ferror(f);
  fclose(f);
  return ok;
}

int write_new_file(const char *temp, const void *bytes, size_t size)
{
  int fd = save_file_calls.open(temp);
  if (fd < 0)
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
      ok = 0;
      break;
    }
    p += n;
    left -= (size_t)n;
  }
  if (ok && save_file_calls.sync(fd) != 0)
    ok = 0;
  if (save_file_calls.close(fd) != 0)
    ok = 0;
  if (ok) {
    // What every call claimed is not trusted: the file must hold these bytes and no more.
    std::vector<unsigned char> got;
    ok = read_back(temp, &got) && got.size() == size &&
         (size == 0 || memcmp(got.data(), bytes, size) == 0);
  }
  if (!ok) {
    remove(temp);
    return 0;
  }
  return -1;
}

int commit_new_file(const char *temp, const char *path)
{
  if (save_file_calls.rename(temp, path) != 0) {
    remove(temp);
    return 0;
  }
  // The rename itself reaches the disk with the folder; a failure here cannot be undone
  // and leaves the new file in place, so it is not reported.
  std::string folder(path);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (fsync(dir) != 0) {
      // See above.
    }
    close(dir);
  }
  return -1;
}

int replace_file(const char *path, const void *bytes, size_t size)
{
  std::string temp = std::string(path) + ".tmp";
  if (!write_new_file(temp.c_str(), bytes, size))
    return 0;
  return commit_new_file(temp.c_str(), path);
}
