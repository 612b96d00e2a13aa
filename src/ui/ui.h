// Widgets: the menu system with its value records, dialogs and text entry.
#pragma once
#include <allegro.h>

// The menu record holds a controls record of its own.
#include "input/input.h"

// ---- Menu value records shared with the shell (menu_values.cpp) ----
struct MENU_CHOICE {
  int index;
  int count;
  const char *names[3];
};

// A volume bar: value from min to max in steps of step.
struct MENU_SLIDER {
  int value;
  int min;
  int max;
  int step;
};

// A number from 0 to max inclusive (the start floor).
struct MENU_RANGE {
  int value;
  int max;
};

extern MENU_CHOICE eye_candy_choice;
extern MENU_SLIDER sound_slider;
extern MENU_SLIDER music_slider;
extern MENU_RANGE start_floor_range;

int slider_value(const MENU_SLIDER *s);
int choice_index(const MENU_CHOICE *c);

// ---- Menu system (menu.cpp, menu_draw.cpp, menu_tables.cpp) ----
// MENU_ITEM.flags bits.
enum {
  MI_SELECTED = 1,    // the cursor is on this item
  MI_SLIDER = 2,      // value: MENU_SLIDER
  MI_TOGGLE = 4,      // value: int switch, "YES" or "NO"
  MI_CHOICE = 8,      // value: MENU_CHOICE
  MI_PICTURES = 16,   // value: MENU_RANGE, three data file pictures after the label
  MI_CHARACTER = 32,  // value: MENU_CHARACTER, its picture after the label, its palette applied
  MI_KEY = 64,        // value: int scancode inside player_controls
  MI_LAST = 128,      // last item of the table
  MI_ACTION = 256     // value: MENU_ACTION, run when chosen, its state shown as YES or NO
};

// Action codes of menu items. Codes that end handle_menu are returned to its caller.
enum {
  MC_NONE = 0,
  MC_START = 101,
  MC_SUBMENU = 103,        // value: first item of the submenu's table
  MC_INSTRUCTIONS = 104,
  MC_EXIT = 107,
  MC_BACK = 108,
  MC_SLIDER_UP = 109,
  MC_SLIDER_DOWN = 110,
  MC_CHOICE_DOWN = 111,
  MC_CHOICE_UP = 112,
  MC_TOGGLE = 113,
  MC_REDEFINE_KEY = 114,
  MC_FLOOR_DOWN = 118,
  MC_FLOOR_UP = 119,
  MC_CHARACTER_DOWN = 120,
  MC_CHARACTER_UP = 121,
  MC_LOAD_REPLAY = 122,
  MC_SAVE_REPLAY = 123,
  MC_WATCH_REPLAY = 124,
  MC_ACTION = 125,         // value: MENU_ACTION
  MC_DAILY = 126           // "Daily Climb"
};

// An item that runs a screen of its own inside the menu (turning online play on or off).
struct MENU_ACTION {
  void (*run)(void);
  const int *state;  // shown after the label as YES (non-zero) or NO; null shows NO
};

// Room format_menu_item needs: a 127-character label plus the longest value text.
enum { MENU_TEXT_SIZE = 256 };

struct MENU_ITEM {
  char label[128];
  int choose_code;  // returned for JUMP or SELECT; 0 for none
  int left_code;
  int right_code;
  unsigned int flags;
  void *value;      // what the item edits or opens, by flags and codes
};

// The build renames Allegro's GUI record of this name (see CMakeLists.txt).
#undef MENU

// What every menu shares; submenus run as nested handle_menu calls on the same record.
struct MENU {
  FONT *font;
  int line_height;       // text_height of font, set by reset_menu
  CONTROLS menu_controls;  // the fixed keyboard record (arrows, Space, Enter)
  BITMAP *cursor;
  int cursor_index;      // selected item; the caller sets where the cursor starts
  DATAFILE *data;        // source of the MI_PICTURES pictures
  int picture_index;     // data file item of the first of those three pictures
  // Set by the caller before handle_menu, which clears it: input that is held when the
  // menu opens acts only after every key and pad input has been let go, rather than again
  // after the repeat delay.
  int wait_for_release;
};

