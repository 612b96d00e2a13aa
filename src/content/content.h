// Characters and sound: the character folders and the one loaded character, the built-in
// sound set, and Ogg Vorbis decoding into Allegro samples. The sound of a game (pitch, pan,
// the music loops) is played by game/sound_play.cpp.
#pragma once
#include <allegro.h>
#include <stdio.h>

#include <atomic>

// ---- Built-in sounds (sound_set.cpp, sound_play.cpp) ----
// One sample per built-in sound; a null slot is silent everywhere.
struct SOUND_SET {
  SAMPLE *praise_sounds[10];  // combo praise in tier order: good, sweet, great, super, wow,
                              // amazing, extreme, fantastic, splendid, unbelievable
  SAMPLE *aight;
  SAMPLE *bg_beat;            // play music when the character brings none
  SAMPLE *bg_meny;            // menu music
  SAMPLE *cheer;
  SAMPLE *gameover;
  SAMPLE *hurryup;
  SAMPLE *menu_change;
  SAMPLE *menu_choose;
  SAMPLE *ring;
  SAMPLE *splat;
  SAMPLE *step;
  SAMPLE *tryagain;
};

extern SOUND_SET sound_set;

// Start-up step: decodes "data/sfx13.dat", or falls back to the WAV files in "sfx/".
void load_sound_set(void);
// The game's start-up step: logs, loads and checks as load_sound_set does, but leaves the
// decoding of the data file's sounds to a worker thread. Every slot is filled (or left
// null for a sound that failed its checks) before it returns; a sound's samples are
// written later. Play only what sound_ready gave (content_play_sample does that).
void begin_sound_set(void);
// s once it can be played: a sound of the set still waiting is decoded now, one being
// decoded is waited for (music only until its first seconds are there); null for a sound
// whose decoding failed, which is then dropped from the set and logged. Anything else is
// returned as it is. Game thread only.
SAMPLE *sound_ready(SAMPLE *s);
// Waits until every sound of the set is decoded (and drops those that failed).
void finish_sound_set(void);
// Decodes item `index` of a data file (raw Ogg Vorbis bytes) into a new sample, or null.
SAMPLE *sound_from_datafile(DATAFILE *df, int index);
// Loads one WAV file into *slot, printing "loading: <path>" on bmp at y when bmp is given;
// a missing file raises the "file not found" alert and leaves the slot null.
void load_sound(SAMPLE **slot, const char *path, BITMAP *bmp, int y);
// Shutdown: destroys every sound of the set that exists and clears the slots.
void destroy_sound_set(void);

// Every sample this module starts goes through this pointer (Allegro's play_sample once the
// sound set's module is in the program, silent in the headless ones): (sample, volume, pan,
// frequency, loop). Tests replace it to see the arguments.
typedef int (*CONTENT_PLAY_FUNC)(const SAMPLE *s, int vol, int pan, int freq, int loop);
extern CONTENT_PLAY_FUNC content_play_sample;
// Likewise for MIDI music (Allegro's play_midi by default): (music, loop).
typedef int (*CONTENT_MIDI_FUNC)(MIDI *m, int loop);
extern CONTENT_MIDI_FUNC content_play_midi;
// Likewise for stopping a sample everywhere it plays (Allegro's stop_sample by default) and
// for changing its voice (adjust_sample), so that an offline mixer can stand in for the
// sound card.
typedef void (*CONTENT_STOP_FUNC)(const SAMPLE *s);
extern CONTENT_STOP_FUNC content_stop_sample;
typedef void (*CONTENT_ADJUST_FUNC)(const SAMPLE *s, int vol, int pan, int freq, int loop);
extern CONTENT_ADJUST_FUNC content_adjust_sample;

// Every alert box of this module goes through this pointer: (line1, line2, line3), any of
// them null, one "OK" button. The default shows Allegro's alert when a graphics mode is set
// (and only logs otherwise); tests replace it to record the texts.
typedef void (*CONTENT_ALERT_FUNC)(const char *line1, const char *line2, const char *line3);
extern CONTENT_ALERT_FUNC content_alert;
void show_content_alert(const char *line1, const char *line2, const char *line3);

// Largest WAV or VOC file read (ten minutes of CD-quality stereo).
enum { SOUND_FILE_MAX_BYTES = 110 << 20 };
// -1 when a WAV file (PCM, mono or stereo, 8 or 16 bits, its data chunk inside the file), a
// VOC file (its first block inside the file) or a MIDI file (every track inside the file and
// safe for Allegro's player, see midi_track_fits) is safe for Allegro's loaders; 0
// otherwise, and for any other extension (sound_file_check.cpp).
int sound_file_fits(const char *path);
// A WAV or VOC sample, or MIDI music, loaded by Allegro from exactly the bytes that passed
// sound_file_bytes_fit (read once from a regular file); null when refused.
SAMPLE *load_checked_sample(const char *path);
MIDI *load_checked_midi(const char *path);
int sound_file_bytes_fit(const char *extension, const void *bytes, size_t size);

