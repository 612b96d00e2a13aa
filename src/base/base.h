// The ground floor: program-wide state, the log and the loading bar, the options record, the
// main data file and its checks, where the game reads and writes, the settings file and
// replacing a file safely. Everything else builds on it; it includes nothing of the game.
#pragma once
#include <allegro.h>
#include <stddef.h>
#include <stdio.h>
#include <stdint.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#define VANTREL_VERSION "1.3.1"

// ---- Log file and loading-progress screen (log.cpp) ----
extern char last_log_line[256];
extern int progress_steps;

// Recreates "log.txt" in the working directory with its header; silent when it cannot.
void create_log(void);
// 0 keeps game_log from writing (tools that load the game's content without being the
// game, such as the video renderer); -1 by default.
extern int log_enabled;
// Appends one printf-formatted line to "log.txt" and keeps its text in last_log_line.
void game_log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Draws the next step of the loading bar and the last log line on `screen` (only counts
// when there is no screen, as in headless tests).
void progress_step(void);
// Called after each step is drawn, when set: the shell puts the picture on the window.
extern void (*progress_shown)(void);
void datafile_progress(DATAFILE *object);
void sound_progress(DATAFILE *object);
void table_progress(int pos);

// ---- Options record (options.cpp) ----
struct GAME_OPTIONS {
  int music_volume;
  int sound_volume;
  int eye_candy;          // 0 "Lots", 1 "Some", 2 "None"
  int rejump;
  int fullscreen;
  int start_floor;
  int start_floor_limit;
  int reserved;
  char character_name[64];
  int checksum;
  int replay_sort;
};

enum { EYE_CANDY_LOTS = 0, EYE_CANDY_SOME = 1, EYE_CANDY_NONE = 2 };

extern GAME_OPTIONS game_options;
extern int windowed_now;
void reset_options(GAME_OPTIONS *o);
// Brings every option into its range (volumes 0-250, eye candy 0-2, start floor limit 0-9,
// start floor 0-limit, replay sort 1-4) and terminates the character name. Run after the
// options are read, since a recomputed checksum lets any value through.
void clamp_options(GAME_OPTIONS *o);

// ---- Main data file (datafile.cpp) ----
// Item numbers of "data/data.dat".
enum {
  ITEM_PALETTE = 0, ITEM_BRICK = 1, ITEM_BROWSER = 2, ITEM_NO = 3, ITEM_YES = 4,
  ITEM_CLOCK = 5, ITEM_CLOCK_HAND = 6, ITEM_COMBO_BADGE = 7, ITEM_COMBO_FILL = 8,
  ITEM_COMBO_FRAME = 9, ITEM_FLOOR_TILES = 10, ITEM_FONT_LARGE = 43, ITEM_FONT_TITLE = 44,
  ITEM_FONT_SMALL = 45, ITEM_GAME_OVER = 46, ITEM_MASCOT = 47, ITEM_INITIALS_PANEL = 50,
  ITEM_SPECIAL_INITIALS = 51, ITEM_HISCORE_FRAME = 52, ITEM_HURRY_UP = 53,
  ITEM_INSTRUCTIONS = 54, ITEM_CURSOR = 55, ITEM_DIALOG = 56, ITEM_BROWSER_SIDE = 57,
  ITEM_RATINGS = 58, ITEM_SIDE_WALL = 68, ITEM_SIGNS = 69, ITEM_SORT_PANEL = 80,
  ITEM_SORT_COMBO = 81, ITEM_SORT_FLOOR = 82, ITEM_SORT_NAME = 83, ITEM_SORT_SCORE = 84,
  ITEM_PARTICLES = 85, ITEM_LOGO = 93, ITEM_TITLE_BACKGROUND = 94, ITEM_REPLAY_PANEL = 95,
  ITEM_LAMP_LEFT = 96, ITEM_LAMP_RIGHT = 97, ITEM_LAMP_JUMP = 98,
  ITEM_COUNT = 99
};

extern DATAFILE *main_data;
inline BITMAP *data_bitmap(int item) { return (BITMAP *)main_data[item].dat; }
inline FONT *data_font(int item) { return (FONT *)main_data[item].dat; }

// The data files' password, unscrambled on first use. set_data_password passes it to
// packfile_password; clear_data_password clears it again (call right after each load).
void set_data_password(void);
void clear_data_password(void);
// ---- Checks on data files and texts before a library reads them (datafile_check.cpp) ----
// Largest unpacked data file the game accepts.
enum { DATAFILE_MAX_BYTES = 256 << 20 };
// -1 when the data file at path opens (with the password now set) and every object in it
// lies wholly inside the file and holds what it declares (a picture's width x height x
// depth, a sample's length, a font's glyphs, six-bit palette colours, nothing empty, nested
// files alike); 0 for a missing, cut-short, garbled or otherwise damaged file. Call it
// before every load_datafile.
int datafile_is_whole(const char *path);
// Loads the data file at path as load_datafile_callback does (callback may be null), from
// exactly the content that datafile_is_whole checks: read once from a regular file,
// unpacked with the password now set, and handed to Allegro from a private copy in memory.
// Leaves the password cleared. Null when refused or when Allegro fails.
DATAFILE *load_checked_datafile(const char *path, void (*callback)(DATAFILE *));
// The same over the unpacked bytes of a data file (starting with its "ALL." magic).
int datafile_bytes_are_whole(const void *bytes, size_t size);
// Allegro's MIDI player reads a track's events without looking at its length: it stops at
// the end-of-track event, indexes its note and patch tables with the data bytes and divides
// by the beat divisions. -1 when the track's events lie inside its bytes with data bytes
// below 128 and an end-of-track event as its last; *ticks then gets the sum of its delta
// times. A song whose tracks all have no time at all would make a looping player restart
// it forever inside Allegro's timer thread.
int midi_track_fits(const unsigned char *track, size_t size, uint64_t *ticks);

// Whole numbers as files store them: read by the file checks and the replay reader.
inline int le16(const unsigned char *p) { return p[0] | p[1] << 8; }
inline uint32_t le32(const unsigned char *p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline int be16(const unsigned char *p) { return p[0] << 8 | p[1]; }
inline uint32_t be32(const unsigned char *p)
{
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
// -1 when the bytes are UTF-8 text without NUL bytes, overlong forms or surrogates.
int text_is_utf8(const void *bytes, size_t size);
// Checks that a loaded main data file has the 99 items of the types the game draws from.
// Returns 0 when it fits, or a text naming the first mismatch.
const char *check_main_data(const DATAFILE *data);

// ---- Reading a file safely (regular_file.cpp) ----
// errno of a name that is there but is no regular file (a pipe, socket or device).
enum { EFTYPE_NOT_REGULAR = EINVAL };
// Opens path for reading when it is a regular file, checked by name before the open (a pipe
// or device is never opened) and on the descriptor after it, which is opened non-blocking.
// The descriptor (st filled from it), or -1 with errno: EFTYPE_NOT_REGULAR, EISDIR, ENOENT...
int open_regular_file(const char *path, struct stat *st);
// The whole of a regular file of at most max_bytes, read through one descriptor into a
// malloc'd block (the caller frees it; one spare byte follows the content). Null with errno
// (EFBIG when it is bigger) otherwise.
unsigned char *read_regular_file(const char *path, size_t max_bytes, size_t *size);
// The same descriptor as a text stream for reading, or null.
FILE *open_regular_stream(const char *path);
// A few words for the errno of the functions above.
const char *read_problem_text(int error);
// A private file in memory holding these bytes, for a library that reads only by name: its
// name ("/proc/self/fd/N", no extension) goes into name and the descriptor is returned, to
// be closed once the library has read it; -1 when none can be made. Nobody else can change
// it, so the library reads exactly the bytes that were checked.
int memory_file_with(const void *bytes, size_t size, char *name, size_t name_size);

// ---- Replacing a file safely (save_file.cpp) ----
// The system calls through which saves reach the disk. Tests replace them to make any one
// of them fail; the game never changes them.
struct SAVE_FILE_CALLS {
  // A new file for reading and writing that did not exist before (never through a link),
  // with these permissions: a descriptor, or -1 with errno (EEXIST when the name is taken).
  int (*open)(const char *path, mode_t mode);
  ssize_t (*write)(int fd, const void *bytes, size_t size);
  int (*sync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char *from, const char *to);
};
extern SAVE_FILE_CALLS save_file_calls;
extern const SAVE_FILE_CALLS save_file_system_calls;
// Why the last save failed, in a few words for a message or the log; empty after success.
// Each thread has its own (the browser's export saves on a thread of its own).
extern thread_local char save_file_problem[256];
// -1 when path names a regular file or nothing, the only things a save replaces; 0 (and
// save_file_problem says what stands there) for a link, a folder, a pipe, a device.
int file_is_replaceable(const char *path);
// Writes the bytes to a fresh file beside path (its name into temp), checking every write,
// syncs it to disk and reads it back. -1 when temp holds exactly these bytes; 0 otherwise,
// and nothing is left behind. Refuses at once when path is not replaceable.
int write_new_file(const char *path, char *temp, size_t temp_size, const void *bytes,
                   size_t size);
// Renames temp over path (and syncs the folder), when path still names a regular file or
// nothing. -1, or 0 with temp removed and path as it was.
int commit_new_file(const char *temp, const char *path);
// Both steps: path afterwards holds either its old content or exactly these bytes. -1 when
// it holds the new ones.
int replace_file(const char *path, const void *bytes, size_t size);
// The same for a file that holds a secret: readable by its owner only, from its first byte.
int replace_private_file(const char *path, const void *bytes, size_t size);
// The hidden partial files a video render writes beside its output (".NAME.XXXXXX"), left
// in folder by renders that were killed: of the output name, or with name null of any
// .mp4, .webm or .gif. Only regular files of this user that no running render holds (each
// locks its own) and that nothing wrote for a minute are removed. Returns how many.
int clear_stale_partial_files(const char *folder, const char *name);

// ---- Program-wide state (state.cpp) ----
// init_complete is 1 once start-up has finished; error_reported once a failure was shown.
extern int init_complete;
extern int error_reported;
extern int fun_level;
extern int fun_mode;
extern PALETTE menu_palette;
extern BITMAP *back_buffer;
extern BITMAP *background_strip;
extern RGB_MAP rgb_table;
extern COLOR_MAP light_table;
extern char replay_folder[1024];

// Fun mode: a game that ends on this floor at fun level 1 hints at it.
enum { FUN_MODE_FLOOR = 42 };

// ---- The window's close button (state.cpp) ----
// Raised by the close button; read and cleared on the main thread.
extern volatile int window_close_requested;
// Above 0 while a screen answers the close button itself, as it answers Esc: a live game
// opens its exit dialog, a message box or text entry answers as Esc. Anywhere else the next
// wait for a tick leaves the program the normal way (configuration saved, no credits).
extern int close_handled_here;
// -1 when the close button was pressed since the last call (and clears it), else 0.
int take_window_close(void);
// -1 when the close button was pressed where no screen answers it (after start-up): the
// next wait for a tick leaves the program. Waits that are no ticks (for a key, for keys
// to be let go) end early on it, so that the close acts within a tick everywhere.
int close_pending(void);
// Follows the window's keyboard focus; again after every set_display_switch_mode.
void watch_window_focus(void);
// -1 when the window lost the focus since the last call (and clears it), else 0.
int take_focus_lost(void);

// ---- Where the game reads and writes (folders.cpp) ----
// Each ends with '/'. Run from its own folder all three are the program's folder. Installed,
// the content (data/, characters/, sfx/) is the shared data folder beside the games binary
// folder, and the user folder (working directory: log, configuration, replays, screenshots)
// is $XDG_DATA_HOME/vantrel/.
extern char program_folder[1024];
extern char content_folder[1024];
extern char user_folder[1024];
// The settings file "vantrel.ini": beside the program, or $XDG_CONFIG_HOME/vantrel/ when
// installed; empty when there is no home to keep it in.
extern char settings_path[1024];
// -1 when running installed: the data is not beside the program or its folder is read-only.
extern int installed_copy;
// Why choose_folders refused.
extern char folder_problem[256];
// Decides the folders from the program's path and the environment. Returns -1, or 0 (and
// folder_problem says why in one line) when a path does not fit, or when an installed game
// has no user folder: neither an absolute XDG_DATA_HOME nor an absolute HOME.
// The running program's own path, whole, from /proc/self/exe: -1, or 0 ("" in out) when it
// cannot be read or does not fit in size bytes. (Allegro's get_executable_name cuts a long
// path silently and would make the game look for its data in a folder above its own.)
int read_program_path(char *out, size_t size);
int choose_folders(const char *program_path, const char *xdg_data_home,
                   const char *xdg_config_home, const char *home);
// Installed: creates the user folder with replays/ and characters/, and links data/, sfx/
// and every installed character into it (never over the player's own files); drops links
// to characters that are gone. -1, or 0 when the folder cannot be made.
int prepare_user_folder(void);

// ---- Settings file "vantrel.ini" (settings.cpp) ----
// -1 when path is a regular file of at most max_bytes bytes of valid UTF-8 without NUL, in
// lines of at most 255 bytes: Allegro's configuration parser can hang on anything else.
int text_file_is_safe(const char *path, long max_bytes);
// One value of a settings file, as Allegro's parser reads it from the bytes that were
// checked (read once, so a file swapped after the check is never parsed): -1 with the value
// in out (otherwise when the file does not set it), or 0 with otherwise in out when the file
// cannot be read or is not safe text as text_file_is_safe says.
int read_setting(const char *path, const char *section, const char *name, const char *otherwise,
                 char *out, int size);
// Sets name = value in [section] of a settings file, keeping every other line as it was (a
// line already setting name is replaced, the section added when it is missing), written
// whole and renamed into place; the file's folder is made when missing. -1, or 0 when the
// file cannot be read as safe text (it is then left alone) or cannot be written.
int write_setting(const char *path, const char *section, const char *name, const char *value);
// The window scale set in [vantrel] "scale": 1-4, -1 for "fit", or 0 for automatic (also
// when the file is missing, unsafe or says something else, which is logged).
int read_scale_setting(const char *path);

// ---- The state channel (state_line.cpp) ----
// With VANTREL_STATE_FILE naming a file or a FIFO, the game writes one
// line there for every change of state that a test (or any other watcher) may wait for,
// each line written whole and at once. Without the variable nothing is opened, and a
// state_line costs one test of an int: its arguments are not even evaluated.
//
// A line is a fixed first word, an optional subject word, then key=value pairs. Values are
// free text without line breaks; a value that may hold blanks is the last on its line and
// runs to its end. The vocabulary:
//
//   screen enter=NAME              a screen takes over: title (the main menu's), game,
//   screen leave=NAME              replay, initials, special-initials, unlock, browser,
//                                  instructions, credits, keys (a key being redefined),
//                                  selector (the file selector), save (the after-game
//                                  save dialog); a game or replay
//                                  ends with its "game ended" line instead of a leave
//   screen mode=window|fullscreen  the graphics mode now set (start-up and the option);
//   screen mode=none               none could be set: the game saves and ends with code 1
//   keys pressed=KEY|pad           the key question saw its answer (a key by its name, or
//                                  any input of the pad) and waits for it to be let go
//   menu NAME item=LABEL           the cursor of menu NAME (main, options, game-options,
//                                  gfx, sound, controls, after-game, browser) is on LABEL;
//                                  written when the menu opens or comes back from a
//                                  submenu, and after every move
//   menu signs item=LABEL left=S right=S   the arrows beside the selected character or
//                                  start floor changed (S: none, more, or locked for the
//                                  padlock past the highest unlocked start floor)
//   option NAME=VALUE              an option changed in the menus: music, sound, eye-candy,
//                                  fullscreen, rejump, start-floor, character, and the
//                                  bindings left, right, jump, pause (by key name)
//   dialog ask=yes|no text=LINE1 | LINE2   a message box opened (ask=yes: a YES/NO question)
//   dialog choice=yes|no           the answer under the cursor of a question changed
//   answer choice=yes|no           the message box was answered (Esc and close give no)
//   field state=open|edit|enter|esc|tab text=TEXT   a text field opened, its text
//                                  changed, or it ended with that key
//   initials count=N text=ABC      the initials as entered so far (N letters confirmed)
//   initials cursor=L|rubout       the letter under the initials' cursor
//   picker letter=L|space|rubout|finish   the pad's letter picker in a text field
//   game started mode=live|replay seed=N
//   game paused by=pause|esc|focus|unplugged   the pause screen or the exit question is up
//                                  (focus: the window lost it; unplugged: the pad went)
//   replay sign=paused|none        a paused replay's sign went up, or went at its resume
//   game resumed
//   game scroll level=N            the view began to scroll on its own (0) or a hurry-up
//                                  made it faster (1-5)
//   game fell floor=N              the player fell out; a jump press a moment later ends
//                                  the game
//   game ended quit=yes|no score=N floor=N combo=N
//   replay watch name=NAME         a replay starts playing (after a game, from the browser
//                                  or the command line)
//   browser folder=DIR sort=name|score|combo|floor entries=N   the browser listed a folder
//   browser held=folder|export|both   the pad's folder or export action (or both) is held
//                                  in the browser; they act when let go
//   selector entries=N path=TEXT   the file selector's path as shown and the entries of its
//                                  list (on opening, and after every change)
//   selector focus=path|list|OK|Cancel   the object of the file selector under the focus
//   export state=running|done|failed|cancelled file=PATH   the browser's video export of
//                                  a replay started or ended
//   browser export percent=N       the share of the video export done, as the browser
//                                  shows it (written when it changes, between frames)
//   window close                   the close button was pressed
//   online registered name=NAME    online play: the account was made (register-failed
//   online register-failed text=WHY   when it was not)
//   online challenge id=N seed=N   the next ranked game's challenge is ready
//   online outbox challenge=N      a finished ranked run is on disk, waiting to be sent
//   online not-kept challenge=N    ... or could not be written there
//   online sent challenge=N score=N today=N week=N all=N   the server took a run (its
//                                  verified score, world ranks, 0 where it did not place)
//   online refused challenge=N text=WHY   the server refused a run for good
//   online later challenge=N       a run could not be sent now; it stays in the outbox
//   online tables fetched=DATE     fresh world tables (DATE is "YYYY-MM-DD HH:MM" UTC)
//   online download run=N result=ok|failed   a world run's replay was fetched
//   online stopped ms=N            leaving: how long the network work took to let go
extern int state_channel_fd;  // -1 while the channel is closed

// Opens the file named by VANTREL_STATE_FILE, if any (a FIFO must have its reader already).
// Nothing else happens when it is unset; a file that cannot be opened is logged.
void open_state_channel(void);
void close_state_channel(void);
// Formats and writes one line (the line break is added; control characters in it become
// '?', so that one call is always one line). Call it through state_line.
void write_state_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

#define state_line(...)                  \
  do {                                   \
    if (state_channel_fd >= 0)           \
      write_state_line(__VA_ARGS__);     \
  } while (0)
