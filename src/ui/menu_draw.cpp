// Drawing a menu: each item's text, the cursor, and the pictures of the start-floor and
// character items. The character item also makes its palette the screen's.
#include "ui/ui.h"
#include "base/base.h"
#include "content/content.h"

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

static int datafile_count(const DATAFILE *data)
{
  int n = 0;
  while (data[n].type != DAT_END)
    n++;
  return n;
}

static void draw_item_pictures(BITMAP *bmp, const MENU *menu, int x, int top)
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
      draw_item_pictures(bmp, menu, x, ty + 10);
    if (item->flags & MI_CHARACTER) {
      MENU_CHARACTER *c = (MENU_CHARACTER *)item->value;
      // The palette is filled together with the picture; without one it holds nothing.
      if (c->picture) {
        draw_sprite(bmp, c->picture, x + 290, y + (k + 1) * step + 10 - c->picture->h);
        apply_character_palette(c->palette);
      }
    }
    if (item->flags & MI_LAST)
      break;
  }
}
