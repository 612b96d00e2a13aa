// The game window: every screen draws on a 640x480 picture, and this module alone puts it on
// the real window (or the whole desktop in full screen) at a whole-number scale, each game
// pixel an s-by-s block, centred on black.
//
// While a graphics mode is set, Allegro's `screen` is that 640x480 memory picture, so
// everything that draws "on the screen" (frames, fades, the loading bar, Allegro's alert and
// file selector, the mouse pointer) draws at 640x480 and looks the same at every scale. The
// real screen is 32-bit where the desktop is (the X server then takes the picture as it is,
// with no conversion of its own): this module turns palette indices into colours and
// redraws the whole window when the palette changes. On other desktops the real screen is
// 8-bit and Allegro converts it.
#include "gfx/gfx.h"

#include <cstring>
#include <ctime>
#include <vector>

int window_scale = 1;
int picture_w = 640, picture_h = 480;
int (*close_button_escapes)(void) = nullptr;
int scale_setting = SCALE_AUTOMATIC;

// Allegro's X11 mouse driver hands every pointer motion to _xwin_mouse_interrupt, and its
// window driver sends a rectangle of the screen bitmap's memory to the window with
// _xwin_update_screen (converting it first when the window is 8-bit): both are part of the
// library's exported interface, though not of its public headers. Its X11 state, _xwin,
// comes with its X11 header.
extern "C" {
extern void (*_xwin_mouse_interrupt)(int x, int y, int z, int w, int buttons);
void _xwin_update_screen(int x, int y, int w, int h);
extern int _mouse_x, _mouse_y;
}
#include <xalleg.h>

static BITMAP *game_screen = nullptr;  // the 640x480 picture everybody draws on
static BITMAP *shown = nullptr;        // what the window shows now, at 640x480
static BITMAP *display = nullptr;      // the real screen bitmap of the graphics mode
static BITMAP *scaled = nullptr;       // the picture at window scale, in memory (when the
                                       // display's memory cannot be written directly)
static int direct = 0;                 // the X11 window drivers: draw in the display's memory
static uint32_t colours[256];          // the palette as the 32-bit display's colours
static GFX_DRIVER *real_driver = nullptr;
static GFX_DRIVER game_driver;         // the driver as the game sees it: 640x480
static int origin_x = 0, origin_y = 0; // top-left corner of the picture on the display
static int redraw_all = 0;
static int fitted = 0;                 // the picture is picture_w x picture_h, sharp-bilinear
static std::vector<int> fit_x0, fit_x1, fit_wx, fit_y0, fit_y1, fit_wy;

static void (*real_mouse_interrupt)(int, int, int, int, int) = nullptr;

int choose_scale(int setting, int room_w, int room_h)
{
  int fits = 1;
  while (fits < SCALE_MAX && 640 * (fits + 1) <= room_w && 480 * (fits + 1) <= room_h)
    fits++;
  if (setting >= 1 && setting <= SCALE_MAX)
    return setting;
  return fits;
}

void choose_picture_size(int setting, int room_w, int room_h, int *w, int *h)
{
  if (setting != SCALE_FIT) {
    int s = choose_scale(setting, room_w, room_h);
    if (s >= 2 || setting != SCALE_AUTOMATIC) {
      *w = 640 * s;
      *h = 480 * s;
      return;
    }
  }
  if ((long)room_w * 3 <= (long)room_h * 4) {
    *w = room_w;
    *h = room_w * 3 / 4;
  } else {
    *h = room_h;
    *w = room_h * 4 / 3;
  }
  if (*w < 640 || *h < 480) {
    *w = 640;
    *h = 480;
  }
}

void sharp_bilinear_axis(int n, int m, int *first, int *second, int *weight)
{
  int k = (m + n - 1) / n; // the whole multiple scaled up to
  if (k < 1)
    k = 1;
  long big = (long)n * k;
  for (int i = 0; i < m; i++) {
    // Centre of screen pixel i in the scaled-up picture, in 1/256 of its pixels.
    long p = ((2 * i + 1) * big * 256) / (2L * m) - 128;
    if (p < 0)
      p = 0;
    long a = p / 256, f = p % 256;
    long b = a + 1 < big ? a + 1 : big - 1;
    first[i] = (int)(a / k);
    second[i] = (int)(b / k);
    weight[i] = first[i] == second[i] ? 0 : (int)f;
  }
}

