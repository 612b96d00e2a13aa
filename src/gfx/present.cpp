// Frame presentation: the copy of back_buffer to the screen in the current view mode, the
// palette cycling of the play screen and its undoing, and the after-game backdrop.
#include "gfx/gfx.h"

#include "base/base.h"
#include "game/game.h"

#include <stdint.h>
#include <string.h>

int view_mode = VIEW_PLAIN;
GAME *shown_game = nullptr;
PALETTE saved_game_palette;

static int zoom_origin(double v, int low, int high, int half)
{
  if (v < low)
    return 0;
  if (v >= high)
    return high - half;
  return (int)(v - half);
}

void copy_by_view_mode(BITMAP *source, BITMAP *dest, int mode, double x, double y, int floor,
                       int t)
{
  switch (mode) {
  case VIEW_MIRROR:
    draw_sprite_h_flip(dest, source, 0, 0);
    break;
  case VIEW_UPSIDE_DOWN:
    draw_sprite_v_flip(dest, source, 0, 0);
    break;
  case VIEW_WAVE:
    for (int row = 0; row < 480; row++) {
      // floor * sine in 16.16, halved, then rounded to whole pixels. Done in 64 bits so a
      // floor past 32767 cannot overflow.
      int64_t shift = (int64_t)floor * fixsin(itofix(5 * t + row)) / 2;
      int dx = (int)((shift + 0x8000) >> 16);
      blit(source, dest, 0, row, dx, row, 640, 1);
    }
    break;
  case VIEW_ROLL: {
    int o = floor % 480;
    hline(source, 0, 0, 639, 0);
    hline(source, 0, 479, 639, 0);
    blit(source, dest, 0, 0, 0, o, 640, 480);
    blit(source, dest, 0, 0, 0, o - 480, 640, 480);
    break;
  }
  case VIEW_ZOOM_2:
    stretch_blit(source, dest, zoom_origin(x, 160, 480, 160), zoom_origin(y, 160, 400, 160),
                 320, 240, 0, 0, 640, 480);
    break;
  case VIEW_ZOOM_4:
    stretch_blit(source, dest, zoom_origin(x, 80, 600, 80), zoom_origin(y, 80, 440, 80), 160,
                 120, 0, 0, 640, 480);
    break;
  default:
    copy_changed_rows(source, dest);
    break;
  }
}

void copy_changed_rows(BITMAP *source, BITMAP *dest)
{
  if (source->w != dest->w || source->h != dest->h || bitmap_color_depth(source) != 8 ||
      bitmap_color_depth(dest) != 8 || !is_memory_bitmap(source) || !is_memory_bitmap(dest)) {
    blit(source, dest, 0, 0, 0, 0, source->w, source->h);
    return;
  }
  // Reading a row costs less than writing it over with the same pixels: from one frame to
  // the next most rows of a menu or a browser stay as they were.
  for (int y = 0; y < source->h; y++)
    if (memcmp(source->line[y], dest->line[y], (size_t)source->w) != 0)
      memcpy(dest->line[y], source->line[y], (size_t)source->w);
}

FRAME_CHANGES frame_changes;
int whole_frames_only = 0;
int frame_shown = 0;

void allow_frame_changes(int allowed)
{
  frame_changes.allowed = allowed && !whole_frames_only;
  frame_changes.active = 0;
  frame_shown = 0;
  frame_changes.count = 0;
}

int report_frame_changes(void)
{
  frame_changes.active = frame_changes.allowed;
  frame_changes.count = 0;
  return frame_changes.active;
}

void frame_changed(int left, int top, int right, int bottom)
{
  left = left < 0 ? 0 : left;
  top = top < 0 ? 0 : top;
  right = right > 639 ? 639 : right;
  bottom = bottom > 479 ? 479 : bottom;
  if (left > right || top > bottom)
    return;
  if (frame_changes.count == FRAME_RECTS_MAX) {
    FRAME_RECT &r = frame_changes.rects[FRAME_RECTS_MAX - 1];
    r.left = left < r.left ? left : r.left;
    r.top = top < r.top ? top : r.top;
    r.right = right > r.right ? right : r.right;
    r.bottom = bottom > r.bottom ? bottom : r.bottom;
    return;
  }
  frame_changes.rects[frame_changes.count++] = { left, top, right, bottom };
}