// Frames an input held from before a screen opened has been ignored there when the state
// channel says so ("held screen=..."): longer than any repeat that would have acted on it.
enum { HELD_REPORT_FRAMES = 50 };

// The tables. Each ends with the MI_LAST item. The main menu has room for one more item
// ("Daily Climb", put in while the daily climb is offered).
enum { MAIN_MENU_ROOM = 6 };
extern MENU_ITEM main_menu[MAIN_MENU_ROOM];
// The table handle_menu is showing (set before each frame's background is drawn).
extern MENU_ITEM *menu_shown;
// Puts item in at index (the items from there move down); the table must have room.
void insert_menu_item(MENU_ITEM *items, int index, const MENU_ITEM *item);
extern MENU_ITEM options_menu[];
extern MENU_ITEM game_options_menu[];
extern MENU_ITEM gfx_menu[];
extern MENU_ITEM sound_menu[];
extern MENU_ITEM controls_menu[];
extern MENU_ITEM after_game_menu[];
// "Online Play" in the game options; its run is set by the shell.
extern MENU_ACTION online_play_action;
// The state shared by the main menu, its submenus and the after-game menu.
extern MENU main_menu_state;

// Runs a menu until an item returns an action code (101, 104, 107, 108, 122, 123, 124, 126).
// Every tick it polls the controls, acts on them, then draws background (or clears bmp)
// and the menu and presents bmp, so an answer is on the next presented frame. The first
// frame ignores input. Submenus open inside.
int handle_menu(MENU_ITEM *items, MENU *menu, CONTROLS *controls, BITMAP *bmp,
                void (*background)(void), int x, int y);
// Takes item index out of a table (the items after it move up); the MI_LAST item stays.
void remove_menu_item(MENU_ITEM *items, int index);
// Selects item index (clearing every other) and sets line_height.
void reset_menu(MENU_ITEM *items, MENU *menu, int index);
void draw_menu(BITMAP *bmp, MENU_ITEM *items, MENU *menu, int x, int y);
// The input of one frame: unless controls is null, moves the cursor by the last poll of
// controls and of menu->menu_controls and returns the action code (0 for none).
// *value_out gets the selected item's value.
int menu_input(MENU_ITEM *items, MENU *menu, CONTROLS *controls, void **value_out);
// One frame: menu_input, then the menu drawn as it now stands.
int menu_frame(BITMAP *bmp, MENU_ITEM *items, MENU *menu, CONTROLS *controls, int x, int y,
               void **value_out);
// The item's text into out (MENU_TEXT_SIZE bytes).
void format_menu_item(const MENU_ITEM *item, char *out);

// ---- Where draw_menu puts a menu's values (menu_draw.cpp) ----
// Every item with a value shows it at one column of its menu, a blank past the menu's
// longest "label:". The character and the start floor show arrows where the list goes on;
// past the highest unlocked start floor a padlock stands instead of the right arrow.
enum { MENU_SIGN_NONE = 0, MENU_SIGN_MORE = 1, MENU_SIGN_LOCKED = 2 };
// The column, from the menu's x; 0 for a menu without values.
int menu_value_column(const MENU_ITEM *items, const MENU *menu);
// The signs beside the item's value (MENU_SIGN_*); false for an item that shows none.
bool menu_item_signs(const MENU_ITEM *item, int *left, int *right);
// Where one row's parts stand, in the bitmap's pixels: the label's text, the left arrow,
// the value's pictures (or its text) and the right arrow or padlock. Widths of 0 are parts
// the row does not show.
struct MENU_BOX {
  int x, y, w, h;
};
struct MENU_ROW_LAYOUT {
  MENU_BOX label, left, value, right;
};
void menu_row_layout(const MENU_ITEM *items, const MENU *menu, int k, int x, int y,
                     MENU_ROW_LAYOUT *out);
