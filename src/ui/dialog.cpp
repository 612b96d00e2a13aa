// Dialogs: the message box (notice or YES/NO question over the dimmed screen), the
// one-line text entry used for player names and file names, and Allegro's file selector
// with the pad. The first two are modal and paced by the game tick; every wait yields the
// processor.
#include "ui/ui.h"
#include "base/base.h"
#include "game/game.h"
#include "gfx/gfx.h"

// Allegro's own dialogs (the file selector) make their buttons with _gui_button_proc.
#include <allegro/internal/aintern.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

// The text cursor, drawn after the typed text.
static const int cursor_glyph = '|';

void dim_screen(BITMAP *bmp)
{
  COLOR_MAP *old_map = color_map;
  color_map = &light_table;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  rectfill(bmp, 0, 0, bmp->w - 1, bmp->h - 1, 80);
  solid_mode();
  color_map = old_map;
}

int message_box_width(FONT *f, const char *line1, const char *line2)
{
  int w1 = text_length(f, line1 ? line1 : " ");
  int w2 = text_length(f, line2 ? line2 : " ");
  int w = w1 > w2 ? w1 : w2;
  return w < 200 ? 200 : w;
}

int message_box_input(int answer, const CONTROLS *player, const CONTROLS *menu, int esc,
                      int *done)
{
  if (control_left(player) || control_left(menu))
    answer = -1;
  if (control_right(player) || control_right(menu))
    answer = 0;
  if (esc) {
    *done = 1;
    return 0;
  }
  if (control_jump(player) || control_jump(menu) || control_select(menu))
    *done = 1;
  return answer;
}

static void poll_dialog_controls(void)
{
  poll_controls(&player_controls, 0);
  poll_controls(&menu_controls, 0);
}

// Waits, a millisecond at a time, until no control of either record is held and Esc (and
// Enter, when asked) is up; then empties the keyboard buffer. The close button ends the
// wait too: inside the box it answers as Esc, after it the caller's next tick leaves.
static void wait_for_release(int with_enter)
{
  for (;;) {
    poll_dialog_controls();
    if (!control_any(&player_controls) && !control_any(&menu_controls) && !key[KEY_ESC] &&
        !(with_enter && key[KEY_ENTER]))
      break;
    if (window_close_requested)
      break;
    rest(1);
  }
  clear_keybuf();
}

// The YES and NO keys, the one of the answer lit: their pictures are open over the cells.
static void draw_answer(BITMAP *bmp, const MESSAGE_BOX_LAYOUT *l, int answer)
{
  rectfill(bmp, l->yes.x + 1, l->yes.y + 1, l->yes.x + 33, l->yes.y + 32, answer ? 15 : 5);
  draw_sprite(bmp, data_bitmap(ITEM_YES), l->yes.x, l->yes.y);
  rectfill(bmp, l->no.x + 1, l->no.y + 1, l->no.x + 33, l->no.y + 32, answer ? 5 : 15);
  draw_sprite(bmp, data_bitmap(ITEM_NO), l->no.x, l->no.y);
}

// The longest start of text that fits width pixels: up to its last
// space that fits, else as many letters as fit (at least one). Returns the bytes taken.
static int fitting_start(FONT *f, const char *text, int width)
{
  int n = (int)strlen(text), best_space = -1, fits = 0;
  char part[MESSAGE_LINE_BYTES];
  for (int k = 1; k <= n && k < MESSAGE_LINE_BYTES; k++) {
    // Never between the bytes of one UTF-8 character.
    if (k < n && ((unsigned char)text[k] & 0xC0) == 0x80)
      continue;
    memcpy(part, text, (size_t)k);
    part[k] = 0;
    if (text_length(f, part) > width)
      break;
    fits = k;
    if (k < n && text[k] == ' ')
      best_space = k;
  }
  if (fits == n)
    return n;
  if (best_space > 0)
    return best_space;
  return fits > 0 ? fits : 1;
}

