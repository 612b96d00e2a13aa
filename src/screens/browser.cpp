// The replay browser screen: the list of one folder's replays and sub-folders with the
// selected replay's header, walking folders, sorting, deleting, the file selector, the
// hidden name edit, and the joystick's key repeat. The list itself is replay_list.cpp's.
#include "screens/screens.h"

#include "base/base.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"
#include "online/online.h"
#include "ui/ui.h"

#include <chrono>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// The hidden name edit: the unlock key opens it for one visit, then the edit key with
// Ctrl held edits the stored name. Neither is read by the browser, the replay viewer or
// fun mode (Tab, the number keys, F1-F8).
enum { BROWSER_UNLOCK_KEY = KEY_U, BROWSER_EDIT_KEY = KEY_E };

// Passes a held joystick direction waits before it repeats.
enum { BROWSER_REPEAT_PASSES = 20 };

// V exports the selected replay as a video; the line under the browser says how far it
// got, and what came of it for this many passes afterwards.
enum { BROWSER_EXPORT_KEY = KEY_V, EXPORT_NOTICE_PASSES = 250 };
// R races the selected replay: a game on its seed with it as the ghost.
enum { BROWSER_RACE_KEY = KEY_R };
int replay_browser_race = 0;

static const char *sort_name(int key)
{
  switch (key) {
  case REPLAY_SORT_SCORE:
    return "score";
  case REPLAY_SORT_COMBO:
    return "combo";
  case REPLAY_SORT_FLOOR:
    return "floor";
  default:
    return "name";
  }
}

