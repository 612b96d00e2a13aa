// The menu driver: one routine runs every menu table, frame by frame at the game tick,
// with its cursor moves, the repeat control of held input, value edits in place, nested
// submenus and key redefinition.
#include "ui/ui.h"
#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

void play_menu_change(void)
{
  play_menu_sound(sound_set.menu_change);
}

void play_menu_choose(void)
{
  play_menu_sound(sound_set.menu_choose);
}

static int last_item_index(const MENU_ITEM *items)
{
  int k = 0;
  while (!(items[k].flags & MI_LAST))
    k++;
  return k;
}

void remove_menu_item(MENU_ITEM *items, int index)
{
  int last = last_item_index(items);
  if (index < 0 || index >= last)
    return;
  for (int k = index; k < last; k++)
    items[k] = items[k + 1];
}

MENU_ITEM *menu_shown = nullptr;

void insert_menu_item(MENU_ITEM *items, int index, const MENU_ITEM *item)
{
  int last = last_item_index(items);
  if (index < 0 || index > last)
    return;
  for (int k = last + 1; k > index; k--)
    items[k] = items[k - 1];
  items[index] = *item;
}

void reset_menu(MENU_ITEM *items, MENU *menu, int index)
{
  int last = last_item_index(items);
  // A cursor position from another table may lie past this one's end.
  if (index < 0 || index > last)
    index = 0;
  for (int k = 0; k <= last; k++)
    items[k].flags &= ~(unsigned int)MI_SELECTED;
  items[index].flags |= MI_SELECTED;
  menu->line_height = menu->font ? text_height(menu->font) : 0;
}

int menu_input(MENU_ITEM *items, MENU *menu, CONTROLS *controls, void **value_out)
{
  int d = 0;
  int c = 0;
  for (int k = 0;; k++) {
    if (items[k].flags & MI_SELECTED)
      d = k;
    if (items[k].flags & MI_LAST) {
      c = k;
      break;
    }
  }

  int result = 0;
  int e = d;
  if (controls) {
    const CONTROLS *fixed = &menu->menu_controls;
    if (control_up(controls) || control_up(fixed)) {
      e = d - 1;
      if (e < 0)
        e = c;
    }
    if (control_down(controls) || control_down(fixed)) {
      e = e + 1;
      if (e > c)
        e = 0;
    }
    // The last item is always the way out: the first Esc (or the pad's back button) goes
    // there, the second takes it.
    if (key[KEY_ESC] || control_back(controls)) {
      if (e == c)
        result = items[c].choose_code;
      else
        e = c;
    }
    if (e != d) {
      items[d].flags &= ~(unsigned int)MI_SELECTED;
      items[e].flags |= MI_SELECTED;
      play_menu_change();
    }
    if (control_jump(controls) || control_select(fixed) || control_jump(fixed))
      result = items[e].choose_code;
    if (control_left(controls) || control_left(fixed))
      result = items[e].left_code;
    if (control_right(controls) || control_right(fixed))
      result = items[e].right_code;
  }
  *value_out = items[e].value;
  menu->cursor_index = e;
  return result;
}

int menu_frame(BITMAP *bmp, MENU_ITEM *items, MENU *menu, CONTROLS *controls, int x, int y,
               void **value_out)
{
  int code = menu_input(items, menu, controls, value_out);
  draw_menu(bmp, items, menu, x, y);
  return code;
}

int apply_menu_value(int code, void *value)
{
  switch (code) {
  case MC_SLIDER_UP: {
    MENU_SLIDER *s = (MENU_SLIDER *)value;
    s->value = s->value > s->max - s->step ? s->max : s->value + s->step;
    return -1;
  }
  case MC_SLIDER_DOWN: {
    MENU_SLIDER *s = (MENU_SLIDER *)value;
    s->value = s->value < s->min + s->step ? s->min : s->value - s->step;
    return -1;
  }
  case MC_CHOICE_DOWN: {
    MENU_CHOICE *c = (MENU_CHOICE *)value;
    c->index = c->index > 0 ? c->index - 1 : 0;
    return -1;
  }
  case MC_CHOICE_UP: {
    MENU_CHOICE *c = (MENU_CHOICE *)value;
    c->index = c->index < c->count - 1 ? c->index + 1 : c->count - 1;
    return -1;
  }
  case MC_TOGGLE: {
    int *v = (int *)value;
    *v = *v == 0 ? -1 : 0;
    return -1;
  }
  case MC_FLOOR_DOWN: {
    MENU_RANGE *r = (MENU_RANGE *)value;
    r->value = r->value > 0 ? r->value - 1 : 0;
    return -1;
  }
  case MC_FLOOR_UP: {
    MENU_RANGE *r = (MENU_RANGE *)value;
    r->value = r->value < r->max ? r->value + 1 : r->max;
    return -1;
  }
  case MC_CHARACTER_DOWN: {
    MENU_CHARACTER *c = (MENU_CHARACTER *)value;
    c->index = c->index > 0 ? c->index - 1 : 0;
    return -1;
  }
  case MC_CHARACTER_UP: {
    MENU_CHARACTER *c = (MENU_CHARACTER *)value;
    c->index = c->index < c->max ? c->index + 1 : c->max;
    return -1;
  }
  default:
    return 0;
  }
}