// Adds text to out as lines of at most width pixels, up to out->count == last; the last
// line takes what is left, shortened to end in "...".
static void add_fitted(FONT *f, const char *rest, int last, int width, MESSAGE_LINES *out)
{
  while (*rest && out->count < last) {
    int take = fitting_start(f, rest, width);
    snprintf(out->text[out->count], MESSAGE_LINE_BYTES, "%.*s", take, rest);
    out->count++;
    rest += take;
    while (*rest == ' ')
      rest++;
  }
  if (!*rest || out->count == 0)
    return;
  char *line = out->text[out->count - 1];
  size_t len = strlen(line);
  snprintf(line + len, MESSAGE_LINE_BYTES - len, " %s", rest);
  len = strlen(line);
  for (;;) {
    char shown[MESSAGE_LINE_BYTES + 4];
    snprintf(shown, sizeof shown, "%s...", line);
    if (text_length(f, shown) <= width || len == 0)
      break;
    do
      len--;
    while (len > 0 && ((unsigned char)line[len] & 0xC0) == 0x80);
    line[len] = 0;
  }
  len = strlen(line);
  snprintf(line + len, MESSAGE_LINE_BYTES - len, "...");
}

void fit_message_lines(FONT *f, const char *line1, const char *line2, int max_lines, int width,
                       MESSAGE_LINES *out)
{
  if (max_lines > MESSAGE_BOX_LINES)
    max_lines = MESSAGE_BOX_LINES;
  out->count = 0;
  // The second line (a question, a hint) keeps the lines it needs, leaving the first one.
  int second = 0;
  if (line2 && *line2) {
    MESSAGE_LINES alone = {0, {}};
    add_fitted(f, line2, max_lines, width, &alone);
    second = alone.count;
    if (line1 && second > max_lines - 1)
      second = max_lines - 1;
  }
  if (line1)
    add_fitted(f, line1, max_lines - second, width, out);
  if (line2)
    add_fitted(f, line2, max_lines, width, out);
}

// The dialog picture's rows: its footer rule starts at row 330 of 425, the footer band
// runs from 335 to 412. Stretched, a row of the box shows the picture's row scaled down.
enum { DIALOG_ROWS = 425, DIALOG_RULE = 330, DIALOG_FOOTER = 335, DIALOG_FOOTER_END = 413 };

DIALOG_BANDS dialog_bands(int y, int h)
{
  DIALOG_BANDS b;
  b.rule_top = y + DIALOG_RULE * h / DIALOG_ROWS;
  b.footer_top = y + (DIALOG_FOOTER * h + DIALOG_ROWS - 1) / DIALOG_ROWS + 1;
  b.footer_bottom = y + DIALOG_FOOTER_END * h / DIALOG_ROWS - 1;
  return b;
}

const char *message_box_hint(int ask, int pad)
{
  if (ask)
    return pad ? "Left/Right: choose    A: answer    B: no"
               : "Left/Right: choose    Enter: answer    Esc: no";
  return pad ? "A: OK" : "Enter: OK";
}

// Colour of the key hints in the dialogs' footers: light grey, quieter than their text.
enum { HINT_COLOUR = 44 };

void draw_dialog_hint(BITMAP *bmp, FONT *f, const char *keys, int x, int y, int w, int h)
{
  char hint[MESSAGE_LINE_BYTES];
  fit_text_line(f, keys, w - 40, hint, sizeof hint);
  DIALOG_BANDS b = dialog_bands(y, h);
  textout_centre_ex(bmp, f, hint, x + w / 2,
                    b.footer_top + (b.footer_bottom - b.footer_top - text_height(f)) / 2,
                    HINT_COLOUR, -1);
}

