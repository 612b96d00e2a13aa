// Replays: the recorded-game record, its run-length input log, the ".kvl" file format with
// its damage check, and the browser's list of a replay folder. Playing a replay through the
// rules is game/replay_run.cpp; the screens that show replays are in screens/.
#pragma once
#include <allegro.h>
#include <stddef.h>
#include <stdint.h>

// Bits of a log entry: CTRL_LEFT, CTRL_RIGHT, CTRL_JUMP and REPLAY_END, which only the
// recorder's closing entry carries.
enum { REPLAY_END = 128, REPLAY_INPUT_MASK = 147 };
// Room of the log of a game being recorded; the log grows past it when a game needs more.
enum { REPLAY_RECORD_ENTRIES = 64000 };
// Entries kept beyond count for the recorder's end marker.
enum { REPLAY_HEADROOM = 4 };
// Size of the file header; each entry adds 5 bytes.
enum { REPLAY_HEADER_BYTES = 98, REPLAY_ENTRY_BYTES = 5 };

// How long a game can be, and so how long its log can be.
//
// Passes: once the automatic scroll has started the view climbs by itself, one pixel every
// second pass at first and five every pass from the last hurry-up on, so a player who stops
// climbing falls out within a few hundred passes; but the rules end no game that is kept
// going (before the scroll starts a player may stand or dance at the bottom for ever, and
// the shaft has no top). The bound on a game is therefore the budget verification gives
// one: REPLAY_PASS_LIMIT passes, about eleven and a half days of play at 50 passes a second,
// beyond which no replay can be checked, and which `make` plays at most as well.
//
// Entries: the recorder opens a new entry only when the input differs from the pass before,
// so at most once per pass; the log of a game of P passes holds entry 0, at most P entries
// opened by changes, and the end marker: at most P + 2 entries. When a log is played each
// entry takes at least one pass, so a longer log could never be played to its end within the
// pass limit either. A file whose count is larger is no game: it is refused from its header,
// before anything is allocated.
enum { REPLAY_PASS_LIMIT = 50000000 };
enum { REPLAY_MAX_ENTRIES = REPLAY_PASS_LIMIT + 2 };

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
// A complete replay whose checksum holds, or null (missing, short, damaged, not a regular
// file, a log longer than REPLAY_MAX_ENTRIES, not a replay).
REPLAY *load_replay(const char *path);
// The same without the checksum test (every size is still checked), for inspecting a
// damaged file; compare replay_checksum with the stored checksum.
REPLAY *load_replay_unchecked(const char *path);
// Saves count entries of r to path; with stamp_date the date is today's, otherwise the date
// of the replay already at path is kept when there is one. Sets r's count and checksum.
// Returns 0, or -1 when the file cannot be written.
int save_replay(const char *path, REPLAY *r, int count, int stamp_date);
// A complete replay from bytes in memory (a file received over the network), with the
// same checks as load_replay and no byte left over after the log; null otherwise.
REPLAY *load_replay_bytes(const unsigned char *bytes, size_t size);
// Passes the log of r asks for (every run plus its first pass), without playing it: what a
// check can bound before it spends any time on a replay.
long long replay_log_passes(const REPLAY *r);
// One header value without checking the file: selector 2 score, 3 combo, 4 floor, other 0.
// 0 when the file cannot be opened, -1 when it is no replay.
int peek_replay_value(const char *path, int selector);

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
  char *label;        // shown instead of the file name when set (world runs); owned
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
// Each file's header is read once here; sorting reads no file. -1 when the folder was
// listed; 0 (errno says why) when it cannot be, and the list holds only its "..".
int scan_replay_folder(const char *dir);
int scan_folder_into(BROWSER_LIST *list, const char *dir, int sort_key);
void sort_browser_list(BROWSER_LIST *list, int sort_key);
void free_browser_list(BROWSER_LIST *list);
// Adds one zeroed entry with a copy of path; 0 when memory runs out.
BROWSER_ENTRY *add_browser_entry(BROWSER_LIST *list, const char *path);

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