int menu_input_enabled(int *counter, int held)
{
  if (!held) {
    *counter = 0;
    return -1;
  }
  if (*counter == 0)
    *counter = 39;
  else if (*counter > 0)
    (*counter)--;
  return *counter == 0 ? -1 : 0;
}

static int any_key_down(void)
{
  for (int k = KEY_MAX - 1; k > 0; k--)
    if (key[k])
      return k;
  return 0;
}

static void clear_key_state(void)
{
  for (int k = 0; k < KEY_MAX; k++)
    key[k] = 0;
}

// Asks for a new key over translucent bands on the screen. The key that chose the item is
// still down (and the window system repeats it), so the wait is for all keys to be let go
// first and then for a fresh press; Esc, or any input of the pad, keeps the old binding, and
// so does the close button, whose leaving the menu's next tick then carries out.
static void redefine_key(const MENU *menu, const char *label, int *binding)
{
  acquire_screen();
  COLOR_MAP *old_map = color_map;
  color_map = &light_table;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  for (int i = 0; i < 10; i++)
    rectfill(screen, 0, 200 + i, 639, 260 - i, 200 - 5 * i);
  solid_mode();
  color_map = old_map;
  textprintf_centre_ex(screen, menu->font, 320, 210, -1, -1, "press key for %.127s", label);
  release_screen();
  // The waits below are no game ticks: the window gets the bands now.
  show_game_screen();
  state_line("screen enter=keys item=%s", label);

  while ((any_key_down() || gamepad_state()) && !close_pending())
    rest(1);
  clear_key_state();
  int pressed = 0;
  while (!close_pending() && (pressed = any_key_down()) == 0 && gamepad_state() == 0) {
    watch_gamepad();
    rest(1);
  }
  if (!close_pending()) {
    char pressed_name[64] = "pad";
    if (pressed)
      key_name(pressed, pressed_name);
    state_line("keys pressed=%s", pressed_name);
  }
  // Held until let go, so that an Esc that cancels does not reach the menu as well.
  while ((any_key_down() || gamepad_state()) && !close_pending())
    rest(1);
  clear_key_state();
  clear_keybuf();
  if (pressed != KEY_ESC && pressed != 0)
    *binding = pressed;
  state_line("screen leave=keys");
  play_menu_choose();
}

// The state channel's name of a menu table.
static const char *menu_table_name(const MENU_ITEM *items)
{
  static const struct {
    const MENU_ITEM *table;
    const char *name;
  } names[] = { { main_menu, "main" },         { options_menu, "options" },
                { game_options_menu, "game-options" }, { gfx_menu, "gfx" },
                { sound_menu, "sound" },       { controls_menu, "controls" },
                { after_game_menu, "after-game" } };
  for (const auto &n : names)
    if (n.table == items)
      return n.name;
  return "menu";
}

// An edited item's value on the state channel: "option music=125", "option jump=L Shift".
static void announce_option(const MENU_ITEM *item)
{
  char name[128];
  int n = 0;
  for (const char *p = item->label; *p && n < (int)sizeof name - 1; p++)
    name[n++] = *p == ' ' ? '-' : (char)tolower((unsigned char)*p);
  name[n] = 0;
  unsigned int f = item->flags;
  if (f & MI_SLIDER) {
    state_line("option %s=%d", name, ((const MENU_SLIDER *)item->value)->value);
  } else if (f & MI_CHOICE) {
    const MENU_CHOICE *c = (const MENU_CHOICE *)item->value;
    state_line("option %s=%s", name, c->index >= 0 && c->index < c->count ? c->names[c->index] : "");
  } else if (f & MI_TOGGLE) {
    state_line("option %s=%s", name, *(const int *)item->value ? "yes" : "no");
  } else if (f & MI_KEY) {
    char key_text[16];
    key_name(*(const int *)item->value, key_text);
    state_line("option %s=%s", name, key_text);
  } else if (f & MI_PICTURES) {
    state_line("option %s=%d", name, ((const MENU_RANGE *)item->value)->value);
  } else if (f & MI_CHARACTER) {
    int c = ((const MENU_CHARACTER *)item->value)->index;
    state_line("option %s=%s", name, c >= 0 && c < character_count ? character_list[c].name : "");
  }
}

