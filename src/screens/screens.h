// The screens: the play loop, the end of a game with the initials entry, the after-game
// menu and its save dialog, the replay browser, watching a replay, the instructions and the
// credits. Each runs until the player has chosen and returns the choice; the shell decides
// what comes next.
#pragma once
#include <allegro.h>

#include "ui/ui.h"

struct CONTROLS;
struct GAME;
struct REPLAY;
struct BROWSER_LIST;
struct BROWSER_ENTRY;

// ---- The play loop (play_loop.cpp) ----
// The game the player plays or watches: the play loop owns it from start-up to shutdown,
// and the end of a game, the after-game menu and the shell read it. Its two random
// sources run on from game to game, as the next game's seed and decoration come from them.
extern GAME live_game;
// Sets the live game up at start-up, its crt seeded with seed (the clock's time).
void init_live_game(unsigned int seed);
// The seed the next live game plays instead of a fresh one (a ranked game's, given by the
// score server), or -1. new_game uses it once and sets it back to -1.
extern int next_game_seed;
// Passes since start-up, never reset.
extern int frame_count;
// Sets up one game, live or watching current_replay, and loads the selected character.
// 1 when ready; 0 when the game cannot start (then neither play_game nor end_game).
int new_game(void);
// Runs the game until its loop ends; end_of_game follows.
void play_game(void);
// Releases the character that new_game loaded; nothing when it is already released (the
// after-game menu releases it before watching the game again).
void end_game(void);
// The replay viewer's keys for one pass while watching: jump after the fall or ESC leave,
// Space pauses, Right fast-forwards, Up skips to the next hundred floors. skip_target is
// the floor up to which a skip goes on, -1 when none.
void replay_viewer_keys(CONTROLS *viewer, int *skip_target);

// ---- End of game (end_game.cpp, initials_entry.cpp) ----
// After play_game: saves the last game, takes the initials of a new highscore and unlocks
// start floors. Returns -1 when the after-game menu comes next (a live game that was not
// quit, outside fun mode), else 0.
int end_of_game(void);
// The last steps after end_of_game and the after-game menu: the cycled colours back, the
// "try again" sound, the music stopped, the screen cleared. Returns play_state.result.
int leave_game(void);

// The initials entry: three letters chosen from INITIALS_ALPHABET with the controls or
// typed on the keyboard. One call of initials_entry_frame per frame.
enum { INITIALS_LETTERS = 30, INITIALS_RUBOUT = 30, INITIALS_OPEN = 20 };
// 31 characters; the last, code 164, is the rubout key in the game's fonts.
extern const unsigned char initials_alphabet[INITIALS_RUBOUT + 1];

struct INITIALS_ENTRY {
  unsigned char letters[4];  // three letters and a zero
  int count;    // letters confirmed, 0..3
  int cursor;   // index into initials_alphabet
  int delay;    // frames before the controls act again
  int closing;  // INITIALS_OPEN while entering, then 19 down to 0: the entry is over at 0
  int waiting;  // -1 until a frame in which nothing is held: until then nothing acts
};

void start_initials_entry(INITIALS_ENTRY *e);
// Alphabet index of a typed key (a readkey value), or -1 for keys that enter nothing.
int initials_key_index(int typed);
// One frame of the entry. typed is a readkey value taken this frame or -1 (keys are taken
// only while closing is INITIALS_OPEN); actions are the CTRL_* bits of player_controls;
// erase_held is non-zero while Delete or Backspace is held; other_held while any other key
// or pad input is down. An entry that is waiting (the screen opens it so, as the game may
// end with keys still held) takes nothing until a frame in which nothing is held.
void initials_entry_frame(INITIALS_ENTRY *e, int typed, int actions, int erase_held,
                          int other_held);
// The slide that opens the entry, one frame at a time: the game-over card goes down and
// off the screen first (INITIALS_CARD_STEP rows a frame), then the panel rises from below
// the screen, 4 rows a frame, to INITIALS_PANEL_Y. Nothing the two carry ever meets.
enum { INITIALS_PANEL_Y = 180, INITIALS_CARD_STEP = 16, INITIALS_PANEL_STEP = 4 };
struct INITIALS_SLIDE {
  int card;     // the card's height above the bottom of the screen (the death counter)
  int panel_y;  // the panel's top; 480 while it waits below the screen
};
void start_initials_slide(INITIALS_SLIDE *s, int death_counter);
// Moves to the next frame; 0 when the slide is over (the frame before was its last).
int initials_slide_step(INITIALS_SLIDE *s);
// Where the pieces stand for a card height and a panel top: the card; the panel, with the
// "NEW RECORD!" title in its picture, the banner (which tables the score entered) under
// the title, "Enter your initials" and the letters on their plate (the last two from the
// entry's own frames). Rectangles are cut to the screen: an empty one is off it.
struct INITIALS_LAYOUT {
  SCREEN_RECT card, panel, title, banner, prompt, plate, letters;
};
void initials_layout(const char *banner, int card, int panel_y, INITIALS_LAYOUT *out);
// The entry on the screen over the finished game: the panel slides in, then frames run
// until the entry closes. banner is the text over the panel; name gets the three letters.
void run_initials_entry(const char *banner, char name[4]);

// ---- The replay browser screen (browser.cpp) ----
// Shows the replays and folders of dir (changed in place to the folder last shown, at most
// 1023 characters) until the player chooses a replay, which the caller then owns, or leaves
// with Esc (null).
REPLAY *replay_browser(CONTROLS *controls, char *dir);
// -1 when the replay the browser returned was chosen to race (R, or the pad's race button)
// rather than to watch.
extern int replay_browser_race;
// Draws the whole browser screen at (x, y) into bmp with Allegro's current font as the
// list font; selected is the loaded replay of the selected entry or null.
void draw_browser(BITMAP *bmp, const REPLAY *selected, const BROWSER_LIST *list,
                  int selected_index, int top, int visible, int x, int y);

