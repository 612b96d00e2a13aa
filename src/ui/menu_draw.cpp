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
// How far right of the menu's x the character's name may reach: just left of the title
// screen's highscore frame.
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

// The start floor's three tiles from px, with a sign beneath them in that floor's style
// that shows the floor's number.
static const int TILE_OFFSETS[3] = { 0, 21, 37 };
static void draw_item_pictures(BITMAP *bmp, const MENU *menu, const MENU_RANGE *range, int px, int top)
{
  if (!menu->data || menu->picture_index < 0 ||
      menu->picture_index + 2 >= datafile_count(menu->data))
    return;
  for (int i = 0; i < 3; i++) {
    const DATAFILE *d = &menu->data[menu->picture_index + i];
    if (d->type == DAT_BITMAP)
      draw_sprite(bmp, (BITMAP *)d->dat, px + TILE_OFFSETS[i], top);
  }
  if (!range)
    return;
  int value = range->value < 0 ? 0 : range->value > 9 ? 9 : range->value;
  BITMAP *sign = (BITMAP *)menu_item(menu, ITEM_SIGNS + value, DAT_BITMAP);
  FONT *f = (FONT *)menu_item(menu, ITEM_FONT_SMALL, DAT_FONT);
  // The tiles' slab runs from px + 3 to px + 54, rows top + 6 to top + 15.
  int centre = px + 29;
  if (sign && f) {
    // Hung as the play screen hangs a sign: 10 rows under the floor's surface.
    int sx = centre - sign->w / 2, sy = top + 16;
    draw_sprite(bmp, sign, sx, sy);
    char number[16];
    snprintf(number, sizeof number, "%d", value);
    outlined_text(bmp, f, number, sx + sign->w / 2, sy + 6);
  }
}