void message_box_layout(FONT *f, const MESSAGE_LINES *text, int ask, int pad,
                        MESSAGE_BOX_LAYOUT *out)
{
  memset(out, 0, sizeof *out);
  fit_text_line(f, message_box_hint(ask, pad), MESSAGE_BOX_TEXT_WIDTH, out->hint_text,
                sizeof out->hint_text);
  int w = message_box_width(f, text->count > 0 ? text->text[0] : 0,
                            text->count > 1 ? text->text[1] : 0);
  for (int i = 2; i < text->count; i++)
    if (text_length(f, text->text[i]) > w)
      w = text_length(f, text->text[i]);
  int hint_w = text_length(f, out->hint_text);
  if (hint_w > w)
    w = hint_w;
  int th = text_height(f);
  out->lines = text->count;
  for (int i = 0; i < text->count; i++) {
    int lw = text_length(f, text->text[i]);
    out->line[i] = {320 - lw / 2, 170 + 20 * i, lw, th};
  }
  int bottom = text->count > 0 ? 170 + 20 * (text->count - 1) + th : 170;
  if (ask) {
    // The keys stand under the lines: at 220 under two, lower under a third.
    int ky = 220 + 20 * (text->count > 2 ? text->count - 2 : 0);
    BITMAP *yes = data_bitmap(ITEM_YES), *no = data_bitmap(ITEM_NO);
    out->yes = {240, ky, yes->w, yes->h};
    out->no = {365, ky, no->w, no->h};
    bottom = ky + (yes->h > no->h ? yes->h : no->h);
  }
  // The box keeps its 100 rows unless what it holds would reach the rule over its footer,
  // and grows until the hint fits in the footer band.
  int h = 100;
  for (;;) {
    DIALOG_BANDS b = dialog_bands(140, h);
    if (b.rule_top >= bottom + 3 && b.footer_bottom - b.footer_top >= th)
      break;
    h++;
  }
  out->box = {304 - w / 2, 140, w + 32, h};
  DIALOG_BANDS b = dialog_bands(140, h);
  out->footer = {out->box.x, b.footer_top, out->box.w, b.footer_bottom - b.footer_top};
  out->hint = {320 - hint_w / 2, b.footer_top + (b.footer_bottom - b.footer_top - th) / 2,
               hint_w, th};
}

static void layout_message_box(const char *line1, const char *line2, int ask, int pad,
                               MESSAGE_LINES *lines, MESSAGE_BOX_LAYOUT *layout)
{
  FONT *text_font = data_font(ITEM_FONT_SMALL);
  fit_message_lines(text_font, line1, line2, MESSAGE_BOX_LINES, MESSAGE_BOX_TEXT_WIDTH, lines);
  message_box_layout(text_font, lines, ask, pad, layout);
}

static void draw_message_box_layout(BITMAP *bmp, const MESSAGE_LINES *lines,
                                    const MESSAGE_BOX_LAYOUT *l)
{
  FONT *text_font = data_font(ITEM_FONT_SMALL);
  dim_screen(bmp);
  BITMAP *box = data_bitmap(ITEM_DIALOG);
  stretch_blit(box, bmp, 0, 0, box->w, box->h, l->box.x, l->box.y, l->box.w, l->box.h);
  textout_centre_ex(bmp, data_font(ITEM_FONT_TITLE), "VANTREL", 320, 130, -1, -1);
  for (int i = 0; i < lines->count; i++)
    textout_ex(bmp, text_font, lines->text[i], l->line[i].x, l->line[i].y, 15, -1);
  textout_ex(bmp, text_font, l->hint_text, l->hint.x, l->hint.y, HINT_COLOUR, -1);
  if (l->yes.w)
    draw_answer(bmp, l, 0);
}

void draw_message_box(BITMAP *bmp, const char *line1, const char *line2, int ask)
{
  MESSAGE_LINES lines;
  MESSAGE_BOX_LAYOUT layout;
  layout_message_box(line1, line2, ask, 0, &lines, &layout);
  draw_message_box_layout(bmp, &lines, &layout);
}

void fit_text_line(FONT *f, const char *text, int width, char *out, int size)
{
  if (size <= 0)
    return;
  MESSAGE_LINES one;
  fit_message_lines(f, text, nullptr, 1, width, &one);
  snprintf(out, (size_t)size, "%s", one.count ? one.text[0] : "");
}