// The arrows (and padlock) shown beside the selected item, on the state channel when they
// change: "menu signs item=Start floor left=more right=locked".
static void announce_signs(const MENU_ITEM *item, int *said)
{
  int left, right;
  if (!menu_item_signs(item, &left, &right))
    return;
  int now = left * 4 + right;
  if (now == *said)
    return;
  *said = now;
  static const char *const names[] = { "none", "more", "locked" };
  state_line("menu signs item=%s left=%s right=%s", item->label, names[left], names[right]);
}

// Everything draw_menu shows of a menu, as one number: while it stays the same from frame
// to frame, the menu is drawn again only over what the background redrew.
static uint64_t menu_digest(const MENU_ITEM *items, const MENU *menu, int x, int y)
{
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      h ^= ((const unsigned char *)p)[i];
      h *= 1099511628211ull;
    }
  };
  const void *where[] = { items, menu->font, menu->cursor, menu->data };
  add(where, sizeof where);
  int place[] = { x, y, menu->line_height, menu->picture_index };
  add(place, sizeof place);
  char text[MENU_TEXT_SIZE];
  for (int k = 0;; k++) {
    const MENU_ITEM *item = &items[k];
    add(&item->flags, sizeof item->flags);
    format_menu_item(item, text);
    add(text, strlen(text) + 1);
    if (item->flags & MI_PICTURES) {
      const MENU_RANGE *r = (const MENU_RANGE *)item->value;
      add(r, sizeof *r);
    }
    if (item->flags & MI_CHARACTER) {
      const MENU_CHARACTER *c = (const MENU_CHARACTER *)item->value;
      int numbers[] = { c->index, c->max };
      add(numbers, sizeof numbers);
      add(&c->picture, sizeof c->picture);
    }
    if (item->flags & MI_LAST)
      break;
  }
  return h;
}

// Every pixel draw_menu writes for the menu of one digest, as one rectangle: it is drawn on
// a picture of colour 0 and on one of colour 255, so a pixel written in either colour shows
// on the other. Found again when the menu changes.
static FRAME_RECT menu_extent;
static uint64_t extent_digest = 0;
static int extent_known = 0;

static void find_menu_extent(MENU_ITEM *items, MENU *menu, int x, int y, uint64_t digest)
{
  static BITMAP *layers[2] = { nullptr, nullptr };
  extent_known = 0;
  for (int i = 0; i < 2; i++) {
    if (!layers[i])
      layers[i] = create_bitmap_ex(8, 640, 480);
    if (!layers[i])
      return;
    clear_to_color(layers[i], i ? 255 : 0);
    draw_menu(layers[i], items, menu, x, y);
  }
  FRAME_RECT e = { 640, 480, -1, -1 };
  for (int row = 0; row < 480; row++)
    for (int col = 0; col < 640; col++)
      if (layers[0]->line[row][col] != 0 || layers[1]->line[row][col] != 255) {
        e.left = col < e.left ? col : e.left;
        e.right = col > e.right ? col : e.right;
        e.top = row < e.top ? row : e.top;
        e.bottom = row;
      }
  menu_extent = e;
  extent_digest = digest;
  extent_known = 1;
}

// The menu over a background that reported what it redrew: drawn again only where that
// meets the menu (its pixels elsewhere are in bmp from the last frame), else drawn whole.
static void draw_menu_over_changes(BITMAP *bmp, MENU_ITEM *items, MENU *menu, int x, int y,
                                   uint64_t digest)
{
  if (!frame_changes.active || bmp != back_buffer) {
    draw_menu(bmp, items, menu, x, y);
    return;
  }
  if (!extent_known || extent_digest != digest)
    find_menu_extent(items, menu, x, y, digest);
  if (!extent_known) {
    draw_menu(bmp, items, menu, x, y);
    return;
  }
  const FRAME_RECT &m = menu_extent;
  for (int i = 0; i < frame_changes.count; i++) {
    const FRAME_RECT &r = frame_changes.rects[i];
    int l = r.left > m.left ? r.left : m.left, t = r.top > m.top ? r.top : m.top;
    int rr = r.right < m.right ? r.right : m.right, b = r.bottom < m.bottom ? r.bottom : m.bottom;
    if (l > rr || t > b)
      continue;
    set_clip_rect(bmp, l, t, rr, b);
    draw_menu(bmp, items, menu, x, y);
  }
  set_clip_rect(bmp, 0, 0, bmp->w - 1, bmp->h - 1);
}