// The line under a menu that says what a locked item needs, while one is selected; false
// when there is none. The text goes into out (size bytes).
bool menu_locked_hint(const MENU_ITEM *item, char *out, int size);
// Where that line stands under the menu drawn at x, y; false while none is shown.
bool menu_hint_layout(const MENU_ITEM *items, const MENU *menu, int x, int y, MENU_BOX *out);
// Changes the value record of a value code (109-121 but 114); returns -1 when code is one,
// else 0.
int apply_menu_value(int code, void *value);
// The repeat control of handle_menu, one call per frame with whether any input is held.
// Returns -1 when input acts on the next frame. counter starts at 0.
int menu_input_enabled(int *counter, int held);
void play_menu_change(void);
void play_menu_choose(void);

// ---- Dialogs and text entry (dialog.cpp) ----
// A box over the dimmed screen with one or two lines (null for none). With ask set, a
// YES/NO question: returns -1 for YES, 0 for NO. Restores the screen it found, using
// back_buffer as its store.
int message_box(const char *line1, const char *line2, int ask);
// The text of a message box fitted to the screen: each line broken at its spaces (a word
// wider than the box at a letter) onto the lines after it, at most max_lines in all, the
// last shortened with "..." when the rest does not fit. Server text of any length stays
// inside the box.
enum { MESSAGE_BOX_LINES = 3, MESSAGE_BOX_TEXT_WIDTH = 576, MESSAGE_LINE_BYTES = 256 };
struct MESSAGE_LINES {
  int count;
  char text[MESSAGE_BOX_LINES][MESSAGE_LINE_BYTES];
};
void fit_message_lines(FONT *f, const char *line1, const char *line2, int max_lines, int width,
                       MESSAGE_LINES *out);
// A rectangle on the 640x480 frame.
struct SCREEN_RECT {
  int x, y, w, h;
};
// Where the dialog picture, stretched to h rows from y, has the gold rule over its footer
// (text above it stays clear of it) and the footer band under the rule, [top, bottom).
struct DIALOG_BANDS {
  int rule_top, footer_top, footer_bottom;
};
DIALOG_BANDS dialog_bands(int y, int h);
// The keys of a dialog drawn as the box (x, y, w, h) stretched from the dialog picture: in
// the footer band, centred, shortened with "..." to the box's inside (20 pixels each side).
void draw_dialog_hint(BITMAP *bmp, FONT *f, const char *keys, int x, int y, int w, int h);
// Where everything of a message box stands: the box grows downwards from its 100 rows when
// its lines, or the YES and NO keys under them, would reach its footer; the key hint stands
// in the footer band.
struct MESSAGE_BOX_LAYOUT {
  SCREEN_RECT box;
  int lines;
  SCREEN_RECT line[MESSAGE_BOX_LINES];
  SCREEN_RECT yes, no;  // w 0 in a notice
  SCREEN_RECT footer, hint;
  char hint_text[MESSAGE_LINE_BYTES];
};
// The key hint of a notice or a question, for the keyboard or for a pad.
const char *message_box_hint(int ask, int pad);
void message_box_layout(FONT *f, const MESSAGE_LINES *text, int ask, int pad,
                        MESSAGE_BOX_LAYOUT *out);
// The box of message_box on bmp (640x480): dimmed screen, box, title and fitted text.
void draw_message_box(BITMAP *bmp, const char *line1, const char *line2, int ask);
// One line of text no wider than width in f: shortened at its end with "...".
void fit_text_line(FONT *f, const char *text, int width, char *out, int size);
// A path (arbitrary bytes: a folder may be named anything) as a line of at most width
// pixels: every character but printable ASCII shown as '?', the front cut off after "..."
// (at a '/' where one serves) so that the file name at its end stays.
void fit_path_text(FONT *f, const char *path, int width, char *out, int size);
// Darkens the whole bitmap through light_table.
void dim_screen(BITMAP *bmp);
// Edits text (UTF-8, size bytes of room) in place in a field width pixels wide at x, y.
// Returns 0 for Enter, -2 for Tab, Up or Down, -1 for Esc. Never writes past size bytes.
int text_entry(BITMAP *bmp, char *text, int width, FONT *font, int x, int y, int colour,
               int size);

