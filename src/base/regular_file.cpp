// Reading a file the player or anyone else may have put in place: only a regular file is
// opened (a pipe or a device would stall the game or act on opening), it is opened without
// waiting, and what is checked is the descriptor that is then read, so the bytes the game
// checks are the bytes it uses.
#include "base/base.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int open_regular_file(const char *path, struct stat *st)
{
  struct stat before;
  // Looked at by name first, so that a pipe or a device is never opened at all.
  if (stat(path, &before) != 0)
    return -1;
  if (!S_ISREG(before.st_mode)) {
    errno = S_ISDIR(before.st_mode) ? EISDIR : EFTYPE_NOT_REGULAR;
    return -1;
  }
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  // And on the descriptor: the name may have been pointed elsewhere in between.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_dev != before.st_dev ||
      st->st_ino != before.st_ino) {
    close(fd);
    errno = EFTYPE_NOT_REGULAR;
    return -1;
  }
  return fd;
}

unsigned char *read_regular_file(const char *path, size_t max_bytes, size_t *size)
{
  *size = 0;
  struct stat st;
  int fd = open_regular_file(path, &st);
  if (fd < 0)
    return 0;
  if (st.st_size < 0 || (unsigned long long)st.st_size > max_bytes) {
    close(fd);
    errno = EFBIG;
    return 0;
  }
  // One byte more than the size says: a file that grew since is seen and refused.
  size_t room = (size_t)st.st_size + 1;
  unsigned char *bytes = (unsigned char *)malloc(room);
  if (!bytes) {
    close(fd);
    errno = ENOMEM;
    return 0;
  }
  size_t got = 0;
  while (got < room) {
    ssize_t n = read(fd, bytes + got, room - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      int e = errno;
      free(bytes);
      close(fd);
      errno = e;
      return 0;
    }
    if (n == 0)
      break;
    got += (size_t)n;
  }
  close(fd);
  if (got > max_bytes) {
    free(bytes);
    errno = EFBIG;
    return 0;
  }
  *size = got;
  return bytes;
}

FILE *open_regular_stream(const char *path)
{
  struct stat st;
  int fd = open_regular_file(path, &st);
  if (fd < 0)
    return 0;
  FILE *f = fdopen(fd, "r");
  if (!f)
    close(fd);
  return f;
}

const char *read_problem_text(int error)
{
  switch (error) {
  case EFTYPE_NOT_REGULAR:
    return "not a regular file";
  case EFBIG:
    return "too big";
  default:
    return strerror(error);
  }
}

int memory_file_with(const void *bytes, size_t size, char *name, size_t name_size)
{
  int fd = memfd_create("vantrel-checked", MFD_CLOEXEC);
  if (fd < 0)
    return -1;
  const unsigned char *p = (const unsigned char *)bytes;
  size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      close(fd);
      return -1;
    }
    p += n;
    left -= (size_t)n;
  }
  if (snprintf(name, name_size, "/proc/self/fd/%d", fd) >= (int)name_size ||
      access(name, R_OK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
