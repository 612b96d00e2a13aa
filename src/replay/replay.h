// Replays: the recorded-game record, its run-length input log, and the ".kvl" file format
// with its damage check.
#pragma once
#include <allegro.h>
#include <stdint.h>

// Bits recorded per pass: CTRL_LEFT, CTRL_RIGHT, CTRL_JUMP and REPLAY_END.
enum { REPLAY_END = 128, REPLAY_INPUT_MASK = 147 };
// Room of the log of a game being recorded; the log grows past it when a game needs more.
enum { REPLAY_RECORD_ENTRIES = 64000 };
// Entries kept beyond count for the recorder's end marker.
enum { REPLAY_HEADROOM = 4 };
// Size of the file header; each entry adds 5 bytes.
enum { REPLAY_HEADER_BYTES = 98, REPLAY_ENTRY_BYTES = 5 };

struct REPLAY_ENTRY {
  uint8_t bits;  // input of the run
  int32_t run;   // further passes for which bits holds
};

struct REPLAY {
  char magic[6];       // "KVL1" "30"
  int32_t count;       // entries in the log (the capacity while recording)
  char name[32];
  char date[32];
  int32_t checksum;
  int32_t score;
  int32_t floor;
  int32_t combo;
  int32_t rejump;      // 0 off, -1 on
  int32_t seed;
  REPLAY_ENTRY *entries;  // room for capacity + REPLAY_HEADROOM entries
  int32_t capacity;       // entries the log can hold before it must grow (not stored)
};

// The one replay being recorded or played; whoever replaces it destroys the old one first.
extern REPLAY *current_replay;

// A new record with count zeroed entries, name "Dorvik", date "no date"; null when memory
// runs out or count is negative.
REPLAY *create_replay(int count);
void destroy_replay(REPLAY *r);
// Makes room for at least `count` entries (plus the headroom), keeping the log; the new
// entries are zero. Returns -1, or 0 when memory runs out (the record is unchanged).
int grow_replay(REPLAY *r, int count);
int32_t replay_checksum(const REPLAY *r);
// A complete replay whose checksum holds, or null (missing, short, damaged, not a replay).
REPLAY *load_replay(const char *path);
// The same without the checksum test (every size is still checked), for inspecting a
// damaged file; compare replay_checksum with the stored checksum.
REPLAY *load_replay_unchecked(const char *path);
// Saves count entries of r to path; with stamp_date the date is today's, otherwise the date
// of the replay already at path is kept when there is one. Sets r's count and checksum.
// Returns 0, or -1 when the file cannot be written.
int save_replay(const char *path, REPLAY *r, int count, int stamp_date);
// One header value without checking the file: selector 2 score, 3 combo, 4 floor, other 0.
// 0 when the file cannot be opened, -1 when it is no replay.
int peek_replay_value(const char *path, int selector);

// ---- Headless games (replay_run.cpp): the replay tool, the tests and the benchmark ----
// The values a pass leaves behind, as the replay tool traces them.
struct PASS_SNAPSHOT {
  int pass;  // counted from 1
  double x, y, vx, vy;
  int jump_state, floor, scroll, combo_timer, combo_floors, combo_points, best_combo,
      death_counter;
};
// Called after every pass of a headless game.
typedef void (*PASS_OBSERVER)(const PASS_SNAPSHOT *s, void *context);

struct GAME_OUTCOME {
  int passes;
  int score;     // 10 x floor + combo points
  int floor;
  int combo;     // best combo
  int finished;  // -1 when the game ended as a played game ends, 0 when it was cut off
  int overrun;   // -1 when it was cut off because the log went on after the fall
};

// Passes a replay may run on after its input ran out while its player still stands.
enum { REPLAY_IDLE_LIMIT = 100000 };

void take_snapshot(PASS_SNAPSHOT *s, int pass);
// Plays current_replay through the rules exactly as watching it does, until the end of the
// first pass after which its log is used up while the player has fallen out (finished).
// A replay cannot need more: it is cut off (not finished) on the pass that finds input for
// a player who has fallen out (overrun), or REPLAY_IDLE_LIMIT passes after the log ran out
// with the player still in the game. Consumes the log.
void simulate_replay(GAME_OUTCOME *out, PASS_OBSERVER observer, void *context);

// One step of an input script: hold these action bits (CTRL_LEFT, CTRL_RIGHT, CTRL_JUMP)
// for this many passes.
struct INPUT_STEP {
  int ticks;
  int bits;
};
// Records a game into a new current_replay as a live game is recorded: the script is
// pressed on the player's keys; then nothing until the player has fallen out, then jump
// once the death counter has passed 250, which ends the game. finished is 0 when the
// player had not fallen out REPLAY_IDLE_LIMIT passes after the script.
void record_scripted_game(int seed, int rejump_setting, const INPUT_STEP *steps, int count,
                          GAME_OUTCOME *out, PASS_OBSERVER observer, void *context);
void watch_replay(const char *path);

// ---- Header values for listing (replay_file.cpp) ----
// What the replay browser needs of a file without loading its log.
struct REPLAY_SUMMARY {
  int32_t score;
  int32_t floor;
  int32_t combo;
};
// Reads the header once: 0 (values zero) when the file cannot be opened, -1 when it is no
// replay (values zero), 1 when it has the replay magic. The checksum is not tested: a
// damaged file still lists and sorts by its header.
int peek_replay_summary(const char *path, REPLAY_SUMMARY *out);

