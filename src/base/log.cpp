// The log file "log.txt", reopened for every line so that all that was logged before a
// crash is on disk (the loading bar that shows the latest line is in progress.cpp).
#include "base/base.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char last_log_line[256];

static const char log_name[] = "log.txt";

// The log is made new like every other file the game saves: a fresh file renamed over a
// regular "log.txt" or into an empty name. Whatever else stands there (a link into another
// folder, a pipe) is left alone, said once on standard error, and nothing is logged.
void create_log(void)
{
  char header[128];
  int n = snprintf(header, sizeof header, "Vantrel v%s - log file\n----------------------------\n",
                   VANTREL_VERSION);
  if (!replace_file(log_name, header, (size_t)n))
    fprintf(stderr, "vantrel: %s: %s; nothing is logged\n", log_name, save_file_problem);
}

// Appends only to the regular file of that name (made when missing) with no other name:
// never through a link (which would write wherever it points), never into a pipe (which
// could block).
static int open_log(void)
{
  int fd = open(log_name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                             O_CLOEXEC,
                0644);
  if (fd < 0)
    return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

int log_enabled = -1;

void game_log(const char *format, ...)
{
  if (!log_enabled)
    return;
  int fd = open_log();
  if (fd < 0)
    return;
  va_list args;
  va_start(args, format);
  char *text = 0;
  int n = vasprintf(&text, format, args);
  va_end(args);
  if (n >= 0) {
    snprintf(last_log_line, sizeof last_log_line, "%s", text);
    text[n] = '\n';  // over the NUL: one write per line
    if (write(fd, text, (size_t)n + 1) < 0) {
      // A full disk loses the line; the game goes on.
    }
    free(text);
  }
  close(fd);
}
