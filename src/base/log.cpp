// The log file "log.txt", reopened for every line so that all that was logged before a
// crash is on disk, and the loading screen's progress bar that shows the latest line.
#include "base/base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

char last_log_line[256];
int progress_steps = 0;
void (*progress_shown)(void) = nullptr;
static int datafile_objects = 0;

static const char log_name[] = "log.txt";

void create_log(void)
{
  FILE *f = fopen(log_name, "w");
  if (!f)
    return;
  fprintf(f, "Vantrel v%s - log file\n----------------------------\n", VANTREL_VERSION);
  fclose(f);
}

int log_enabled = -1;

void game_log(const char *format, ...)
{
  if (!log_enabled)
    return;
  FILE *f = fopen(log_name, "a");
  if (!f)
    return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  va_start(args, format);
  vsnprintf(last_log_line, sizeof last_log_line, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

void progress_step(void)
{
  int n = progress_steps;
  if (screen) {
    rect(screen, 206, 238, 434, 250, 8);
    rectfill(screen, 320 - 2 * n, 240, 320 + 2 * n, 248, 8);
    rectfill(screen, 0, 260, 639, 270, 0);
    textout_centre_ex(screen, font, last_log_line, 320, 260, 8, 0);
    if (progress_shown)
      progress_shown();
  }
  progress_steps++;
}

void datafile_progress(DATAFILE *)
{
  if ((datafile_objects & 15) == 0)
    progress_step();
  datafile_objects++;
}

void sound_progress(DATAFILE *)
{
  progress_step();
}

void table_progress(int pos)
{
  if ((pos & 15) == 0)
    progress_step();
}
