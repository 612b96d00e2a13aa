// The state channel's writer: one write call per line on a descriptor opened once, so
// every line reaches the file or the FIFO whole the moment it is made.
#include "base/base.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int state_channel_fd = -1;
// Lines a full FIFO could not take; the game never waits for a slow reader.
static long dropped_lines = 0;

void open_state_channel(void)
{
  const char *path = getenv("VANTREL_STATE_FILE");
  if (!path || !*path || state_channel_fd >= 0)
    return;
  // Non-blocking: opening a FIFO without a reader fails at once instead of hanging, and a
  // reader that stops reading cannot stall a frame.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    game_log(" *** state channel %s cannot be opened", path);
    return;
  }
  state_channel_fd = fd;
}

void close_state_channel(void)
{
  if (state_channel_fd < 0)
    return;
  if (dropped_lines)
    game_log(" state channel: %ld lines dropped by a full FIFO", dropped_lines);
  close(state_channel_fd);
  state_channel_fd = -1;
}

void write_state_line(const char *format, ...)
{
  if (state_channel_fd < 0)
    return;
  // A line fits in one pipe buffer unit, so a FIFO takes it whole or not at all.
  char line[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0)
    return;
  if (n > (int)sizeof line - 2)
    n = (int)sizeof line - 2;
  for (int i = 0; i < n; i++) {
    unsigned char c = (unsigned char)line[i];
    if (c < 32 || c == 127)
      line[i] = '?';
  }
  line[n++] = '\n';
  ssize_t written;
  do {
    written = write(state_channel_fd, line, (size_t)n);
  } while (written < 0 && errno == EINTR);
  if (written != n)
    dropped_lines++;
}
