// The window's keyboard focus, as Allegro's window thread reports it.
#include "base/base.h"

volatile int window_focus_lost = 0;

// Called by Allegro's window thread when the window loses the keyboard focus.
static void on_focus_out(void)
{
  window_focus_lost = 1;
}

void watch_window_focus(void)
{
  if (set_display_switch_callback(SWITCH_OUT, on_focus_out) != 0)
    game_log(" *** the window's focus cannot be followed here");
}

int take_focus_lost(void)
{
  if (!window_focus_lost)
    return 0;
  window_focus_lost = 0;
  return -1;
}