static const char *file_name_of(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A 32-byte text field of a replay, which a hostile file need not end with a NUL.
static void field_text(char out[33], const char field[32])
{
  memcpy(out, field, 32);
  out[32] = 0;
}

// The details frame's top, under the dialog's gold divider (its rows y + 315 to y + 324,
// the light edge below the gold included); the texts in it follow it down.
enum { BROWSER_DETAILS_TOP = 326 };
// The pixel rows inside the list's frame from the first line's top, y + 32, to y + 299: the
// browser shows as many whole lines as fit there, the last one's highlight bar included.
enum { BROWSER_LIST_ROOM = 268 };

void draw_browser(BITMAP *bmp, const REPLAY *selected, const BROWSER_LIST *list,
                  int selected_index, int top, int visible, int x, int y)
{
  const int white = makecol(255, 255, 255), light = makecol(200, 200, 200),
            grey = makecol(155, 155, 155), dark = makecol(55, 55, 55);
  int count = list->count;
  int row_h = text_height(font);

  draw_sprite(bmp, data_bitmap(ITEM_DIALOG), x - 15, y - 15);
  rect(bmp, x + 5, y + 30, x + 305, y + 300, white);
  rect(bmp, x + 295, y + 30, x + 305, y + 300, white);

  double f = count > 0 ? (double)visible / count : 1.0;
  if (f > 1.0)
    f = 1.0;
  int y1 = y + 32;
  if (count > visible)
    y1 = (int)(y + 32 + top * (1.0 - f) * 266.0 / (count - visible));
  rectfill(bmp, x + 297, y1, x + 303, (int)(y1 + f * 266.0), grey);

  // The details frame stands in the panel under the dialog's gold divider.
  rect(bmp, x + 5, y + BROWSER_DETAILS_TOP, x + 394, y + 394, white);
  textout_ex(bmp, data_font(ITEM_FONT_LARGE), "SELECT REPLAY", x + 10, y - 12, -1, -1);

  draw_sprite(bmp, data_bitmap(ITEM_BROWSER_SIDE), x + 310, y + 34);
  draw_sprite(bmp, data_bitmap(ITEM_BROWSER), x + 310, y + 190);
  draw_sprite(bmp, data_bitmap(ITEM_SORT_PANEL), x + 311, y + 260);
  switch (game_options.replay_sort) {
  case REPLAY_SORT_SCORE:
    draw_sprite(bmp, data_bitmap(ITEM_SORT_SCORE), x + 355, y + 274);
    break;
  case REPLAY_SORT_COMBO:
    draw_sprite(bmp, data_bitmap(ITEM_SORT_COMBO), x + 355, y + 286);
    break;
  case REPLAY_SORT_FLOOR:
    draw_sprite(bmp, data_bitmap(ITEM_SORT_FLOOR), x + 321, y + 286);
    break;
  default:
    draw_sprite(bmp, data_bitmap(ITEM_SORT_NAME), x + 321, y + 274);
    break;
  }

  char line[600];
  const BROWSER_ENTRY *shown = 0;
  // Lines and bar stay inside the list's frame.
  set_clip_rect(bmp, x + 6, y + 31, x + 290, y + 299);
  for (int i = 0; i < visible && top + i < count; i++) {
    const BROWSER_ENTRY *e = &list->entries[top + i];
    const char *text = e->is_parent ? ".. (parent directory)"
                       : e->label   ? e->label
                                    : file_name_of(e->path);
    char marker = e->is_dir ? '}' : '{';
    int ry = y + 32 + i * row_h;
    if (top + i == selected_index) {
      shown = e;
      // The bar reaches two rows past the text's line, which are blank at the top of the
      // next line's letters: an underscore on the line's last row stays inside the bar.
      int bar_bottom = ry + row_h + 1;
      rectfill(bmp, x + 7, ry, x + 293, bar_bottom < y + 299 ? bar_bottom : y + 299, grey);
      snprintf(line, sizeof line, "> %c %s", marker, text);
      textout_ex(bmp, font, line, x + 8, ry, dark, -1);
    } else {
      snprintf(line, sizeof line, "  %c %s", marker, text);
      textout_ex(bmp, font, line, x + 8, ry, e->is_dir ? light : white, -1);
    }
  }

  set_clip_rect(bmp, x + 6, 0, x + 390, bmp->h - 1);
  snprintf(line, sizeof line, "< %s >",
           !shown ? "n/a" : shown->label ? shown->label : file_name_of(shown->path));
  textout_ex(bmp, font, line, x + 10, y + BROWSER_DETAILS_TOP + 4, white, -1);
  set_clip_rect(bmp, 0, 0, bmp->w - 1, bmp->h - 1);

  textout_ex(bmp, font, "NAME", x + 10, y + BROWSER_DETAILS_TOP + 21, grey, -1);
  textout_right_ex(bmp, font, "SCORE", x + 180, y + BROWSER_DETAILS_TOP + 21, grey, -1);
  textout_right_ex(bmp, font, "FLOOR", x + 230, y + BROWSER_DETAILS_TOP + 21, grey, -1);
  textout_right_ex(bmp, font, "COMBO", x + 280, y + BROWSER_DETAILS_TOP + 21, grey, -1);
  textout_ex(bmp, font, "DATE ", x + 300, y + BROWSER_DETAILS_TOP + 21, grey, -1);

  if (selected) {
    char text[33];
    field_text(text, selected->name);
    set_clip_rect(bmp, x + 9, 0, x + 133, bmp->h - 1);
    textout_ex(bmp, font, text, x + 10, y + BROWSER_DETAILS_TOP + 36, white, -1);
    set_clip_rect(bmp, 0, 0, bmp->w - 1, bmp->h - 1);
    snprintf(line, sizeof line, "%6d", (int)selected->score);
    textout_right_ex(bmp, font, line, x + 180, y + BROWSER_DETAILS_TOP + 36, white, -1);
    snprintf(line, sizeof line, "%4d", (int)selected->floor);
    textout_right_ex(bmp, font, line, x + 230, y + BROWSER_DETAILS_TOP + 36, white, -1);
    snprintf(line, sizeof line, "%3d", (int)selected->combo);
    textout_right_ex(bmp, font, line, x + 280, y + BROWSER_DETAILS_TOP + 36, white, -1);
    field_text(text, selected->date);
    snprintf(line, sizeof line, "%s ", text);
    textout_ex(bmp, font, line, x + 300, y + BROWSER_DETAILS_TOP + 36, white, -1);
  } else {
    const char *why = shown && shown->is_dir ? "This is a directory." : "Not a valid Vantrel replay.";
    textout_ex(bmp, font, why, x + 10, y + BROWSER_DETAILS_TOP + 36, white, -1);
  }
}

// ---- the screen ----

struct BROWSER_STATE {
  char *dir;
  BROWSER_CURSOR cursor;
  REPLAY *loaded;    // the selected entry's replay, null for folders and invalid files
  int loaded_index;  // the entry it was loaded for; -1 forces a load
  int unlocked;      // the hidden name edit, for this visit
  int repeat;        // passes before a held joystick input acts again
  int rescan;
  int announced;     // the entry the state channel last heard of; -1 after a listing
  int loaded_is_header;  // loaded holds only a world run's header: its replay is not here yet
  int shoulders;     // the pad's folder and export actions pressed since both were up
};

static void drop_loaded(BROWSER_STATE *s)
{
  destroy_replay(s->loaded);
  s->loaded = 0;
  s->loaded_index = -1;
  s->loaded_is_header = 0;
}

static void rescan(BROWSER_STATE *s)
{
  drop_loaded(s);
  if (is_world_folder(s->dir)) {
    scan_world_into(&browser_list);
  } else {
    if (!scan_replay_folder(s->dir))
      game_log("  *** cannot list %s (%s), only its parent is offered", s->dir, strerror(errno));
    add_world_folder_entry(&browser_list, s->dir);
    sort_browser_list(&browser_list, game_options.replay_sort);
  }
  game_log("  listing %s by %s, %d entries", s->dir, sort_name(game_options.replay_sort),
           browser_list.count);
  bound_browser_cursor(&s->cursor, browser_list.count);
  s->rescan = 0;
  s->announced = -1;
  state_line("browser folder=%s sort=%s entries=%d", s->dir, sort_name(game_options.replay_sort),
             browser_list.count);
}

// The selected entry on the state channel, once per move or listing.
static void announce_selected(BROWSER_STATE *s)
{
  if (s->announced == s->cursor.selected)
    return;
  s->announced = s->cursor.selected;
  const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s->cursor);
  state_line("menu browser item=%s", !e ? "" : e->is_parent ? ".." : file_name_of(e->path));
}

