// The game window: every screen draws on a 640x480 picture, and this module alone puts it on
// the real window (or the whole desktop in full screen) at a whole-number scale, each game
// pixel an s-by-s block, centred on black.
//
// While a graphics mode is set, Allegro's `screen` is that 640x480 memory picture, so
// everything that draws "on the screen" (frames, fades, the loading bar, Allegro's alert and
// file selector, the mouse pointer) draws at 640x480 and looks the same at every scale. The
// real screen stays 8-bit, so palette fades and colour cycling act on the window directly.
#include "gfx/gfx.h"

#include <cstring>
#include <ctime>
#include <vector>

int window_scale = 1;
int (*close_button_escapes)(void) = nullptr;
int scale_setting = SCALE_AUTOMATIC;

// Allegro's X11 mouse driver hands every pointer motion as a window-pixel delta to this
// hook; it is part of the library's exported interface, though not of its public headers.
extern "C" {
extern void (*_xwin_mouse_interrupt)(int x, int y, int z, int w, int buttons);
}

static BITMAP *game_screen = nullptr;  // the 640x480 picture everybody draws on
static BITMAP *shown = nullptr;        // what the window shows now, at 640x480
static BITMAP *display = nullptr;      // the real screen bitmap of the graphics mode
static GFX_DRIVER *real_driver = nullptr;
static GFX_DRIVER game_driver;         // the driver as the game sees it: 640x480
static int origin_x = 0, origin_y = 0; // top-left corner of the picture on the display
static int redraw_all = 0;
static std::vector<unsigned char> scaled_row;

static void (*real_mouse_interrupt)(int, int, int, int, int) = nullptr;
static int pointer_x = 0, pointer_y = 0; // the X pointer in display pixels

int choose_scale(int setting, int room_w, int room_h)
{
  int fits = 1;
  while (fits < SCALE_MAX && 640 * (fits + 1) <= room_w && 480 * (fits + 1) <= room_h)
    fits++;
  if (setting >= 1 && setting <= SCALE_MAX)
    return setting;
  return fits;
}

int full_screen_scale(int w, int h)
{
  int s = w / 640 < h / 480 ? w / 640 : h / 480;
  return s < 1 ? 1 : s;
}

void scale_picture(BITMAP *src, BITMAP *dest, int scale, int x0, int y0, int first_row,
                   int last_row)
{
  int w = src->w;
  if ((int)scaled_row.size() < w * scale)
    scaled_row.resize((size_t)(w * scale));
  unsigned char *row = scaled_row.data();
  for (int y = first_row; y <= last_row; y++) {
    const unsigned char *in = src->line[y];
    if (scale == 1) {
      memcpy(row, in, (size_t)w);
    } else if (scale == 2) {
      for (int x = 0; x < w; x++)
        row[2 * x] = row[2 * x + 1] = in[x];
    } else {
      unsigned char *out = row;
      for (int x = 0; x < w; x++) {
        memset(out, in[x], (size_t)scale);
        out += scale;
      }
    }
    for (int r = 0; r < scale; r++) {
      uintptr_t address = bmp_write_line(dest, y0 + y * scale + r);
      memcpy((unsigned char *)address + x0, row, (size_t)(w * scale));
    }
  }
  bmp_unwrite_line(dest);
}