void fit_path_text(FONT *f, const char *path, int width, char *out, int size)
{
  if (size <= 0)
    return;
  // One '?' for each character that is not printable ASCII: a UTF-8 sequence counts once.
  std::string shown;
  bool in_sequence = false;
  for (const unsigned char *p = (const unsigned char *)path; *p; p++) {
    if (*p >= 32 && *p < 127) {
      shown += (char)*p;
      in_sequence = false;
    } else if (!((*p & 0xC0) == 0x80 && in_sequence)) {
      shown += '?';
      in_sequence = *p >= 0xC0;
    }
  }
  if (text_length(f, shown.c_str()) > width) {
    std::string best = "...";
    for (size_t k = 1; k < shown.size(); k++) {
      std::string cut = "..." + shown.substr(k);
      if (text_length(f, cut.c_str()) > width)
        continue;
      // Whole folder names read better: cut at the next '/' when the rest still says more
      // than the file name alone.
      size_t slash = shown.find('/', k);
      if (slash != std::string::npos && slash + 1 < shown.size())
        cut = "..." + shown.substr(slash);
      best = cut;
      break;
    }
    shown = best;
  }
  snprintf(out, (size_t)size, "%s", shown.c_str());
}

int message_box(const char *line1, const char *line2, int ask)
{
  // Without the screen or the data file there is nothing to draw the box with.
  if (!screen || !main_data || !back_buffer) {
    allegro_message("%s\n%s", line1 ? line1 : "", line2 ? line2 : "");
    return 0;
  }
  blit(screen, back_buffer, 0, 0, 0, 0, 640, 480);

  MESSAGE_LINES lines;
  MESSAGE_BOX_LAYOUT layout;
  layout_message_box(line1, line2, ask, gamepad_present(), &lines, &layout);
  acquire_screen();
  draw_message_box_layout(screen, &lines, &layout);
  release_screen();
  state_line("dialog ask=%s text=%s%s%s", ask ? "yes" : "no", line1 ? line1 : "",
             line2 ? " | " : "", line2 ? line2 : "");

  wait_for_release(0);
  int answer = 0;
  int done = 0;
  // The window's close button answers as Esc while the box is open.
  close_handled_here++;
  while (!done) {
    tick_counter = 0;
    poll_dialog_controls();
    int esc = key[KEY_ESC] || control_back(&player_controls) || take_window_close();
    int before = answer;
    answer = message_box_input(answer, &player_controls, &menu_controls, esc, &done);
    if (ask && answer != before)
      state_line("dialog choice=%s", answer ? "yes" : "no");
    if (ask) {
      acquire_screen();
      draw_answer(screen, &layout, answer);
      release_screen();
    }
    if (!done)
      wait_for_tick();
  }
  close_handled_here--;
  state_line("answer choice=%s", answer ? "yes" : "no");
  wait_for_release(1);

  blit(back_buffer, screen, 0, 0, 0, 0, 640, 480);
  return answer;
}

int text_entry_limit(int width, FONT *f, int size)
{
  int w = text_length(f, "w");
  int limit = w > 0 ? width / w - 2 : INT_MAX;
  if (limit > size - 1)
    limit = size - 1;
  return limit < 0 ? 0 : limit;
}

// Ends text inside its buffer, dropping a last character whose UTF-8 bytes were cut off,
// so that Allegro's text routines never read past the terminator.
static void terminate_text(char *text, int size)
{
  int len = (int)strnlen(text, (size_t)size);
  if (len >= size)
    len = size - 1;
  int start = len;
  while (start > 0 && ((unsigned char)text[start - 1] & 0xC0) == 0x80)
    start--;
  if (start > 0) {
    unsigned char lead = (unsigned char)text[start - 1];
    int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead >= 0x80 && len - (start - 1) < need)
      len = start - 1;
  }
  text[len] = 0;
}

static int char_count(const char *text)
{
  int n = 0;
  for (const char *p = text; *p; p++)
    if (((unsigned char)*p & 0xC0) != 0x80)
      n++;
  return n;
}

int text_entry_key(char *text, int size, int limit, int scancode, int ch)
{
  int len = (int)strlen(text);
  switch (scancode) {
  case KEY_ESC:
    return -1;
  case KEY_BACKSPACE:
    while (len > 0 && ((unsigned char)text[len - 1] & 0xC0) == 0x80)
      len--;
    if (len > 0)
      len--;
    text[len] = 0;
    return 1;
  case KEY_TAB:
  case KEY_UP:
  case KEY_DOWN:
    return -2;
  case KEY_ENTER:
    return 0;
  default:
    break;
  }
  // Letters, digits, punctuation and space of the C library's classes: plain ASCII.
  if (ch < 32 || ch > 126)
    return 1;
  if (char_count(text) < limit && len + 1 < size) {
    text[len] = (char)ch;
    text[len + 1] = 0;
  }
  return 1;
}