void present_frame(BITMAP *source)
{
  // The view mode the screen was last presented in: only after a plain copy does it hold
  // the last frame as it was drawn.
  static int presented_mode = -1;
  int reported = frame_changes.active;
  frame_changes.allowed = frame_changes.active = 0;
  frame_shown = 0;
  if (fun_mode) {
    static const int keys[7] = {KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8};
    for (int m = 0; m < 7; m++)
      if (key[keys[m]])
        view_mode = m;
  }
  if (!screen)
    return;
  if (reported && view_mode == VIEW_PLAIN && presented_mode == VIEW_PLAIN &&
      is_memory_bitmap(screen) && bitmap_color_depth(screen) == 8 && screen->w == 640 &&
      screen->h == 480) {
    for (int i = 0; i < frame_changes.count; i++) {
      const FRAME_RECT &r = frame_changes.rects[i];
      blit(source, screen, r.left, r.top, r.left, r.top, r.right - r.left + 1,
           r.bottom - r.top + 1);
    }
    show_game_screen_within(frame_changes.rects, frame_changes.count);
    frame_shown = 1;
    return;
  }
  presented_mode = view_mode;
  const PLAYER *p = shown_game ? &shown_game->player : nullptr;
  acquire_screen();
  copy_by_view_mode(source, screen, view_mode, p ? p->x : 0.0, p ? p->y : 0.0, p ? p->floor : 0,
                    ticks_this_second);
  release_screen();
  show_game_screen();
}

// Allegro's own flag that its timer runs; the library exports it though its public headers
// do not declare it.
extern "C" int _timer_installed;

void fade_between(const RGB *source, const RGB *dest, int speed)
{
  if (!_timer_installed || speed < 1 || speed > 64) {
    fade_from_range(source, dest, speed < 1 ? 1 : speed > 64 ? 64 : speed, 0, PAL_SIZE - 1);
    return;
  }
  // Allegro's fade step for step: step c of 64 comes when the retrace count (70 a second)
  // has moved on by 2c / speed, and each is set the moment it comes. Allegro spins on the
  // count between steps; this sleeps a millisecond at a time.
  PALETTE temp;
  memcpy(temp, source, sizeof(PALETTE));
  int start = retrace_count, last = -1, c;
  while ((c = (retrace_count - start) * speed / 2) < 64) {
    if (c == last) {
      rest(1);
      continue;
    }
    fade_interpolate(source, dest, temp, c, 0, PAL_SIZE - 1);
    set_palette_range(temp, 0, PAL_SIZE - 1, TRUE);
    last = c;
  }
  set_palette_range(dest, 0, PAL_SIZE - 1, TRUE);
}

void fade_palette_in(const RGB *p, int speed)
{
  fade_between(black_palette, p, speed);
}

void fade_palette_out(int speed)
{
  PALETTE now;
  get_palette(now);
  fade_between(now, black_palette, speed);
}

void cycle_palette_copy(RGB *pal, int first, int last)
{
  if (game_options.eye_candy != EYE_CANDY_LOTS || first >= last)
    return;
  RGB top = pal[last];
  for (int i = last; i > first; i--)
    pal[i] = pal[i - 1];
  pal[first] = top;
}

void cycle_palette_range(int first, int last)
{
  if (game_options.eye_candy != EYE_CANDY_LOTS || first >= last)
    return;
  PALETTE pal;
  get_palette_range(pal, first, last);
  cycle_palette_copy(pal, first, last);
  set_palette_range(pal, first, last, FALSE);
}

void restore_cycled_colours(void)
{
  set_palette_range(saved_game_palette, 224, 239, FALSE);
}

void darken_with_mesh(BITMAP *bmp)
{
  // The rows loop runs as far as the columns do; rows past the bottom are clipped away.
  for (int i = 0; i <= 638; i += 2) {
    vline(bmp, i, 0, 480, 0);
    hline(bmp, 0, i, 640, 0);
  }
}

void draw_after_game_backdrop(void)
{
  darken_with_mesh(back_buffer);
  stretch_sprite(back_buffer, data_bitmap(ITEM_DIALOG), 120, 140, 380, 170);
}