static int floor_div(int a, int b)
{
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Pointer motion arrives in display pixels; the game's mouse_x and mouse_y count game pixels,
// so the motion is handed on as the change of the game pixel under the pointer.
static void scaled_mouse_interrupt(int dx, int dy, int dz, int dw, int buttons)
{
  int old_x = floor_div(pointer_x - origin_x, window_scale);
  int old_y = floor_div(pointer_y - origin_y, window_scale);
  pointer_x += dx;
  pointer_y += dy;
  int new_x = floor_div(pointer_x - origin_x, window_scale);
  int new_y = floor_div(pointer_y - origin_y, window_scale);
  if (real_mouse_interrupt)
    real_mouse_interrupt(new_x - old_x, new_y - old_y, dz, dw, buttons);
}

static void follow_mouse(void)
{
  if (!_xwin_mouse_interrupt || _xwin_mouse_interrupt == scaled_mouse_interrupt)
    return;
  real_mouse_interrupt = _xwin_mouse_interrupt;
  pointer_x = origin_x + mouse_x * window_scale;
  pointer_y = origin_y + mouse_y * window_scale;
  _xwin_mouse_interrupt = scaled_mouse_interrupt;
}

// Palette changes reach the display at once; the picture they colour must be there first
// (a screen drawn on a black palette and then faded in, for instance).
static void show_then_set_palette(AL_CONST RGB *p, int from, int to, int retracesync)
{
  show_game_screen();
  if (real_driver && real_driver->set_palette)
    real_driver->set_palette(p, from, to, retracesync);
}

// Allegro's alert and file selector run loops of their own that poll the mouse through this
// hook: the picture they draw reaches the window there.
static int show_then_read_mouse_x(void)
{
  show_game_screen();
  if (close_button_escapes && close_button_escapes())
    simulate_keypress((KEY_ESC << 8) | 27);
  return mouse_x;
}

// Puts Allegro's own screen and driver back, as set_gfx_mode expects to find them.
static void hand_back_screen(void)
{
  if (game_screen && screen == game_screen) {
    screen = display;
    gfx_driver = real_driver;
    destroy_bitmap(game_screen);
  }
  game_screen = nullptr;
  display = nullptr;
  real_driver = nullptr;
  if (shown) {
    destroy_bitmap(shown);
    shown = nullptr;
  }
}

static int take_over_screen(int scale)
{
  display = screen;
  real_driver = gfx_driver;
  window_scale = scale;
  origin_x = (SCREEN_W - 640 * scale) / 2;
  origin_y = (SCREEN_H - 480 * scale) / 2;
  game_screen = create_bitmap_ex(8, 640, 480);
  shown = create_bitmap_ex(8, 640, 480);
  if (!game_screen || !shown) {
    if (game_screen)
      destroy_bitmap(game_screen);
    game_screen = nullptr;
    hand_back_screen();
    return 0;
  }
  clear_bitmap(game_screen);
  clear_bitmap(shown);
  clear_bitmap(display);
  game_driver = *real_driver;
  game_driver.w = 640;
  game_driver.h = 480;
  game_driver.set_palette = show_then_set_palette;
  gfx_driver = &game_driver;
  screen = game_screen;
  redraw_all = 1;
  if (mouse_driver)
    set_mouse_range(0, 0, 639, 479);
  gui_mouse_x = show_then_read_mouse_x;
  return -1;
}

int open_game_screen(int fullscreen, int desktop_w, int desktop_h)
{
  hand_back_screen();
  set_color_depth(8);
  if (fullscreen) {
    if (desktop_w < 640 || desktop_h < 480)
      return 0;
    if (set_gfx_mode(GFX_AUTODETECT_FULLSCREEN, desktop_w, desktop_h, 0, 0) != 0)
      return 0;
    return take_over_screen(full_screen_scale(SCREEN_W, SCREEN_H));
  }
  int scale = choose_scale(scale_setting, desktop_w, desktop_h);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640 * scale, 480 * scale, 0, 0) != 0) {
    // A window too large for the server: the plain size still fits where windows fit at all.
    if (scale == 1 || set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0)
      return 0;
    scale = 1;
  }
  return take_over_screen(scale);
}

void close_game_screen(void)
{
  hand_back_screen();
  set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
}

int game_screen_is_open(void)
{
  return game_screen && screen == game_screen;
}

BITMAP *display_bitmap(void)
{
  return game_screen_is_open() ? display : nullptr;
}

void show_game_screen(void)
{
  if (!game_screen)
    return;
  if (screen != game_screen) {
    // The mode was changed behind this module's back; set_gfx_mode has freed the picture.
    game_screen = nullptr;
    hand_back_screen();
    return;
  }
  follow_mouse();
  int first = 0, last = 479;
  if (!redraw_all) {
    while (first <= 479 && memcmp(game_screen->line[first], shown->line[first], 640) == 0)
      first++;
    if (first > 479)
      return;
    while (memcmp(game_screen->line[last], shown->line[last], 640) == 0)
      last--;
  }
  redraw_all = 0;
  for (int y = first; y <= last; y++)
    memcpy(shown->line[y], game_screen->line[y], 640);
  acquire_bitmap(display);
  scale_picture(shown, display, window_scale, origin_x, origin_y, first, last);
  release_bitmap(display);
}
