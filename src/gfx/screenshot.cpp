// Screenshots: F1 saves the back buffer as "vantrel%03d.pcx" in the program's folder.
#include "gfx/gfx.h"

#include <stdio.h>

int screenshot_counter = 0;

void take_screenshot(BITMAP *source)
{
  char name[32];
  for (;;) {
    snprintf(name, sizeof name, "vantrel%03d.pcx", screenshot_counter);
    screenshot_counter++;
    // Numbers stop at 998 so a name always has three digits and the search ends.
    if (screenshot_counter > 999)
      return;
    if (!exists(name))
      break;
  }
  PALETTE pal;
  get_palette(pal);
  save_bitmap(name, source, pal);
  while (key[KEY_F1]) {
    if (keyboard_needs_poll())
      poll_keyboard();
    rest(1);
  }
}