// The day a world run was entered, as the tables say, in the date column's form of a
// replay saved here (" 3 Jan 2027"); "" when the tables do not say.
static void world_run_date(const char *run, char *out, int size)
{
  static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  out[0] = 0;
  const WORLD_ROW *runs[WORLD_PERIODS * WORLD_ROWS];
  int n = world_runs(&online.tables, runs, WORLD_PERIODS * WORLD_ROWS);
  for (int i = 0; i < n; i++) {
    int y, m, d;
    if (strcmp(runs[i]->run, run) == 0 && valid_run_date(runs[i]->date) &&
        sscanf(runs[i]->date, "%4d-%2d-%2d", &y, &m, &d) == 3 && m >= 1 && m <= 12) {
      snprintf(out, (size_t)size, "%2d %3s %4d", d, months[m - 1], y);
      return;
    }
  }
}

// A world run is shown and played under its player's online name, which the list entry
// carries as "NAME (SCORE)" (names may hold blanks), not under the name inside its replay;
// and with the day the server entered it, when the tables say, for its date.
static void world_run_labels(const BROWSER_ENTRY *e, REPLAY *r)
{
  char run[64], day[32];
  if (world_entry_run(e, run, sizeof run)) {
    world_run_date(run, day, sizeof day);
    if (day[0]) {
      memset(r->date, 0, sizeof r->date);
      snprintf(r->date, sizeof r->date, "%s", day);
    }
  }
  if (!e->label)
    return;
  const char *paren = strrchr(e->label, '(');
  int n = paren && paren > e->label ? (int)(paren - e->label) - 1 : (int)strlen(e->label);
  memset(r->name, 0, sizeof r->name);
  snprintf(r->name, sizeof r->name, "%.*s", n, e->label);
}