// ---- The replay browser's list (replay_list.cpp) ----
// Sort orders of the browser, kept in game_options.replay_sort.
enum { REPLAY_SORT_NAME = 1, REPLAY_SORT_SCORE = 2, REPLAY_SORT_COMBO = 3, REPLAY_SORT_FLOOR = 4 };

struct BROWSER_ENTRY {
  char *path;         // folder, "/" and file name, as the folder walk delivers it; owned
  uint8_t is_dir;     // 1 for a folder
  uint8_t is_parent;  // 1 for ".."
  int openable;       // -1 when the header could be read (sort values below), 0 otherwise
  REPLAY_SUMMARY values;
};

// The list grows as the folder needs; nothing in a folder is left out for its size.
struct BROWSER_LIST {
  BROWSER_ENTRY *entries;
  int count;
  int room;
};

extern BROWSER_LIST browser_list;

// Rebuilds browser_list from dir: folders (".." among them, "." left out), then ".kvl"
// files (any case) that are not plainly something else, sorted by game_options.replay_sort.
// Each file's header is read once here; sorting reads no file.
void scan_replay_folder(const char *dir);
void scan_folder_into(BROWSER_LIST *list, const char *dir, int sort_key);
void sort_browser_list(BROWSER_LIST *list, int sort_key);
void free_browser_list(BROWSER_LIST *list);

// Where the browser's list is scrolled to: the selected entry and the first visible row.
// Every function leaves selected inside the list (0 when it is empty) and top such that the
// selection is visible.
struct BROWSER_CURSOR {
  int selected;
  int top;
  int visible;  // rows that fit in the list frame, at least 1
};
void browser_cursor_up(BROWSER_CURSOR *c, int count);
void browser_cursor_down(BROWSER_CURSOR *c, int count);
// After a rescan or a deletion: a selection past the end goes back to the first entry.
void bound_browser_cursor(BROWSER_CURSOR *c, int count);
// The selected entry, or null when the list is empty.
const BROWSER_ENTRY *browser_selected_entry(const BROWSER_LIST *list, const BROWSER_CURSOR *c);

// Puts path into dir (size bytes) made absolute and canonical, "." and ".." resolved and no
// separator at the end unless it is the root folder itself.
void canonical_folder(char *dir, const char *path, int size);
// The folder the file selector's answer names: the answer itself when it is a folder, else
// its folder part; a bare file name means the working folder. Never the root by accident.
void folder_of_selection(char *dir, const char *chosen, int size);

// ---- The replay browser screen (browser.cpp) ----
// Shows the replays and folders of dir (changed in place to the folder last shown, at most
// 1023 characters) until the player chooses a replay, which the caller then owns, or leaves
// with Esc (null).
struct CONTROLS;
REPLAY *replay_browser(CONTROLS *controls, char *dir);
// Draws the whole browser screen at (x, y) into bmp with Allegro's current font as the
// list font; selected is the loaded replay of the selected entry or null.
void draw_browser(BITMAP *bmp, const REPLAY *selected, const BROWSER_LIST *list,
                  int selected_index, int top, int visible, int x, int y);

// ---- After-game menu (after_game.cpp, save_dialog.cpp) ----
// The menu after a recorded game: "Play Again", "Watch Replay", "Save Replay",
// "Main Menu". Returns 1 for "Play Again", 0 for "Main Menu".
int replay_menu(void);
// The save dialog: a name and a file name, then a copy of the last game under replays/.
// score, floor and combo are the finished game's, for the proposed file name.
void save_replay_dialog(int score, int floor, int combo);

// Bytes of the dialog's two text buffers.
enum { SAVE_TEXT_BYTES = 512 };
// The file name offered for a player's game: "name_score_floor_combo" with every
// character outside letters and digits made "_".
void propose_replay_file_name(const char *name, int score, int floor, int combo, char *out,
                              int size);
// The path under "replays/" that a typed file name saves to: leading dots and separators
// go, any extension becomes ".kvl", and only letters, digits and "_" are kept, so the file
// always lands in the replays folder. Returns -1, or 0 for a name that keeps nothing or
// names the last game (which every game overwrites).
int replay_save_path(const char *typed, char *path, int size);

// Keeps name as last_player_name, cut to its size (never inside a UTF-8 character).
void remember_player_name(const char *name);

// What committing the save dialog came to.
enum {
  SAVE_DONE = 0,
  SAVE_NO_NAME,         // the name field is empty
  SAVE_NO_FILE_NAME,    // the file name field is empty
  SAVE_NOT_FOUND,       // the last game's file does not load
  SAVE_MISMATCH,        // it loads but is not the game that just ended
  SAVE_BAD_FILE_NAME,   // replay_save_path refused the file name
  SAVE_EXISTS,          // the file is there and overwrite was not given
  SAVE_WRITE_FAILED     // the copy could not be written
};
// Copies the last game, named after the player (at most 30 characters), to the path of
// file_name (written into path). On success current_replay holds the saved copy; otherwise
// it is left as it was.
int commit_replay_save(const char *name, const char *file_name, int overwrite, char *path,
                       int path_size);