// The chosen character's name, over the head of its picture, from the character list the
// menu's record indexes: a character anyone adds is named by its own folder.
static void draw_character_name(BITMAP *bmp, const MENU *menu, const MENU_CHARACTER *c, int x,
                                int column, int picture_x, int picture_top)
{
  int cx = picture_x + c->picture->w / 2;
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
  // Keep it clear of the highscore frame on the right and of the labels on the left: a
  // long name loses its tail.
  int right = x + CHARACTER_NAME_RIGHT - cx, left = cx - (x + column);
  int room = 2 * (right < left ? right : left);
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

static const unsigned int MI_VALUE =
    MI_SLIDER | MI_TOGGLE | MI_CHOICE | MI_PICTURES | MI_CHARACTER | MI_KEY | MI_ACTION;

// The item's value as draw_menu writes it at the value column; "" for pictures.
static void value_text(const MENU_ITEM *item, char *out, int size)
{
  unsigned int f = item->flags;
  out[0] = 0;
  if (f & MI_SLIDER) {
    append_slider_cells((const MENU_SLIDER *)item->value, out, size);
  } else if (f & MI_CHOICE) {
    const MENU_CHOICE *c = (const MENU_CHOICE *)item->value;
    int count = c->count < 3 ? c->count : 3;
    snprintf(out, size, "%.64s", c->index >= 0 && c->index < count && c->names[c->index] ? c->names[c->index] : "");
  } else if (f & MI_TOGGLE) {
    snprintf(out, size, "%s", *(const int *)item->value ? "YES" : "NO");
  } else if (f & MI_ACTION) {
    const MENU_ACTION *a = (const MENU_ACTION *)item->value;
    snprintf(out, size, "%s", a->state && *a->state ? "YES" : "NO");
  } else if (f & MI_KEY) {
    char name[16];
    key_name(*(const int *)item->value, name);
    snprintf(out, size, "(%s)", name);
  }
}

int menu_value_column(const MENU_ITEM *items, const MENU *menu)
{
  int widest = 0;
  char text[MENU_TEXT_SIZE];
  for (int k = 0;; k++) {
    if (items[k].flags & MI_VALUE) {
      snprintf(text, sizeof text, "%.127s:", items[k].label);
      int w = text_length(menu->font, text);
      widest = w > widest ? w : widest;
    }
    if (items[k].flags & MI_LAST)
      break;
  }
  return widest ? widest + text_length(menu->font, " ") : 0;
}

bool menu_item_signs(const MENU_ITEM *item, int *left, int *right)
{
  *left = *right = MENU_SIGN_NONE;
  if (item->flags & MI_CHARACTER) {
    const MENU_CHARACTER *c = (const MENU_CHARACTER *)item->value;
    *left = c->index > 0 ? MENU_SIGN_MORE : MENU_SIGN_NONE;
    *right = c->index < c->max ? MENU_SIGN_MORE : MENU_SIGN_NONE;
    return true;
  }
  if (item->flags & MI_PICTURES) {
    const MENU_RANGE *r = (const MENU_RANGE *)item->value;
    *left = r->value > 0 ? MENU_SIGN_MORE : MENU_SIGN_NONE;
    *right = r->value < r->max           ? MENU_SIGN_MORE
             : r->max < START_FLOOR_LAST ? MENU_SIGN_LOCKED
                                         : MENU_SIGN_NONE;
    return true;
  }
  return false;
}

bool menu_locked_hint(const MENU_ITEM *item, char *out, int size)
{
  int left, right;
  if (!(item->flags & MI_PICTURES) || !menu_item_signs(item, &left, &right) || right != MENU_SIGN_LOCKED)
    return false;
  // A game that reaches floor 100 n unlocks start floor n.
  int next = ((const MENU_RANGE *)item->value)->max + 1;
  snprintf(out, size, "Reach floor %d in a game to unlock start floor %d", next * 100, next);
  return true;
}

// Gap between an arrow and the value it points from.
static const int ARROW_GAP = 6;
// The padlock's size.
static const int PADLOCK_W = 12, PADLOCK_H = 16;

// The start floor's tiles: their width, and the sign that hangs under their middle.
static int tiles_width(const MENU *menu)
{
  if (menu->data && menu->picture_index >= 0 && menu->picture_index + 2 < datafile_count(menu->data) &&
      menu->data[menu->picture_index + 2].type == DAT_BITMAP)
    return TILE_OFFSETS[2] + ((BITMAP *)menu->data[menu->picture_index + 2].dat)->w;
  return 55;
}

static int sign_width(const MENU *menu, const MENU_RANGE *range)
{
  int value = range->value < 0 ? 0 : range->value > 9 ? 9 : range->value;
  BITMAP *sign = (BITMAP *)menu_item(menu, ITEM_SIGNS + value, DAT_BITMAP);
  return sign ? sign->w : 0;
}

// Where row k's text ends: its label, or its value's text at the column.
static int text_right(const MENU_ITEM *items, const MENU *menu, int k, int x)
{
  char text[MENU_TEXT_SIZE];
  const MENU_ITEM *item = &items[k];
  if (!(item->flags & MI_VALUE))
    return x + text_length(menu->font, item->label);
  snprintf(text, sizeof text, "%.127s:", item->label);
  int right = x + text_length(menu->font, text);
  // A switch takes the room of its longer answer, so that nothing moves when it changes.
  if (item->flags & (MI_TOGGLE | MI_ACTION))
    snprintf(text, sizeof text, "YES");
  else
    value_text(item, text, sizeof text);
  if (text[0])
    right = x + menu_value_column(items, menu) + text_length(menu->font, text);
  return right;
}

// The left of the start floor's tiles (row k): past the left arrow at the value column, and
// far enough right that the sign hanging under them into the next row clears that row's
// text.
static int tiles_x(const MENU_ITEM *items, const MENU *menu, int k, int x)
{
  int px = x + menu_value_column(items, menu) + text_length(menu->font, "<") + ARROW_GAP;
  if (!(items[k].flags & MI_LAST)) {
    int sign_left = px + 29 - sign_width(menu, (const MENU_RANGE *)items[k].value) / 2;
    int clear = text_right(items, menu, k + 1, x) + ARROW_GAP;
    if (sign_left < clear)
      px += clear - sign_left;
  }
  return px;
}

// How far right of the tiles' left the character stands on them.
static const int CHARACTER_ON_TILES = 15;

void menu_row_layout(const MENU_ITEM *items, const MENU *menu, int k, int x, int y,
                     MENU_ROW_LAYOUT *out)
{
  memset(out, 0, sizeof *out);
  const MENU_ITEM *item = &items[k];
  int step = menu->line_height - 12, ty = y + k * step, h = text_height(menu->font);
  char text[MENU_TEXT_SIZE];
  if (item->flags & MI_VALUE)
    snprintf(text, sizeof text, "%.127s:", item->label);
  else
    snprintf(text, sizeof text, "%.127s", item->label);
  out->label = { x, ty, text_length(menu->font, text), h };
  if (!(item->flags & MI_VALUE))
    return;
  int vx = x + menu_value_column(items, menu);
  int left, right;
  if (!menu_item_signs(item, &left, &right)) {
    value_text(item, text, sizeof text);
    out->value = { vx, ty, text_length(menu->font, text), h };
    return;
  }
  // The pictures and their arrows: the character stands on the start floor's tiles when
  // that row is next, and both rows' arrows then bracket the tiles.
  int aw = text_length(menu->font, "<");
  int group_x, group_w;
  if (item->flags & MI_PICTURES) {
    group_x = tiles_x(items, menu, k, x);
    group_w = tiles_width(menu);
    out->value = { group_x, ty + 10, group_w, 16 };
  } else {
    const MENU_CHARACTER *c = (const MENU_CHARACTER *)item->value;
    int w = c->picture ? c->picture->w : 0, ph = c->picture ? c->picture->h : 0;
    if (!(item->flags & MI_LAST) && (items[k + 1].flags & MI_PICTURES)) {
      group_x = tiles_x(items, menu, k + 1, x);
      group_w = tiles_width(menu);
      out->value = { group_x + CHARACTER_ON_TILES, y + (k + 1) * step + 10 - ph, w, ph };
    } else {
      group_x = vx + aw + ARROW_GAP;
      group_w = w;
      out->value = { group_x, y + (k + 1) * step + 10 - ph, w, ph };
    }
  }
  if (left == MENU_SIGN_MORE)
    out->left = { group_x - ARROW_GAP - aw, ty, aw, h };
  int right_x = group_x + group_w + ARROW_GAP;
  if (right == MENU_SIGN_MORE)
    out->right = { right_x, ty, aw, h };
  else if (right == MENU_SIGN_LOCKED)
    // Level with the tiles' slab, where the arrow would point on.
    out->right = { right_x, ty + 10, PADLOCK_W, PADLOCK_H };
}

bool menu_hint_layout(const MENU_ITEM *items, const MENU *menu, int x, int y, MENU_BOX *out)
{
  memset(out, 0, sizeof *out);
  FONT *small = (FONT *)menu_item(menu, ITEM_FONT_SMALL, DAT_FONT);
  char text[MENU_TEXT_SIZE];
  int last = 0;
  const MENU_ITEM *selected = nullptr;
  for (;; last++) {
    if (items[last].flags & MI_SELECTED)
      selected = &items[last];
    if (items[last].flags & MI_LAST)
      break;
  }
  if (!small || !selected || !menu_locked_hint(selected, text, sizeof text))
    return false;
  // Under the last item's letters, with its outline.
  int step = menu->line_height - 12;
  *out = { x, y + (last + 1) * step + 8, text_length(small, text) + 2, text_height(small) + 2 };
  return true;
}

// Text in the small font with a dark outline, from x.
static void outlined_text_left(BITMAP *bmp, FONT *f, const char *text, int x, int y)
{
  outlined_text(bmp, f, text, x + text_length(f, text) / 2, y);
}

void draw_menu(BITMAP *bmp, MENU_ITEM *items, MENU *menu, int x, int y)
{
  int step = menu->line_height - 12;
  char text[MENU_TEXT_SIZE];
  const MENU_ITEM *selected = nullptr;
  int k = 0;
  for (;; k++) {
    const MENU_ITEM *item = &items[k];
    int ty = y + k * step;
    MENU_ROW_LAYOUT row;
    menu_row_layout(items, menu, k, x, y, &row);
    if (item->flags & MI_VALUE) {
      textprintf_ex(bmp, menu->font, x, ty, -1, -1, "%.127s:", item->label);
      value_text(item, text, sizeof text);
      if (text[0])
        textout_ex(bmp, menu->font, text, row.value.x, ty, -1, -1);
    } else {
      textout_ex(bmp, menu->font, item->label, x, ty, -1, -1);
    }
    if (row.left.w)
      textout_ex(bmp, menu->font, "<", row.left.x, ty, -1, -1);
    int left, right;
    if (menu_item_signs(item, &left, &right)) {
      if (right == MENU_SIGN_MORE)
        textout_ex(bmp, menu->font, ">", row.right.x, ty, -1, -1);
      else if (right == MENU_SIGN_LOCKED)
        draw_padlock(bmp, row.right.x, row.right.y);
    }
    if (item->flags & MI_SELECTED) {
      selected = item;
      if (menu->cursor)
        draw_sprite(bmp, menu->cursor, x - menu->cursor->w, ty - 8);
    }
    if (item->flags & MI_PICTURES)
      draw_item_pictures(bmp, menu, (const MENU_RANGE *)item->value, row.value.x, ty + 10);
    if (item->flags & MI_CHARACTER) {
      MENU_CHARACTER *c = (MENU_CHARACTER *)item->value;
      // The palette is filled together with the picture; without one it holds nothing.
      if (c->picture) {
        draw_sprite(bmp, c->picture, row.value.x, row.value.y);
        draw_character_name(bmp, menu, c, x, menu_value_column(items, menu), row.value.x, row.value.y);
        apply_character_palette(c->palette);
      }
    }
    if (item->flags & MI_LAST)
      break;
  }
  // What the padlock asks for, under the menu while its item is selected.
  MENU_BOX hint;
  if (selected && menu_locked_hint(selected, text, sizeof text) && menu_hint_layout(items, menu, x, y, &hint))
    outlined_text_left(bmp, (FONT *)menu_item(menu, ITEM_FONT_SMALL, DAT_FONT), text, hint.x + 1, hint.y + 1);
}