// Loads the selected replay only when the selection moved to another entry: a replay is
// read once, not every frame.
static void load_selected(BROWSER_STATE *s)
{
  if (s->loaded_index == s->cursor.selected && s->loaded_index >= 0)
    return;
  drop_loaded(s);
  const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s->cursor);
  if (!e)
    return;
  s->loaded_index = s->cursor.selected;
  if (!e->is_dir)
    s->loaded = load_replay(e->path);
  if (s->loaded && is_world_folder(s->dir))
    world_run_labels(e, s->loaded);
  // A world run not downloaded yet shows what the tables say of it.
  char run[64];
  if (!s->loaded && is_world_folder(s->dir) && world_entry_run(e, run, sizeof run) &&
      (s->loaded = create_replay(0)) != 0) {
    memset(s->loaded->date, 0, sizeof s->loaded->date);
    world_run_labels(e, s->loaded);
    s->loaded->score = e->values.score;
    s->loaded->floor = e->values.floor;
    s->loaded->combo = e->values.combo;
    s->loaded_is_header = -1;
  }
}

// F1: Allegro's file selector, black on white, which the pad drives too. Only OK changes
// the folder; Cancel leaves the browser where it was.
static void choose_folder(BROWSER_STATE *s)
{
  play_menu_choose();
  drop_loaded(s);
  // With its separator the selector opens inside the folder rather than beside it.
  char path[1024];
  size_t len = strlen(s->dir);
  snprintf(path, sizeof path, "%s%s", s->dir, len && s->dir[len - 1] == '/' ? "" : "/");
  gui_fg_color = makecol(0, 0, 0);
  gui_bg_color = makecol(255, 255, 255);
  install_mouse();
  state_line("screen enter=selector");
  int ok = pad_file_select("Select a new directory and press OK.", path, "kvl", sizeof path, 400, 400);
  state_line("screen leave=selector");
  remove_mouse();
  clear_keybuf();
  if (ok) {
    folder_of_selection(s->dir, path, 1024);
    s->cursor.selected = s->cursor.top = 0;
  }
  s->rescan = -1;
  s->repeat = 1000; // the pad's button that closed the selector does nothing here
}

// Ctrl and the edit key once unlocked, or the pad's folder and export together: a new
// player name written into the selected file, which keeps its date and gets a fresh
// checksum.
static void edit_stored_name(BROWSER_STATE *s)
{
  const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s->cursor);
  // A world run is the server's: its name stays as the tables give it.
  if (!e || !s->loaded || is_world_folder(s->dir))
    return;
  // Exactly the stored field: the entry takes no more than the field keeps with its NUL,
  // so what the player typed is what the file gets.
  char name[sizeof s->loaded->name];
  memset(name, 0, sizeof name);
  memcpy(name, s->loaded->name, strnlen(s->loaded->name, sizeof name - 1));
  stretch_sprite(back_buffer, data_bitmap(ITEM_DIALOG), 120, 140, 380, 140);
  textout_ex(back_buffer, data_font(ITEM_FONT_TITLE), "Enter new name:", 141, 151, 1, -1);
  textout_ex(back_buffer, data_font(ITEM_FONT_TITLE), "Enter new name:", 140, 150, -1, -1);
  if (text_entry(back_buffer, name, 340, data_font(ITEM_FONT_SMALL), 140, 220, 15, sizeof name) != -1) {
    memset(s->loaded->name, 0, sizeof s->loaded->name);
    memcpy(s->loaded->name, name, strnlen(name, sizeof s->loaded->name - 1));
    if (save_replay(e->path, s->loaded, s->loaded->count, 0) == 0)
      game_log("  stored name of %s changed", e->path);
  }
  s->rescan = -1;
}