// The picker's letters, then the rubout symbol and the finish mark.
static const char picker_letters[] =
  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-. ";
enum { PICKER_LETTERS = sizeof picker_letters - 1 };

void init_text_picker(TEXT_PICKER *p)
{
  p->index = 0;
  p->delay = 0;
  p->held = 0;
}

int text_picker_count(void)
{
  return PICKER_LETTERS + 2;
}

int text_picker_char(int index)
{
  if (index == PICKER_LETTERS)
    return PICKER_RUBOUT;
  if (index == PICKER_LETTERS + 1)
    return PICKER_FINISH;
  return index >= 0 && index < PICKER_LETTERS ? picker_letters[index] : 0;
}

int text_picker_input(TEXT_PICKER *p, int pad, char *text, int size, int limit)
{
  int fresh = pad & ~p->held;
  p->held = pad;
  if (fresh & CTRL_BACK)
    return -1;
  if (fresh & (CTRL_UP | CTRL_DOWN))
    return -2;
  if (fresh & CTRL_PAUSE)
    return 0;
  // Left and Right act at once, then every PICKER_REPEAT frames while held.
  if (pad & (CTRL_LEFT | CTRL_RIGHT)) {
    if (fresh & (CTRL_LEFT | CTRL_RIGHT))
      p->delay = 0;
    if (p->delay == 0) {
      int n = text_picker_count();
      p->index = (p->index + ((pad & CTRL_RIGHT) ? 1 : n - 1)) % n;
      p->delay = (fresh & (CTRL_LEFT | CTRL_RIGHT)) ? PICKER_FIRST_REPEAT : PICKER_REPEAT;
    } else {
      p->delay--;
    }
  }
  if (fresh & (CTRL_JUMP | CTRL_SELECT)) {
    int c = text_picker_char(p->index);
    if (c == PICKER_FINISH)
      return 0;
    text_entry_key(text, size, limit, c == PICKER_RUBOUT ? KEY_BACKSPACE : 0, c);
  }
  return 1;
}

// The picker's choice on the state channel: the letter, "space", "rubout" or "finish".
static void announce_picker(const TEXT_PICKER *p)
{
  int c = text_picker_char(p->index);
  if (c == PICKER_RUBOUT || c == PICKER_FINISH || c == ' ')
    state_line("picker letter=%s", c == ' ' ? "space" : c == PICKER_RUBOUT ? "rubout" : "finish");
  else
    state_line("picker letter=%c", c);
}

// The picker's choice in a small box after the field's cursor: the letter in the field's
// font, the rubout symbol and the finish mark as the initials entry draws them.
static void draw_picker(BITMAP *bmp, const TEXT_PICKER *p, FONT *font, FONT *symbols, int x, int y)
{
  int c = text_picker_char(p->index);
  char one[8];
  FONT *f = c == PICKER_RUBOUT || c == PICKER_FINISH ? (symbols ? symbols : font) : font;
  usetc(one + usetc(one, c == PICKER_RUBOUT ? 164 : c == PICKER_FINISH ? '%' : c), 0);
  int w = text_length(f, one), h = text_height(f);
  rectfill(bmp, x - 2, y - 2, x + (w > 8 ? w : 8) + 1, y + h, 15);
  rect(bmp, x - 3, y - 3, x + (w > 8 ? w : 8) + 2, y + h + 1, 5);
  textout_ex(bmp, f, one, x, y, f == symbols ? -1 : 3, -1);
}

