// The loading screen's progress bar, which shows the latest line of the log. It draws on
// Allegro's screen, so it lives apart from the log itself, which headless programs use.
#include "base/base.h"

int progress_steps = 0;
void (*progress_shown)(void) = nullptr;
static int datafile_objects = 0;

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