static void delete_selected(BROWSER_STATE *s)
{
  const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s->cursor);
  if (!e || !s->loaded || s->loaded_is_header)
    return;
  play_menu_choose();
  char question[600];
  snprintf(question, sizeof question, "Do you really want to delete '%s'?", file_name_of(e->path));
  if (message_box(question, "WARNING: It will be gone forever.", -1)) {
    drop_loaded(s);
    if (delete_file(e->path) == 0)
      game_log("  deleted %s", e->path);
  }
  s->rescan = -1;
}

// A world run: downloaded in the background unless it is cached, with a progress line
// under the list (Esc stops waiting; the download goes on and is kept). The worker checks
// it with the game's own verifier before it is kept. Returns the replay, or null.
static REPLAY *choose_world_run(BROWSER_STATE *s, const BROWSER_ENTRY *e)
{
  char run[64], path[160];
  if (!world_entry_run(e, run, sizeof run))
    return 0;
  world_replay_path(run, path, sizeof path);
  game_log("  world run %s chosen", run);
  online_fetch_run(run);
  while (online.fetch_done == 0 && strcmp(online.fetch_run, run) == 0) {
    tick_counter = 0;
    if (keypressed() && (readkey() >> 8) == KEY_ESC)
      return 0;
    blit(data_bitmap(ITEM_TITLE_BACKGROUND), back_buffer, 0, 0, 0, 0, 640, 480);
    draw_browser(back_buffer, s->loaded, &browser_list, s->cursor.selected, s->cursor.top,
                 s->cursor.visible, 120, 40);
    long got, total;
    online_fetch_progress(&got, &total);
    char line[96];
    if (total > 0)
      snprintf(line, sizeof line, "Downloading... %ld of %ld KB", (got + 1023) / 1024,
               (total + 1023) / 1024);
    else
      snprintf(line, sizeof line, "Downloading... %ld KB", (got + 1023) / 1024);
    // The last line inside the details frame, under the replay's header.
    textout_ex(back_buffer, font, line, 130, 40 + BROWSER_DETAILS_TOP + 52, makecol(255, 255, 255), -1);
    present_frame(back_buffer);
    wait_for_tick();
  }
  if (online.fetch_done != 1) {
    message_box("The replay could not be downloaded.", online.fetch_text, 0);
    return 0;
  }
  // Kept only once the worker has played it through: it verifies.
  REPLAY *r = load_replay(path);
  if (r)
    world_run_labels(e, r);
  return r;
}

// Enter or Space. Returns the chosen replay, which the caller then owns.
static REPLAY *choose_selected(BROWSER_STATE *s)
{
  const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s->cursor);
  play_menu_choose();
  if (e && !e->is_dir && is_world_folder(s->dir)) {
    REPLAY *chosen = choose_world_run(s, e);
    if (chosen)
      return chosen;
  } else if (e && e->is_dir) {
    canonical_folder(s->dir, e->path, 1024);
    s->cursor.selected = s->cursor.top = 0;
  } else if (e && s->loaded) {
    game_log("  chose %s", e->path);
    REPLAY *chosen = s->loaded;
    s->loaded = 0;
    s->loaded_index = -1;
    return chosen;
  } else if (e) {
    game_log("  %s: Not a valid Vantrel replay.", e->path);
  }
  s->rescan = -1;
  return 0;
}

// The sort order after the current one, going right (next) or left through name, score,
// combo and floor; as the letter key that picks it.
static int next_sort_key(int sort, int right)
{
  static const int order[] = {REPLAY_SORT_NAME, REPLAY_SORT_SCORE, REPLAY_SORT_COMBO,
                              REPLAY_SORT_FLOOR};
  static const int keys[] = {KEY_N, KEY_S, KEY_C, KEY_F};
  int at = 0;
  for (int i = 0; i < 4; i++)
    if (order[i] == sort)
      at = i;
  return keys[(at + (right ? 1 : 3)) % 4];
}