int handle_menu(MENU_ITEM *items, MENU *menu, CONTROLS *controls, BITMAP *bmp,
                void (*background)(void), int x, int y)
{
  // The menu last drawn and presented by this loop; 0 before the first frame and after
  // anything else may have drawn on the screen or the back buffer.
  uint64_t drawn = 0;
  reset_menu(items, menu, menu->cursor_index);
  int waiting = menu->wait_for_release;
  menu->wait_for_release = 0;
  int held_frames = 0;
  int enabled = 0;
  int counter = 0;
  int announced = -1;  // the item the state channel last heard of
  int signs_said = -1;  // the signs it last heard of for that item
  for (;;) {
    tick_counter = 0;
    allow_frame_changes(0);
    int cursor_was = menu->cursor_index;
    // The controls are taken first and the frame drawn afterwards, so that the frame
    // presented at the end of this pass already shows what they did.
    watch_gamepad();
    poll_controls(controls, -1);
    poll_controls(&menu->menu_controls, 0);
    void *value = nullptr;
    int code = menu_input(items, menu, enabled ? controls : nullptr, &value);
    int held = control_any(controls) || control_any(&menu->menu_controls) || key[KEY_ESC];
    if (waiting && !held && !input_held()) {
      waiting = 0;
      if (held_frames >= HELD_REPORT_FRAMES)
        state_line("let-go screen=%s", menu_table_name(items));
    } else if (waiting && ++held_frames == HELD_REPORT_FRAMES) {
      state_line("held screen=%s", menu_table_name(items));
    }
    enabled = waiting ? 0 : menu_input_enabled(&counter, held);

    if (code != 0)
      play_menu_choose();
    switch (code) {
    case 0:
      break;
    case MC_START:
    case MC_INSTRUCTIONS:
    case MC_EXIT:
    case MC_BACK:
    case MC_LOAD_REPLAY:
    case MC_SAVE_REPLAY:
    case MC_WATCH_REPLAY:
    case MC_DAILY:
      return code;
    case MC_SUBMENU:
      menu->cursor_index = 0;
      handle_menu((MENU_ITEM *)value, menu, controls, bmp, background, x, y);
      announced = -1;
      break;
    case MC_ACTION: {
      MENU_ACTION *action = (MENU_ACTION *)value;
      if (action && action->run)
        action->run();
      break;
    }
    case MC_REDEFINE_KEY:
      redefine_key(menu, items[menu->cursor_index].label, (int *)value);
      if (state_channel_fd >= 0)
        announce_option(&items[menu->cursor_index]);
      break;
    default:
      if (apply_menu_value(code, value)) {
        if (state_channel_fd >= 0)
          announce_option(&items[menu->cursor_index]);
      } else {
        char line[64];
        snprintf(line, sizeof line, "unknown return value: %d", code);
        message_box("handle_menu", line, 0);
      }
      break;
    }
    menu_shown = items;
    // Only a frame after a plain one (nothing chosen, nothing changed, no other screen
    // between) may be drawn over it.
    uint64_t now = menu_digest(items, menu, x, y);
    allow_frame_changes(code == 0 && menu->cursor_index == cursor_was && drawn != 0 &&
                        now == drawn && bmp == back_buffer);
    if (background)
      background();
    else
      clear_bitmap(bmp);
    drawn = menu_digest(items, menu, x, y);
    if (frame_changes.active && drawn != now && draw_title_whole(bmp)) {
      // The background changed the menu: over a whole title it is drawn whole.
      frame_changed(0, 0, 639, 479);
    }
    draw_menu_over_changes(bmp, items, menu, x, y, drawn);
    present_frame(bmp);
    if (menu->cursor_index != announced) {
      announced = menu->cursor_index;
      state_line("menu %s item=%s", menu_table_name(items), items[announced].label);
      signs_said = -1;
    }
    if (state_channel_fd >= 0)
      announce_signs(&items[menu->cursor_index], &signs_said);
    if (!key[KEY_TAB])
      wait_for_tick();
  }
}