// ---- The browser's video export (video_export.cpp) ----
enum { EXPORT_IDLE = 0, EXPORT_RUNNING, EXPORT_CANCELLING, EXPORT_DONE, EXPORT_FAILED,
       EXPORT_CANCELLED };

// One export: the replay rendered on a thread of the game's own (EXPORT_WORK, in
// video_export.cpp) into OUT_NAME in the videos folder, its progress read by
// poll_video_export between frames. Zeroed (memset) before the first start.
struct EXPORT_WORK;
struct VIDEO_EXPORT {
  int state;           // EXPORT_*
  EXPORT_WORK *work;   // the running export's thread and what it shares; null when none
  long done, total;    // frames written, frames in all (0 until the render has begun)
  char out_path[1100];
  char out_name[300];
  char message[256];   // the renderer's last word (its error when it failed)
};

// The folder a video goes to: $XDG_VIDEOS_DIR, or the one the user's user-dirs.dirs
// names, when it exists; else "videos" in the user folder `user` (ending in '/'), made
// when missing.
void videos_folder(char *out, int size, const char *user);
// Starts rendering replay_path to folder/NAME.mp4 (NAME the replay file's name) with the
// selected character and the options' eye candy and volumes, as `vantrel-replay render
// --scale 2` renders it. Loads the character here (a game's few small files); the rest runs
// on the export's thread. -1, or 0 with the reason in message.
int start_video_export(VIDEO_EXPORT *x, const char *replay_path, const char *folder);
// Takes the export's progress and notices its end. Never waits.
void poll_video_export(VIDEO_EXPORT *x);
// Tells the export to stop (it removes its unfinished file); a later poll sees it end.
void cancel_video_export(VIDEO_EXPORT *x);
// Stops a running export and waits for its thread (a pass, or the rest of its set-up).
void end_video_export(VIDEO_EXPORT *x);

// ---- After-game menu (after_game.cpp, save_dialog.cpp) ----
// The menu after a recorded game: "Play Again", "Watch Replay", "Save Replay", "Main Menu".
// The shell opens it once after the game, runs it until a choice that leaves it ("Watch
// Replay" comes back to it), and closes it.
enum { AFTER_MAIN_MENU = 0, AFTER_PLAY_AGAIN = 1, AFTER_WATCH = 2 };
// Keeps the last picture of the game and its result for the menu; the cursor on the first
// item.
void open_after_game_menu(void);
// Runs the menu until the player chooses: AFTER_PLAY_AGAIN, AFTER_MAIN_MENU or AFTER_WATCH.
// "Save Replay" is a dialog of this screen and runs inside it.
int run_after_game_menu(void);
// Releases what open_after_game_menu kept.
void close_after_game_menu(void);
// "Watch Replay": the game just played, if "replays/last_game.kvl" still is that game;
// otherwise a message says it was not saved. The finished game's state is kept for the menu.
void watch_last_game(void);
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

// The dialog's box, and the keys of the field being edited in its footer: for the keyboard
// or for a pad.
enum { SAVE_BOX_X = 120, SAVE_BOX_Y = 140, SAVE_BOX_W = 380, SAVE_BOX_H = 200,
       SAVE_TEXT_X = 140, SAVE_TEXT_W = 340 };
enum { SAVE_FIELD_NAME, SAVE_FIELD_FILE_NAME };
const char *save_dialog_hint(int field, int pad);
// The second line of "Replay saved.": where the copy went, path (relative to the player's
// folder, user_folder) in full with the home folder as "~", shortened at its front to fit
// a message box line in f.
void saved_replay_line(FONT *f, const char *path, char *out, int size);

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

// ---- Watching a replay (watch_replay.cpp) ----
// Loads the replay at path (or takes current_replay when path is null) and plays it
// through the play loop from its first floor.
void watch_replay(const char *path);

// ---- Instructions and credits (instructions.cpp) ----
// The instructions picture over the title background, until jump, Esc or Enter (once every
// control held when it opened has been let go).
void show_instructions(void);
// Three seconds of thanks while the menu music fades out; Esc cuts them short.
void show_credits(void);

// ---- The world folder of the browser (world_list.cpp) ----
// With online play, the replays folder lists a folder "world" whose entries are the runs of
// the world tables; their replays are downloaded when chosen and kept in the cache.
// -1 when dir is the browser's world folder.
int is_world_folder(const char *dir);
// Adds the "world" folder entry when dir is the replays folder and online play is on.
void add_world_folder_entry(BROWSER_LIST *list, const char *dir);
// Fills list with ".." (back to the replays folder) and the world runs, best first.
void scan_world_into(BROWSER_LIST *list);
// The run id of a world entry (its file name without ".kvl") into out; 0 for other entries.
int world_entry_run(const BROWSER_ENTRY *e, char *out, int size);

// ---- "Online Play" in the game options (online_option.cpp) ----
// After online_start: makes the item work, with a score server set or not.
void setup_online_option(void);
// The box that asks for the server's address and the display name, and the keys in its
// footer (for the keyboard or for a pad).
enum { ONLINE_BOX_X = 120, ONLINE_BOX_Y = 140, ONLINE_BOX_W = 400, ONLINE_BOX_H = 140 };
const char *online_box_hint(int pad);
// The footer of the box that waits for the registration.
extern const char online_wait_hint[];
// The second line of the question that turns online play off, for the account name and
// the runs waiting to be sent: what stays, and that the secret (and those runs) go from
// this computer for good.
void online_off_question(const char *name, int unsent, char *line2, int size);