// The pad's folder and export actions act when let go, so that pressing both makes the
// stored-name edit instead: folder alone is F1, export alone is V. Returns the key, or 0;
// BROWSER_PAD_EDIT once both are down.
enum { BROWSER_PAD_EDIT = -1 };
static int browser_pad_chord(int *seen, int pad)
{
  const int both = CTRL_FOLDER | CTRL_EXPORT;
  int held = pad & both;
  if (held) {
    int before = *seen;
    *seen |= held;
    if (*seen != before)
      state_line("browser held=%s", *seen == both ? "both" : *seen == CTRL_FOLDER ? "folder" : "export");
    // Once both were down, neither acts when let go.
    return (*seen & both) == both && (before & both) != both ? BROWSER_PAD_EDIT : 0;
  }
  int was = *seen;
  *seen = 0;
  if (was == CTRL_FOLDER)
    return KEY_F1;
  if (was == CTRL_EXPORT)
    return BROWSER_EXPORT_KEY;
  return 0;
}

// The pad's input as the browser's keys: up, down, jump (Enter), back (Esc), left and right
// (the sort order), pause (Del, which asks first), folder (F1), export (V), and folder with
// export (the stored-name edit). A held direction or button acts at once, then every 20
// passes while it is held. The counter starts high, so an input still held from the menu
// does nothing.
static void joystick_repeat(BROWSER_STATE *s, CONTROLS *controls)
{
  watch_gamepad();
  int pad = controls->use_joystick ? gamepad_state() : 0;
  int chord = browser_pad_chord(&s->shoulders, pad);
  if (chord == BROWSER_PAD_EDIT)
    edit_stored_name(s);
  else if (chord)
    simulate_keypress(chord << 8);
  const int keys = CTRL_UP | CTRL_DOWN | CTRL_LEFT | CTRL_RIGHT | CTRL_JUMP | CTRL_BACK |
                   CTRL_PAUSE | CTRL_RACE;
  if (!(pad & keys)) {
    s->repeat = 0;
    return;
  }
  if (s->repeat == 0) {
    if (pad & CTRL_DOWN)
      simulate_keypress(KEY_DOWN << 8);
    if (pad & CTRL_UP)
      simulate_keypress(KEY_UP << 8);
    if (pad & CTRL_RACE)
      simulate_keypress(BROWSER_RACE_KEY << 8);
    else if (pad & CTRL_JUMP)
      simulate_keypress(KEY_ENTER << 8);
    if (pad & CTRL_BACK)
      simulate_keypress(KEY_ESC << 8);
    if (pad & (CTRL_LEFT | CTRL_RIGHT))
      simulate_keypress(next_sort_key(game_options.replay_sort, pad & CTRL_RIGHT) << 8);
    if (pad & CTRL_PAUSE)
      simulate_keypress(KEY_DEL << 8);
    s->repeat = BROWSER_REPEAT_PASSES;
  }
  if (s->repeat > 0)
    s->repeat--;
}

// With VANTREL_BROWSER_STATS naming a file, the browser writes there, after its first frame
// and then once every 50 frames: the milliseconds from opening to the first frame, the
// frames drawn and the milliseconds since opening. Only the benchmark sets it.
struct BROWSER_STATS {
  const char *path;
  std::chrono::steady_clock::time_point opened;
  double first_ms;
  long frames;
};

static double ms_since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

static void count_browser_frame(BROWSER_STATS *st)
{
  if (!st->path)
    return;
  st->frames++;
  if (st->frames == 1)
    st->first_ms = ms_since(st->opened);
  if (st->frames == 1 || st->frames % 50 == 0) {
    if (FILE *f = fopen(st->path, "w")) {
      fprintf(f, "%.1f %ld %.1f\n", st->first_ms, st->frames, ms_since(st->opened));
      fclose(f);
    }
  }
}