// ---- Ogg Vorbis decoding (ogg.cpp) ----
struct OGG_DECODER;
// Opens a decoder over a complete Ogg Vorbis stream in memory (not copied: the block must
// outlive the decoder). Null when the bytes are not a valid stream.
OGG_DECODER *ogg_open_memory(const void *data, long size);
// Opens a decoder over an open file from its current position; the caller keeps the file
// and closes it after ogg_close.
OGG_DECODER *ogg_open_file(FILE *f);
// Decodes the whole stream into a new 16-bit mono or stereo sample at the stream's rate.
// Null for a stream of another channel count, a rate outside 1,000-192,000 Hz, links that
// disagree, a length over half an hour or beyond what its bytes can code, or a read error
// (after which the decoder refuses every further pass).
SAMPLE *ogg_decode_sample(OGG_DECODER *d);
// The two halves of ogg_decode_sample, for decoding on another thread: the checks and a new
// sample of the stream's length (its sound not yet written), or null; then the decoding
// into it, storing the bytes written so far in *ready (when given) as it goes. 0 on a read
// error, after which the decoder refuses every further pass.
SAMPLE *ogg_prepare_sample(OGG_DECODER *d);
int ogg_fill_sample(OGG_DECODER *d, SAMPLE *s, std::atomic<long> *ready);
void ogg_close(OGG_DECODER *d);

// ---- Characters (character.cpp, character_scan.cpp, picture_check.cpp) ----
enum { CHARACTER_FRAMES = 15 };
// Largest frames picture: fifteen frames side by side never need more, and the scans stay
// quick.
enum { FRAMES_SHEET_MAX_W = 8192, FRAMES_SHEET_MAX_H = 1024 };
// -1 when the picture at path (any format load_bitmap reads: BMP, PCX, TGA, LBM, by its
// extension) declares a size from 1x1 up to the largest frames picture, in a layout
// Allegro's loader reads safely, with the pixel bytes an uncompressed picture needs; 0
// otherwise. Call it before load_bitmap on a character's picture.
int frames_picture_fits(const char *path);
// A frames sheet (BMP, PCX, TGA or LBM by its extension) loaded by Allegro from exactly the
// bytes that passed frames_picture_bytes_fit (read once from a regular file); null when
// refused.
BITMAP *load_checked_picture(const char *path, RGB *pal);
// The same over a file's bytes, with the file's extension.
int frames_picture_bytes_fit(const char *extension, const void *bytes, size_t size);

// The one loaded character; "none" between games.
struct CHARACTER {
  char name[128];
  BITMAP *frames[CHARACTER_FRAMES];
  PALETTE palette;
  SAMPLE *jump_lo;
  SAMPLE *jump_med;
  SAMPLE *jump_hi;
  SAMPLE *death;
  SAMPLE *edge;
  SAMPLE *greeting;
  SAMPLE *pause;
  SAMPLE *bg_music;
  MIDI *bg_midi;
  int from_datafile;
  DATAFILE *datafile;  // frames and palette belong to it when set
};

struct CHARACTER_ENTRY {
  BITMAP *preview;  // copy of the first frame
  char name[128];   // folder name
  int from_datafile;
  PALETTE palette;
};

extern CHARACTER current_character;
extern CHARACTER_ENTRY *character_list;
extern int character_count;
extern int selected_character;

// Start-up: builds character_list from "characters/", fills character_choice and
// selected_character from game_options.character_name. 0 when no character is usable.
int scan_characters(void);
// Shutdown: destroys every preview and frees character_list.
void destroy_character_list(void);
// Reads the definition of folder `name`; returns a new bitmap with the first frame and
// fills *from_datafile and pal, or null.
BITMAP *load_character_preview(const char *name, int *from_datafile, RGB *pal);
void init_character(CHARACTER *c, const char *name, int from_datafile);
// Loads palette and frames: 1 on success, 0 on failure (the game must not start).
int load_character_frames(CHARACTER *c);
// Loads sounds and music: 1 when done, 0 when the definition file cannot be opened.
int load_character_sounds(CHARACTER *c);
void destroy_character(CHARACTER *c);
SAMPLE *load_character_sound(const char *label, const char *path);
SAMPLE *take_datafile_sound(DATAFILE *df, int index);
// Alert titled "CUSTOM CHARACTER" with two lines and "OK".
void character_alert(const char *line1, const char *line2);
// Returns the value after `tag` when `line` starts with it exactly (blanks skipped) and is
// UTF-8 text, or null.
char *find_tag(const char *tag, char *line);
// Ends the value at its first space, tab, carriage return or line feed.
void cut_at_blank(char *value);

// The character as the options menu shows it: scan_characters fills it, the menu moves its
// index, and the shell applies the choice.
struct MENU_CHARACTER {
  int index;
  int max;          // number of characters - 1
  BITMAP *picture;  // the chosen character's picture
  PALETTE palette;  // the chosen character's colours
};
extern MENU_CHARACTER character_choice;
