// Drawing a menu: each item's text, the cursor, and the pictures of the start-floor and
// character items. The character item also makes its palette the screen's.
#include "ui/ui.h"
#include "base/base.h"
#include "content/content.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int slider_value(const MENU_SLIDER *s)
{
  return s->value;
}

int choice_index(const MENU_CHOICE *c)
{
  return c->index;
}

// Appends the slider's bar: "}" for every full cell, "{" for every empty one. A value
// outside the slider's range shows as a full or an empty bar.
static void append_slider_cells(const MENU_SLIDER *s, char *out, int size)
{
  if (s->step <= 0 || s->max <= s->min)
    return;
  int cells = (s->max - s->min) / s->step;
  int full = s->value <= s->min ? 0 : (s->value - s->min) / s->step;
  if (full > cells)
    full = cells;
  int len = (int)strlen(out);
  for (int i = 0; i < cells && len < size - 1; i++)
    out[len++] = i < full ? '}' : '{';
  out[len] = 0;
}

void format_menu_item(const MENU_ITEM *item, char *out)
{
  const int size = MENU_TEXT_SIZE;
  const char *label = item->label;
  unsigned int f = item->flags;
  if (f & MI_SLIDER) {
    snprintf(out, size, "%.127s:", label);
    append_slider_cells((const MENU_SLIDER *)item->value, out, size);
  } else if (f & MI_CHOICE) {
    const MENU_CHOICE *c = (const MENU_CHOICE *)item->value;
    int count = c->count < 3 ? c->count : 3;
    const char *name = c->index >= 0 && c->index < count && c->names[c->index] ? c->names[c->index] : "";
    snprintf(out, size, "%.127s: %.64s", label, name);
  } else if (f & MI_TOGGLE) {
    snprintf(out, size, "%.127s: %s", label, *(const int *)item->value ? "YES" : "NO");
  } else if (f & MI_ACTION) {
    const MENU_ACTION *a = (const MENU_ACTION *)item->value;
    snprintf(out, size, "%.127s: %s", label, a->state && *a->state ? "YES" : "NO");
  } else if (f & MI_KEY) {
    char name[16];
    key_name(*(const int *)item->value, name);
    snprintf(out, size, "%.127s: (%s)", label, name);
  } else if (f & (MI_PICTURES | MI_CHARACTER)) {
    snprintf(out, size, "%.127s:", label);
  } else {
    snprintf(out, size, "%.127s", label);
  }
}

// Colours of the menu palette that every character's palette keeps: outline and letters.
enum { MENU_INK = 1, MENU_LETTERS = 15 };
// The highest start floor there is; below it, the floors above the limit are locked.
static const int START_FLOOR_LAST = 9;
// How far right of the menu's x the character's name may reach: the start floor's right
// end, just left of the title screen's highscore frame.
static const int CHARACTER_NAME_RIGHT = 329;

static int datafile_count(const DATAFILE *data)
{
  int n = 0;
  while (data[n].type != DAT_END)
    n++;
  return n;
}

// The menu's data file item, when the file has it and it is of that type.
static void *menu_item(const MENU *menu, int item, int type)
{
  if (!menu->data || item < 0 || item >= datafile_count(menu->data) || menu->data[item].type != type)
    return nullptr;
  return menu->data[item].dat;
}

// Light text with a dark outline, centred on cx, as the play screen letters its floor signs:
// it stays readable on the tower, the sky and the signs alike. The letters sit one pixel
// right of cx, inside their outline.
static void outlined_text(BITMAP *bmp, FONT *f, const char *text, int cx, int y)
{
  textout_centre_ex(bmp, f, text, cx + 1, y + 1, MENU_INK, -1);
  textout_centre_ex(bmp, f, text, cx + 2, y, MENU_INK, -1);
  textout_centre_ex(bmp, f, text, cx, y, MENU_INK, -1);
  textout_centre_ex(bmp, f, text, cx + 1, y - 1, MENU_INK, -1);
  textout_centre_ex(bmp, f, text, cx + 1, y, MENU_LETTERS, -1);
}

// A padlock, 12 x 16 pixels from (x, y): a steel shackle over a gold body with a keyhole.
static void draw_padlock(BITMAP *bmp, int x, int y)
{
  static const int steel = 45, gold = 75, gold_light = 78;
  hline(bmp, x + 3, y, x + 8, MENU_INK);
  vline(bmp, x + 2, y + 1, y + 7, MENU_INK);
  vline(bmp, x + 9, y + 1, y + 7, MENU_INK);
  hline(bmp, x + 3, y + 1, x + 8, steel);
  vline(bmp, x + 3, y + 2, y + 7, steel);
  vline(bmp, x + 8, y + 2, y + 7, steel);
  hline(bmp, x + 4, y + 2, x + 7, MENU_INK);
  vline(bmp, x + 4, y + 3, y + 7, MENU_INK);
  vline(bmp, x + 7, y + 3, y + 7, MENU_INK);
  rectfill(bmp, x, y + 7, x + 11, y + 15, MENU_INK);
  rectfill(bmp, x + 1, y + 8, x + 10, y + 14, gold);
  hline(bmp, x + 1, y + 8, x + 10, gold_light);
  rectfill(bmp, x + 5, y + 10, x + 6, y + 12, MENU_INK);
}