int text_entry(BITMAP *bmp, char *text, int width, FONT *font, int x, int y, int colour,
               int size)
{
  if (size <= 0)
    return -1;
  terminate_text(text, size);
  int limit = text_entry_limit(width, font, size);

  while ((key[KEY_ENTER] || key[KEY_SPACE]) && !window_close_requested)
    rest(1);
  clear_keybuf();
  // A pad picks letters: the one under the picker shows where the next letter goes.
  TEXT_PICKER picker;
  init_text_picker(&picker);
  picker.held = gamepad_state(); // what chose the field acts only once let go and pressed
  FONT *symbols = main_data ? data_font(44) : nullptr;
  // What lies under the field and the picker's box, put back every frame: the box moves and
  // changes size with its letter, and would otherwise leave its edges behind.
  int under_x = x - 4, under_y = y - 4, under_w = width + 48;
  int under_h = (symbols && text_height(symbols) > text_height(font) ? text_height(symbols)
                                                                      : text_height(font)) + 8;
  BITMAP *under = create_bitmap_ex(bitmap_color_depth(bmp), under_w, under_h);
  if (under)
    blit(bmp, under, under_x, under_y, 0, 0, under_w, under_h);

  // The text as shown: the typed text and the cursor glyph, apart from the caller's buffer
  // so that it only ever holds the text.
  char glyph[8];
  int glyph_bytes = usetc(glyph, cursor_glyph);
  usetc(glyph + glyph_bytes, 0); // measured below as a string of its own
  close_handled_here++;
  state_line("field state=open text=%s", text);
  if (state_channel_fd >= 0)
    announce_picker(&picker);
  for (;;) {
    tick_counter = 0;
    // The key first, so that the field drawn below already shows it.
    int scancode = 0, ch = -1;
    if (keypressed())
      ch = ureadkey(&scancode);
    else if (take_window_close())
      ch = 27, scancode = KEY_ESC; // the window's close button answers as Esc
    if (ch >= 0) {
      std::string before(text);
      int r = text_entry_key(text, size, limit, scancode, ch);
      if (r != 1) {
        close_handled_here--;
        state_line("field state=%s text=%s", r == 0 ? "enter" : r == -1 ? "esc" : "tab", text);
        if (under)
          destroy_bitmap(under);
        return r;
      }
      if (before != text)
        state_line("field state=edit text=%s", text);
    }
    watch_gamepad();
    {
      std::string before(text);
      int index = picker.index;
      int r = text_picker_input(&picker, gamepad_state(), text, size, limit);
      if (r != 1) {
        close_handled_here--;
        state_line("field state=%s text=%s", r == 0 ? "enter" : r == -1 ? "esc" : "tab", text);
        // The pad's input is let go of first, so it does not act again where it lands.
        for (int i = 0; i < 200 && gamepad_state() && !close_pending(); i++)
          rest(10);
        if (under)
          destroy_bitmap(under);
        return r;
      }
      if (before != text)
        state_line("field state=edit text=%s", text);
      if (picker.index != index && state_channel_fd >= 0)
        announce_picker(&picker);
    }

    std::string shown(text);
    shown.append(glyph, (size_t)glyph_bytes);
    if (bmp == screen)
      acquire_screen();
    if (under)
      blit(under, bmp, 0, 0, under_x, under_y, under_w, under_h);
    rectfill(bmp, x - 1, y - 1, x + width, y + text_height(font) + 2, 3);
    textout_ex(bmp, font, shown.c_str(), x, y, colour, -1);
    if (gamepad_present())
      draw_picker(bmp, &picker, font, symbols, x + text_length(font, text) + text_length(font, glyph) + 4, y);
    if (bmp == screen)
      release_screen();
    else
      present_frame(bmp);
    wait_for_tick();
  }
}

// ---- Allegro's file selector with the pad ----

int gui_pad_keys(GUI_PAD *p, int pad, long long now_ms, int keys[6])
{
  const int directions = CTRL_UP | CTRL_DOWN | CTRL_LEFT | CTRL_RIGHT;
  int fresh = pad & ~p->held;
  p->held = pad;
  if (fresh & directions) {
    p->due_ms = now_ms + GUI_PAD_FIRST_REPEAT_MS;
  } else if ((pad & directions) && now_ms >= p->due_ms) {
    p->due_ms = now_ms + GUI_PAD_REPEAT_MS;
    fresh |= pad & directions;
  }
  // Enter and Esc with their characters: the GUI presses the object under the focus on a
  // carriage return, and Cancel's shortcut is the Esc character.
  static const struct {
    int bits, key;
  } keys_of[] = {{CTRL_UP, KEY_UP << 8},
                 {CTRL_DOWN, KEY_DOWN << 8},
                 {CTRL_LEFT, GUI_PAD_TAB_BACK},
                 {CTRL_RIGHT, KEY_TAB << 8 | 9},
                 {CTRL_JUMP | CTRL_SELECT, KEY_ENTER << 8 | 13},
                 {CTRL_BACK, KEY_ESC << 8 | 27}};
  int n = 0;
  for (const auto &k : keys_of)
    if (fresh & k.bits)
      keys[n++] = k.key;
  return n;
}