// a and b mixed, w of 256 parts b: the red and blue channels at once, then green.
static inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w)
{
  if (a == b || w == 0)
    return a;
  uint32_t rb = (((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  uint32_t g = (((a & 0xFF00) * (256 - w) + (b & 0xFF00) * w) >> 8) & 0xFF00;
  return rb | g;
}

// Draws the screen pixels from (left, top) to (right, bottom) inclusive of the fitted
// picture on the 32-bit dest, the picture's corner at (x0, y0), from the whole of src.
// Most screen pixels lie inside one game pixel and cost one look-up.
static void fit_picture(BITMAP *src, BITMAP *dest, int x0, int y0, int left, int top, int right,
                        int bottom)
{
  for (int y = top; y <= bottom; y++) {
    const unsigned char *r0 = src->line[fit_y0[y]], *r1 = src->line[fit_y1[y]];
    uint32_t wy = (uint32_t)fit_wy[y];
    uint32_t *out = (uint32_t *)dest->line[y0 + y] + x0 + left;
    for (int x = left; x <= right; x++) {
      uint32_t wx = (uint32_t)fit_wx[x];
      uint32_t a = colours[r0[fit_x0[x]]];
      if (wx)
        a = mix(a, colours[r0[fit_x1[x]]], wx);
      if (wy) {
        uint32_t c = colours[r1[fit_x0[x]]];
        if (wx)
          c = mix(c, colours[r1[fit_x1[x]]], wx);
        a = mix(a, c, wy);
      }
      *out++ = a;
    }
  }
}

int full_screen_scale(int w, int h)
{
  int s = w / 640 < h / 480 ? w / 640 : h / 480;
  return s < 1 ? 1 : s;
}

void scale_picture(BITMAP *src, BITMAP *dest, int scale, int x0, int y0, int left, int top,
                   int right, int bottom, const uint32_t *colours)
{
  int w = right - left + 1;
  int bytes = bitmap_color_depth(dest) == 32 ? 4 : 1;
  size_t row_size = (size_t)(w * scale * bytes);
  for (int y = top; y <= bottom; y++) {
    const unsigned char *in = src->line[y] + left;
    // The first of the scale rows is drawn in place and copied to the others.
    unsigned char *row = dest->line[y0 + y * scale] + (x0 + left * scale) * bytes;
    if (bytes == 4) {
      uint32_t *out = (uint32_t *)row;
      if (scale == 1) {
        for (int x = 0; x < w; x++)
          out[x] = colours[in[x]];
      } else if (scale == 2) {
        for (int x = 0; x < w; x++) {
          uint32_t c = colours[in[x]];
          out[2 * x] = c;
          out[2 * x + 1] = c;
        }
      } else {
        for (int x = 0; x < w; x++)
          for (int k = 0; k < scale; k++)
            *out++ = colours[in[x]];
      }
    } else if (scale == 1) {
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
    for (int r = 1; r < scale; r++)
      memcpy(dest->line[y0 + y * scale + r] + (x0 + left * scale) * bytes, row, row_size);
  }
}

static int floor_div(int a, int b)
{
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Allegro reports a motion in one of two ways. Normally as the pointer's position in the
// window less the current mouse position (_mouse_x and _mouse_y, the library's copy of
// mouse_x and mouse_y); for a moment after a program places the mouse ("warped" mode) as a
// plain motion in window pixels. mouse_x and mouse_y count game pixels: the motion is
// handed on as the step to the game pixel under the pointer, so the pointer that Allegro's
// file selector and alerts draw stays under the real one at every scale and in full screen.
// Buttons, the wheel and leaving the window come with no motion at all (0, 0).
static int warped_rest_x = 0, warped_rest_y = 0;  // window pixels not yet a whole game pixel

static void scaled_mouse_interrupt(int dx, int dy, int dz, int dw, int buttons)
{
  int step_x = 0, step_y = 0;
  if (dx == 0 && dy == 0) {
    // no motion
  } else if (_xwin.mouse_warped) {
    warped_rest_x += dx;
    warped_rest_y += dy;
    step_x = floor_div(warped_rest_x * 640, picture_w);
    step_y = floor_div(warped_rest_y * 480, picture_h);
    warped_rest_x -= step_x * picture_w / 640;
    warped_rest_y -= step_y * picture_h / 480;
  } else {
    step_x = floor_div((_mouse_x + dx - origin_x) * 640, picture_w) - _mouse_x;
    step_y = floor_div((_mouse_y + dy - origin_y) * 480, picture_h) - _mouse_y;
  }
  if (real_mouse_interrupt)
    real_mouse_interrupt(step_x, step_y, dz, dw, buttons);
}

static void follow_mouse(void)
{
  if (!_xwin_mouse_interrupt || _xwin_mouse_interrupt == scaled_mouse_interrupt)
    return;
  real_mouse_interrupt = _xwin_mouse_interrupt;
  _xwin_mouse_interrupt = scaled_mouse_interrupt;
}

// A palette entry (6-bit components) as the 32-bit display's colour.
static uint32_t display_colour(const RGB &c)
{
  return (uint32_t)makecol32(_rgb_scale_6[c.r & 63], _rgb_scale_6[c.g & 63], _rgb_scale_6[c.b & 63]);
}

// Palette changes reach the display at once; the picture they colour must be there first
// (a screen drawn on a black palette and then faded in, for instance).
static void show_then_set_palette(AL_CONST RGB *p, int from, int to, int retracesync)
{
  if (display && bitmap_color_depth(display) == 32) {
    // Menus set the same palette every frame: only a change redraws the window.
    for (int i = from; i <= to; i++) {
      uint32_t c = display_colour(p[i]);
      if (c != colours[i])
        redraw_all = 1;
      colours[i] = c;
    }
    show_game_screen();
    return;
  }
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
  if (scaled) {
    destroy_bitmap(scaled);
    scaled = nullptr;
  }
  window_scale = 1;
  picture_w = 640;
  picture_h = 480;
  fitted = 0;
}

// Takes over the graphics mode just set, to show the picture at w x h in its middle: a whole
// multiple of 640x480 with nearest pixels, any other size sharp-bilinear, which needs a
// 32-bit display (an 8-bit one shows the largest whole multiple that fits instead).
static int take_over_screen(int w, int h)
{
  display = screen;
  real_driver = gfx_driver;
  int depth = bitmap_color_depth(display);
  int scale = w / 640 < h / 480 ? w / 640 : h / 480;
  if (scale < 1)
    scale = 1;
  fitted = (w != 640 * scale || h != 480 * scale) && depth == 32;
  if (!fitted) {
    w = 640 * scale;
    h = 480 * scale;
  }
  window_scale = scale;
  picture_w = w;
  picture_h = h;
  origin_x = (SCREEN_W - w) / 2;
  origin_y = (SCREEN_H - h) / 2;
  if (fitted) {
    fit_x0.resize((size_t)w), fit_x1.resize((size_t)w), fit_wx.resize((size_t)w);
    fit_y0.resize((size_t)h), fit_y1.resize((size_t)h), fit_wy.resize((size_t)h);
    sharp_bilinear_axis(640, w, fit_x0.data(), fit_x1.data(), fit_wx.data());
    sharp_bilinear_axis(480, h, fit_y0.data(), fit_y1.data(), fit_wy.data());
  }
  game_screen = create_bitmap_ex(8, 640, 480);
  shown = create_bitmap_ex(8, 640, 480);
  direct = real_driver->id == GFX_XWINDOWS || real_driver->id == GFX_XWINDOWS_FULLSCREEN;
  int need_scaled = !direct && (scale > 1 || depth == 32);
  if (need_scaled)
    scaled = create_bitmap_ex(depth, w, h);
  if (!game_screen || !shown || (need_scaled && !scaled)) {
    if (game_screen)
      destroy_bitmap(game_screen);
    game_screen = nullptr;
    hand_back_screen();
    return 0;
  }
  clear_bitmap(game_screen);
  clear_bitmap(shown);
  clear_bitmap(display);
  for (int i = 0; i < 256; i++)
    colours[i] = display_colour(_current_palette[i]);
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

// Sets a graphics mode at the desktop's depth where that is 32 bits (so the X server takes
// the picture as it is), else at 8 bits; everything the game creates afterwards is 8-bit.
static int set_mode(int card, int w, int h)
{
  int ok = FALSE;
  if (desktop_color_depth() == 32) {
    set_color_depth(32);
    ok = set_gfx_mode(card, w, h, 0, 0) == 0;
  }
  if (!ok) {
    set_color_depth(8);
    ok = set_gfx_mode(card, w, h, 0, 0) == 0;
  }
  set_color_depth(8);
  return ok;
}

int open_game_screen(int fullscreen, int desktop_w, int desktop_h)
{
  hand_back_screen();
  set_color_depth(8);
  if (fullscreen) {
    if (desktop_w < 640 || desktop_h < 480)
      return 0;
    if (!set_mode(GFX_AUTODETECT_FULLSCREEN, desktop_w, desktop_h))
      return 0;
    int w, h;
    if (scale_setting == SCALE_FIT || (scale_setting == SCALE_AUTOMATIC &&
                                       full_screen_scale(SCREEN_W, SCREEN_H) < 2))
      choose_picture_size(SCALE_FIT, SCREEN_W, SCREEN_H, &w, &h);
    else {
      w = 640 * full_screen_scale(SCREEN_W, SCREEN_H);
      h = 480 * full_screen_scale(SCREEN_W, SCREEN_H);
    }
    return take_over_screen(w, h);
  }
  int w, h;
  choose_picture_size(scale_setting, desktop_w, desktop_h, &w, &h);
  if (!set_mode(GFX_AUTODETECT_WINDOWED, w, h)) {
    // A window too large for the server: the plain size still fits where windows fit at all.
    if ((w == 640 && h == 480) || !set_mode(GFX_AUTODETECT_WINDOWED, 640, 480))
      return 0;
    w = 640;
    h = 480;
  }
  return take_over_screen(w, h);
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

// A part of the 640x480 picture, edges inclusive.
struct SHOWN_RECT {
  int left, top, right, bottom;
};
enum { MAX_SHOWN_RECTS = 16 };
// Rows without a change that a rectangle may run on through, and the pixels of unchanged
// picture it may take in to grow rather than start a new rectangle: a few larger requests
// cost the X server less than many tiny ones.
enum { SHOWN_GAP_ROWS = 8, SHOWN_WASTE_PIXELS = 4096 };

// The first and the last column from lo to hi in which two rows differ (they do there),
// compared eight pixels at a time.
static int first_difference(const unsigned char *a, const unsigned char *b, int lo, int hi)
{
  int x = lo;
  for (uint64_t u, v; x + 7 <= hi; x += 8) {
    memcpy(&u, a + x, 8);
    memcpy(&v, b + x, 8);
    if (u != v)
      break;
  }
  while (a[x] == b[x])
    x++;
  return x;
}

static int last_difference(const unsigned char *a, const unsigned char *b, int lo, int hi)
{
  int x = hi;
  for (uint64_t u, v; x - 7 >= lo; x -= 8) {
    memcpy(&u, a + x - 7, 8);
    memcpy(&v, b + x - 7, 8);
    if (u != v)
      break;
  }
  while (a[x] == b[x])
    x--;
  return x;
}

// The columns of each row that changed (first > last for a row that did not), as
// changed_rects found them: inside a rectangle only these are drawn again, the rest of the
// window already shows the same pixels.
static int row_first[480], row_last[480];
// The columns of each row to look at for changes (none where lo > hi).
static int look_lo[480], look_hi[480];

// What changed between game_screen and shown inside the columns to look at, as rectangles
// that share no row, top to bottom. The menus and the title move a few small things (the
// mascot, the highscore window, the greeting ticker) that lie far apart: each gets its own
// rectangle instead of one box around them all. Returns how many.
static int changed_rects(SHOWN_RECT *rects)
{
  int count = 0;
  int open = 0, gap = 0;
  SHOWN_RECT r = { 0, 0, 0, 0 };
  for (int y = 0; y < 480; y++) {
    const unsigned char *a = game_screen->line[y], *b = shown->line[y];
    int lo = look_lo[y], hi = look_hi[y];
    row_first[y] = 1;
    row_last[y] = 0;
    if (lo > hi || memcmp(a + lo, b + lo, (size_t)(hi - lo + 1)) == 0) {
      // The last free rectangle runs on to the end of the picture.
      if (open && ++gap > SHOWN_GAP_ROWS && count < MAX_SHOWN_RECTS - 1) {
        rects[count++] = r;
        open = 0;
      }
      continue;
    }
    int left = first_difference(a, b, lo, hi), right = last_difference(a, b, lo, hi);
    row_first[y] = left;
    row_last[y] = right;
    if (open) {
      int l = left < r.left ? left : r.left;
      int rr = right > r.right ? right : r.right;
      // Unchanged pixels the grown rectangle would send besides what it sends now.
      long grown = (long)(rr - l + 1) * (y - r.top + 1);
      long now = (long)(r.right - r.left + 1) * (r.bottom - r.top + 1);
      long waste = grown - now - (right - left + 1);
      if (waste <= SHOWN_WASTE_PIXELS || count == MAX_SHOWN_RECTS - 1) {
        r.left = l;
        r.right = rr;
        r.bottom = y;
        gap = 0;
        continue;
      }
      rects[count++] = r;
    }
    r = { left, y, right, y };
    open = 1;
    gap = 0;
  }
  if (open)
    rects[count++] = r;
  return count;
}

// Puts one rectangle of shown on the display at the window's scale.
static void show_rect(const SHOWN_RECT &r)
{
  int left = r.left, first = r.top, right = r.right, last = r.bottom;
  int s = window_scale;
  int x = origin_x + left * s, y = origin_y + first * s;
  int w = (right - left + 1) * s, h = (last - first + 1) * s;
  window_pixels_sent += (long)(right - left + 1) * (last - first + 1);
  if (fitted) {
    // The screen pixels that the changed game pixels reach, one more each side for the
    // blend with their neighbours.
    int sx0 = left * picture_w / 640 - 1, sx1 = (right + 1) * picture_w / 640 + 1;
    int sy0 = first * picture_h / 480 - 1, sy1 = (last + 1) * picture_h / 480 + 1;
    sx0 = sx0 < 0 ? 0 : sx0;
    sy0 = sy0 < 0 ? 0 : sy0;
    sx1 = sx1 > picture_w - 1 ? picture_w - 1 : sx1;
    sy1 = sy1 > picture_h - 1 ? picture_h - 1 : sy1;
    BITMAP *target = direct ? display : scaled;
    int tx = direct ? origin_x : 0, ty = direct ? origin_y : 0;
    fit_picture(shown, target, tx, ty, sx0, sy0, sx1, sy1);
    if (direct)
      _xwin_update_screen(origin_x + sx0, origin_y + sy0, sx1 - sx0 + 1, sy1 - sy0 + 1);
    else
      blit(scaled, display, sx0, sy0, origin_x + sx0, origin_y + sy0, sx1 - sx0 + 1,
           sy1 - sy0 + 1);
    return;
  }
  if (direct) {
    // The window driver's screen bitmap is plain memory: draw there and send the rectangle
    // once (writing rows through Allegro would send each row as a request of its own).
    for (int row = first; row <= last; row++)
      if (row_first[row] <= row_last[row])
        scale_picture(shown, display, s, origin_x, origin_y, row_first[row], row, row_last[row],
                      row, colours);
    _xwin_update_screen(x, y, w, h);
  } else if (scaled) {
    for (int row = first; row <= last; row++)
      if (row_first[row] <= row_last[row])
        scale_picture(shown, scaled, s, 0, 0, row_first[row], row, row_last[row], row, colours);
    blit(scaled, display, left * s, first * s, x, y, w, h);
  } else {
    blit(shown, display, left, first, x, y, w, h);
  }
}

long window_pixels_sent = 0;

// Shows what changed inside the columns to look at (look_lo, look_hi), or everything when
// the whole window is to be drawn again.
static void show_changes(void)
{
  frame_shown = 0;
  if (!game_screen)
    return;
  if (screen != game_screen) {
    // The mode was changed behind this module's back; set_gfx_mode has freed the picture.
    game_screen = nullptr;
    hand_back_screen();
    return;
  }
  follow_mouse();
  SHOWN_RECT rects[MAX_SHOWN_RECTS];
  int count = 0;
  if (redraw_all) {
    rects[count++] = { 0, 0, 639, 479 };
    for (int y = 0; y < 480; y++) {
      row_first[y] = 0;
      row_last[y] = 639;
    }
  } else {
    count = changed_rects(rects);
  }
  redraw_all = 0;
  for (int i = 0; i < count; i++) {
    for (int y = rects[i].top; y <= rects[i].bottom; y++)
      if (row_first[y] <= row_last[y])
        memcpy(shown->line[y] + row_first[y], game_screen->line[y] + row_first[y],
               (size_t)(row_last[y] - row_first[y] + 1));
    show_rect(rects[i]);
  }
}

void show_game_screen(void)
{
  for (int y = 0; y < 480; y++) {
    look_lo[y] = 0;
    look_hi[y] = 639;
  }
  show_changes();
}

void show_game_screen_within(const FRAME_RECT *areas, int count)
{
  // Rows of one rectangle only are the common case; rows that several share are looked at
  // from the leftmost of them to the rightmost.
  for (int y = 0; y < 480; y++) {
    look_lo[y] = 640;
    look_hi[y] = -1;
  }
  for (int i = 0; i < count; i++) {
    const FRAME_RECT &a = areas[i];
    int l = a.left < 0 ? 0 : a.left, r = a.right > 639 ? 639 : a.right;
    int t = a.top < 0 ? 0 : a.top, b = a.bottom > 479 ? 479 : a.bottom;
    for (int y = t; y <= b; y++) {
      look_lo[y] = l < look_lo[y] ? l : look_lo[y];
      look_hi[y] = r > look_hi[y] ? r : look_hi[y];
    }
  }
  show_changes();
}

int window_shows(BITMAP *picture)
{
  if (!game_screen || screen != game_screen || !display || fitted)
    return 0;
  int depth = bitmap_color_depth(display), bytes = depth == 32 ? 4 : 1;
  int s = window_scale;
  BITMAP *whole = create_bitmap_ex(depth, 640 * s, 480 * s);
  if (!whole)
    return 0;
  scale_picture(picture, whole, s, 0, 0, 0, 0, 639, 479, colours);
  BITMAP *held = direct || !scaled ? display : scaled;
  int hx = held == display ? origin_x : 0, hy = held == display ? origin_y : 0;
  int same = 1;
  if (held == display && !direct && !scaled) {
    // An 8-bit window at 1x: Allegro's own screen, read back pixel by pixel.
    for (int y = 0; y < 480 && same; y++)
      for (int x = 0; x < 640 && same; x++)
        same = getpixel(display, hx + x, hy + y) == whole->line[y][x];
  } else {
    for (int y = 0; y < 480 * s && same; y++)
      same = memcmp(held->line[hy + y] + hx * bytes, whole->line[y], (size_t)(640 * s * bytes)) == 0;
  }
  destroy_bitmap(whole);
  return same;
}
