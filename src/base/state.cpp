// Program-wide state: the flags of start-up, fun mode, the menu palette, the shared picture
// buffers and colour tables, and the window's close button as the screens see it (its
// keyboard focus, which Allegro reports, is followed in window_focus.cpp).
#include "base/base.h"

int init_complete = 0;
int error_reported = 0;
int fun_level = 0;
int fun_mode = 0;
PALETTE menu_palette;
BITMAP *back_buffer = nullptr;
BITMAP *background_strip = nullptr;
RGB_MAP rgb_table;
COLOR_MAP light_table;
char replay_folder[1024];

volatile int window_close_requested = 0;
int close_handled_here = 0;

int take_window_close(void)
{
  if (!window_close_requested)
    return 0;
  window_close_requested = 0;
  return -1;
}

int close_pending(void)
{
  return window_close_requested && close_handled_here == 0 && init_complete == 1 ? -1 : 0;
}