// The letter picker of text_entry, for a pad: Left and Right move through the letters, the
// digits, a few marks, the rubout symbol and the finish mark; jump enters the letter, takes
// the last one back on the rubout symbol, or ends the field on the finish mark (as Enter,
// and as pause does); up and down go to another field; back cancels as Esc.
struct TEXT_PICKER {
  int index;  // into the picker's alphabet
  int delay;  // frames before a held Left or Right moves again
  int held;   // the pad's action bits of the last frame
};
enum { PICKER_RUBOUT = -2, PICKER_FINISH = -3, PICKER_FIRST_REPEAT = 12, PICKER_REPEAT = 4 };
void init_text_picker(TEXT_PICKER *p);
int text_picker_count(void);
// The character at index: a letter, PICKER_RUBOUT or PICKER_FINISH (0 outside).
int text_picker_char(int index);
// One frame of the pad's action bits: edits text (limit characters, size bytes) and returns
// 1 to go on, or the text_entry result (0, -1, -2).
int text_picker_input(TEXT_PICKER *p, int pad, char *text, int size, int limit);

// Allegro's file selector (file_select_ex, same arguments and result) with the pad as well
// as the keyboard and the mouse: Allegro's own reading of the pad is kept quiet, and the
// pad's actions through the game's map become keys of the selector: up and down the arrow
// keys (moving in the list, from the path to the list), right Tab and left Tab backwards
// (the focus through the path, the list, OK and Cancel), jump Enter (open the folder,
// choose the file, press the button under the focus), back Esc (Cancel). The button that
// closed it may still be held on return: the caller lets it act only once let go. On the
// state channel: "selector entries=N path=TEXT" when the path shown or the list's length
// changes, "selector focus=path|list|OK|Cancel" when the focus moves.
int pad_file_select(const char *message, char *path, const char *ext, int size, int w, int h);
// The keys the pad gives a GUI dialog on one pass: each action pressed since the last pass
// at once, a held direction again after GUI_PAD_FIRST_REPEAT_MS and then every
// GUI_PAD_REPEAT_MS. Writes up to 6 keys as simulate_keypress takes them (scancode << 8 |
// character), GUI_PAD_TAB_BACK for one step of the focus backwards, and returns how many.
struct GUI_PAD {
  int held;          // the action bits of the last pass
  long long due_ms;  // when a held direction gives its key again
};
enum { GUI_PAD_FIRST_REPEAT_MS = 400, GUI_PAD_REPEAT_MS = 100, GUI_PAD_TAB_BACK = -1 };
int gui_pad_keys(GUI_PAD *p, int pad, long long now_ms, int keys[6]);

// Parts of the dialogs that need no screen.
// Width of a message box's text area: the wider line in font (a missing one counts as
// " "), at least 200.
int message_box_width(FONT *f, const char *line1, const char *line2);
// The answer after one tick's input on the two records (player's and menu's): LEFT gives
// YES (-1), RIGHT NO (0), RIGHT winning. Sets *done when Esc (answer NO), JUMP or SELECT.
int message_box_input(int answer, const CONTROLS *player, const CONTROLS *menu, int esc,
                      int *done);
// Most characters a field allows: width over the width of "w", less two (no limit from the
// field when "w" has no width), and never more than fits in size bytes with its terminator.
int text_entry_limit(int width, FONT *f, int size);
// One key for text_entry: scancode and character as ureadkey gives them. Returns 1 to go
// on, or the text_entry result. text stays terminated within size bytes.
int text_entry_key(char *text, int size, int limit, int scancode, int ch);