static int (*mouse_b_before_pad)(void) = nullptr;
static GUI_PAD selector_pad;
static const char *selector_path = nullptr;
static std::string announced_path, announced_focus;
static int announced_entries = -1;

static long long steady_ms(void)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(
           std::chrono::steady_clock::now().time_since_epoch())
    .count();
}

// Objects of the running dialog that take the focus: as many Tabs, less one, move it back by
// one (Allegro's Tab goes through them in their order and round).
static int focus_stops(void)
{
  int n = 0;
  for (DIALOG *d = active_dialog; d && d->proc; d++)
    if (!(d->flags & (D_HIDDEN | D_DISABLED)) && (object_message(d, MSG_WANTFOCUS, 0) & D_WANTFOCUS))
      n++;
  return n;
}

// The selector's path, how many entries its list shows and the object under its focus on
// the state channel, when they change. The path field edits the caller's buffer; the buttons
// are the GUI's own, with their texts; the list is the other object that takes the focus,
// and answers for its size through its getter as every Allegro list does.
static void announce_selector(void)
{
  if (!active_dialog)
    return;
  std::string focus = "list";
  int entries = -1;
  for (DIALOG *d = active_dialog; d->proc; d++) {
    int button = d->proc == _gui_button_proc;
    if (d->dp && d->dp != selector_path && !button && !(d->flags & D_HIDDEN) &&
        (object_message(d, MSG_WANTFOCUS, 0) & D_WANTFOCUS))
      ((char *(*)(int, int *))d->dp)(-1, &entries);
    if (d->flags & D_GOTFOCUS)
      focus = d->dp == selector_path ? "path" : button && d->dp ? (const char *)d->dp : "list";
  }
  if (focus != announced_focus) {
    announced_focus = focus;
    state_line("selector focus=%s", focus.c_str());
  }
  if (announced_path != selector_path || entries != announced_entries) {
    announced_path = selector_path;
    announced_entries = entries;
    state_line("selector entries=%d path=%s", entries, selector_path);
  }
}

// Allegro's GUI asks for the mouse buttons once a pass, before it reads the keyboard: the
// pad's keys go into the keyboard buffer here, and the pass reads them.
static int mouse_b_with_pad(void)
{
  watch_gamepad();
  int keys[6];
  int n = gui_pad_keys(&selector_pad, gamepad_state(), steady_ms(), keys);
  for (int i = 0; i < n; i++) {
    if (keys[i] != GUI_PAD_TAB_BACK) {
      simulate_keypress(keys[i]);
      continue;
    }
    for (int t = focus_stops() - 1; t > 0; t--)
      simulate_keypress(KEY_TAB << 8 | 9);
  }
  if (state_channel_fd >= 0)
    announce_selector();
  return mouse_b_before_pad();
}

int pad_file_select(const char *message, char *path, const char *ext, int size, int w, int h)
{
  quiet_gamepad_for_gui(-1);
  // What opened the selector acts only once let go and pressed again.
  selector_pad.held = gamepad_state();
  selector_pad.due_ms = LLONG_MAX;
  selector_path = path;
  announced_path = "";
  announced_focus = "";
  announced_entries = -1;
  mouse_b_before_pad = gui_mouse_b;
  gui_mouse_b = mouse_b_with_pad;
  int ok = file_select_ex(message, path, ext, size, w, h);
  gui_mouse_b = mouse_b_before_pad;
  selector_path = nullptr;
  quiet_gamepad_for_gui(0);
  return ok;
}