// The start floor's three tiles, with a sign beneath them in that floor's style that shows
// the floor's number, and a padlock on the right end while the floors above it are locked.
static void draw_item_pictures(BITMAP *bmp, const MENU *menu, const MENU_RANGE *range, int x, int top)
{
  if (!menu->data || menu->picture_index < 0 ||
      menu->picture_index + 2 >= datafile_count(menu->data))
    return;
  static const int offsets[3] = { 275, 296, 312 };
  for (int i = 0; i < 3; i++) {
    const DATAFILE *d = &menu->data[menu->picture_index + i];
    if (d->type == DAT_BITMAP)
      draw_sprite(bmp, (BITMAP *)d->dat, x + offsets[i], top);
  }
  if (!range)
    return;
  int value = range->value < 0 ? 0 : range->value > 9 ? 9 : range->value;
  BITMAP *sign = (BITMAP *)menu_item(menu, ITEM_SIGNS + value, DAT_BITMAP);
  FONT *f = (FONT *)menu_item(menu, ITEM_FONT_SMALL, DAT_FONT);
  // The tiles' slab runs from x + 278 to x + 329, rows top + 6 to top + 15.
  int centre = x + 304;
  if (sign && f) {
    // Hung as the play screen hangs a sign: 10 rows under the floor's surface.
    int sx = centre - sign->w / 2, sy = top + 16;
    draw_sprite(bmp, sign, sx, sy);
    char number[16];
    snprintf(number, sizeof number, "%d", value);
    outlined_text(bmp, f, number, sx + sign->w / 2, sy + 6);
  }
  if (range->value >= range->max && range->max < START_FLOOR_LAST)
    draw_padlock(bmp, x + 315, top - 4);
}

// The chosen character's name, over the head of its picture, from the character list the
// menu's record indexes: a character anyone adds is named by its own folder.
static void draw_character_name(BITMAP *bmp, const MENU *menu, const MENU_CHARACTER *c, int x,
                                int picture_top)
{
  int cx = x + 290 + c->picture->w / 2;
  FONT *f = (FONT *)menu_item(menu, ITEM_FONT_SMALL, DAT_FONT);
  if (!f || !character_list || c->index < 0 || c->index >= character_count)
    return;
  // The fonts hold ASCII only, and a folder's name is whatever bytes the disk gave: anything
  // else shows as '?' (and no broken UTF-8 sequence leads the text routines past its end).
  char name[sizeof character_list[0].name];
  memset(name, 0, sizeof name);
  const char *from = character_list[c->index].name;
  for (size_t i = 0; i + 1 < sizeof name && from[i]; i++)
    name[i] = from[i] >= 32 && from[i] <= 126 ? from[i] : '?';
  name[0] = (char)toupper((unsigned char)name[0]);
  // Keep it clear of the highscore frame on the right: a long name loses its tail.
  int room = 2 * (x + CHARACTER_NAME_RIGHT - cx);
  for (int len = (int)strlen(name); len > 1 && text_length(f, name) + 2 > room; len--) {
    name[len - 2] = '.';
    name[len - 1] = 0;
  }
  // Just over the head: the first row of the picture that shows anything.
  int head = 0;
  BITMAP *p = c->picture;
  while (head < p->h - 1) {
    int x0 = 0;
    while (x0 < p->w && getpixel(p, x0, head) == bitmap_mask_color(p))
      x0++;
    if (x0 < p->w)
      break;
    head++;
  }
  outlined_text(bmp, f, name, cx - 1, picture_top + head - text_height(f) - 1);
}

// Makes pal the screen palette and menu_palette, without waiting for the retrace and only
// when the screen does not show it already: a palette change redraws the whole window.
static void apply_character_palette(const RGB *pal)
{
  PALETTE current;
  get_palette(current);
  int same = 1;
  for (int i = 0; i < PAL_SIZE && same; i++)
    same = current[i].r == pal[i].r && current[i].g == pal[i].g && current[i].b == pal[i].b;
  if (!same)
    set_palette_range(pal, 0, PAL_SIZE - 1, FALSE);
  memcpy(menu_palette, pal, sizeof(PALETTE));
}

void draw_menu(BITMAP *bmp, MENU_ITEM *items, MENU *menu, int x, int y)
{
  int step = menu->line_height - 12;
  char text[MENU_TEXT_SIZE];
  for (int k = 0;; k++) {
    const MENU_ITEM *item = &items[k];
    int ty = y + k * step;
    if (item->flags & MI_KEY) {
      char name[16];
      key_name(*(const int *)item->value, name);
      textprintf_ex(bmp, menu->font, x, ty, -1, -1, "%.127s:", item->label);
      textprintf_ex(bmp, menu->font, x + 140, ty, -1, -1, "(%s)", name);
    } else {
      format_menu_item(item, text);
      textout_ex(bmp, menu->font, text, x, ty, -1, -1);
    }
    if ((item->flags & MI_SELECTED) && menu->cursor)
      draw_sprite(bmp, menu->cursor, x - menu->cursor->w, ty - 8);
    if (item->flags & MI_PICTURES)
      draw_item_pictures(bmp, menu, (const MENU_RANGE *)item->value, x, ty + 10);
    if (item->flags & MI_CHARACTER) {
      MENU_CHARACTER *c = (MENU_CHARACTER *)item->value;
      // The palette is filled together with the picture; without one it holds nothing.
      if (c->picture) {
        int top = y + (k + 1) * step + 10 - c->picture->h;
        draw_sprite(bmp, c->picture, x + 290, top);
        draw_character_name(bmp, menu, c, x, top);
        apply_character_palette(c->palette);
      }
    }
    if (item->flags & MI_LAST)
      break;
  }
}