static void start_export(BROWSER_STATE *s, VIDEO_EXPORT *x)
{
  const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s->cursor);
  if (!e || !s->loaded || x->state == EXPORT_RUNNING || x->state == EXPORT_CANCELLING)
    return;
  play_menu_choose();
  char folder[1024];
  videos_folder(folder, sizeof folder, user_folder);
  if (start_video_export(x, e->path, folder)) {
    game_log("  exporting %s to %s", e->path, x->out_path);
    state_line("export state=running file=%s", x->out_path);
  } else {
    x->state = EXPORT_FAILED;
    game_log("  export failed: %s", x->message);
    state_line("export state=failed file=%s", e->path);
  }
}

// Follows the export between frames; *notice counts down the passes its outcome shows,
// *percent is the share done that the state channel last heard of (-1: none yet).
static void follow_export(VIDEO_EXPORT *x, int *notice, int *percent)
{
  int was = x->state;
  poll_video_export(x);
  if (x->state == EXPORT_RUNNING && x->total > 0 && x->done * 100 / x->total != *percent) {
    *percent = (int)(x->done * 100 / x->total);
    state_line("browser export percent=%d", *percent);
  }
  if (x->state == was) {
    if (*notice > 0)
      (*notice)--;
    return;
  }
  *notice = EXPORT_NOTICE_PASSES;
  *percent = -1;
  if (x->state == EXPORT_DONE) {
    game_log("  export finished: %s", x->out_path);
    state_line("export state=done file=%s", x->out_path);
  } else if (x->state == EXPORT_FAILED) {
    game_log("  export failed: %s", x->message);
    state_line("export state=failed file=%s", x->out_path);
  } else if (x->state == EXPORT_CANCELLED) {
    game_log("  export cancelled");
    state_line("export state=cancelled file=%s", x->out_path);
  }
}

static void draw_export_line(BITMAP *bmp, const VIDEO_EXPORT *x, int notice)
{
  char line[1400];
  switch (x->state) {
  case EXPORT_RUNNING:
    if (x->total > 0)
      snprintf(line, sizeof line, "Exporting %s: %ld%%   (Esc cancels)", x->out_name,
               x->done * 100 / x->total);
    else
      snprintf(line, sizeof line, "Exporting %s: checking the replay   (Esc cancels)", x->out_name);
    break;
  case EXPORT_CANCELLING:
    snprintf(line, sizeof line, "Cancelling the export...");
    break;
  case EXPORT_DONE:
    snprintf(line, sizeof line, "Video saved: %s", x->out_path);
    break;
  case EXPORT_FAILED:
    snprintf(line, sizeof line, "Export failed: %s", x->message);
    break;
  case EXPORT_CANCELLED:
    snprintf(line, sizeof line, "Export cancelled.");
    break;
  default:
    return;
  }
  if (x->state >= EXPORT_DONE && notice <= 0)
    return;
  set_clip_rect(bmp, 8, 0, 631, bmp->h - 1);
  textout_centre_ex(bmp, font, line, 320, 446, makecol(255, 255, 255), -1);
  set_clip_rect(bmp, 0, 0, bmp->w - 1, bmp->h - 1);
}

REPLAY *replay_browser(CONTROLS *controls, char *dir)
{
  BROWSER_STATS stats = { getenv("VANTREL_BROWSER_STATS"), std::chrono::steady_clock::now(), 0, 0 };
  FONT *old_font = font;
  font = data_font(ITEM_FONT_SMALL);
  BROWSER_STATE s;
  memset(&s, 0, sizeof s);
  s.dir = dir;
  s.cursor.visible = BROWSER_LIST_ROOM / text_height(font);
  if (s.cursor.visible < 1)
    s.cursor.visible = 1;
  s.loaded_index = -1;
  s.repeat = 1000;
  s.rescan = -1;
  VIDEO_EXPORT exporting;
  memset(&exporting, 0, sizeof exporting);
  int export_notice = 0, export_percent = -1;
  clear_keybuf();
  game_log(" replay browser opened");
  state_line("screen enter=browser");

  REPLAY *result = 0;
  replay_browser_race = 0;
  for (int done = 0; !done;) {
    tick_counter = 0;
    if (s.rescan)
      rescan(&s);
    bound_browser_cursor(&s.cursor, browser_list.count);
    load_selected(&s);
    joystick_repeat(&s, controls);
    follow_export(&exporting, &export_notice, &export_percent);

    if (keypressed()) {
      int pressed = readkey();
      int k = pressed >> 8;
      int count = browser_list.count;
      switch (k) {
      case KEY_UP:
        if (s.cursor.selected > 0)
          play_menu_change();
        browser_cursor_up(&s.cursor, count);
        break;
      case KEY_DOWN:
        if (s.cursor.selected < count - 1)
          play_menu_change();
        browser_cursor_down(&s.cursor, count);
        break;
      case KEY_ENTER:
      case KEY_ENTER_PAD:
      case KEY_SPACE:
        result = choose_selected(&s);
        done = result != 0;
        break;
      case KEY_ESC:
        // The first Esc stops an export; the browser stays.
        if (exporting.state == EXPORT_RUNNING) {
          cancel_video_export(&exporting);
          break;
        }
        drop_loaded(&s);
        play_menu_choose();
        done = -1;
        break;
      case KEY_N:
      case KEY_S:
      case KEY_C:
      case KEY_F:
        game_options.replay_sort = k == KEY_S   ? REPLAY_SORT_SCORE
                                   : k == KEY_C ? REPLAY_SORT_COMBO
                                   : k == KEY_F ? REPLAY_SORT_FLOOR
                                                : REPLAY_SORT_NAME;
        s.rescan = -1;
        break;
      case BROWSER_RACE_KEY: {
        // A replay only: a folder is not raced, and R on one does nothing.
        const BROWSER_ENTRY *e = browser_selected_entry(&browser_list, &s.cursor);
        if (e && !e->is_dir) {
          char name[256];
          snprintf(name, sizeof name, "%s", file_name_of(e->path));
          result = choose_selected(&s);
          done = result != 0;
          replay_browser_race = result ? -1 : 0;
          if (result)
            state_line("browser race file=%s", name);
        }
        break;
      }
      case KEY_DEL:
        delete_selected(&s);
        break;
      case KEY_F1:
        choose_folder(&s);
        break;
      case BROWSER_EXPORT_KEY:
        start_export(&s, &exporting);
        break;
      case BROWSER_UNLOCK_KEY:
        s.unlocked = -1;
        break;
      case BROWSER_EDIT_KEY:
        // Ctrl is judged by the character the key gave when it was pressed (Ctrl+E gives
        // 5); a quick press has let go of Ctrl by the time the key is read.
        if (s.unlocked && ((pressed & 0xFF) == 5 || (key_shifts & KB_CTRL_FLAG)))
          edit_stored_name(&s);
        break;
      default:
        break;
      }
    }
    if (done)
      break;
    // What the key changed (the sort, the selection) is on this frame, not the next.
    if (s.rescan)
      rescan(&s);
    bound_browser_cursor(&s.cursor, browser_list.count);
    load_selected(&s);
    blit(data_bitmap(ITEM_TITLE_BACKGROUND), back_buffer, 0, 0, 0, 0, 640, 480);
    draw_browser(back_buffer, s.loaded, &browser_list, s.cursor.selected, s.cursor.top,
                 s.cursor.visible, 120, 40);
    draw_export_line(back_buffer, &exporting, export_notice);
    present_frame(back_buffer);
    if (state_channel_fd >= 0)
      announce_selected(&s);
    count_browser_frame(&stats);
    wait_for_tick();
  }
  // Leaving the browser stops an export that is still running.
  if (exporting.state == EXPORT_RUNNING || exporting.state == EXPORT_CANCELLING) {
    end_video_export(&exporting);
    game_log("  export cancelled");
    state_line("export state=cancelled file=%s", exporting.out_path);
  }
  drop_loaded(&s);
  free_browser_list(&browser_list);
  font = old_font;
  state_line("screen leave=browser");
  return result;
}
