// The video renderer: a replay turned into an MP4, WebM or GIF clip without a window or a
// sound device. The frames come from the play-screen drawing the replay viewer uses, drawn
// into a memory bitmap on a canvas of the render's own; the sound from the game's sound set
// through an offline mixer at 48 kHz; the encoding from FFmpeg's libraries. The game (its
// browser's export, on a thread of its own) and vantrel-replay-render link this module; a
// render touches no state the game's own thread writes, so both make the same file.
#pragma once
#include <allegro.h>
#include <stdint.h>

#include "game/game.h"
#include "gfx/gfx.h"

struct REPLAY;
struct CHARACTER;

// ---- Offline mixer (offline_mixer.cpp) ----
// Mixes Allegro samples as Allegro's own mixer does with its default settings: a voice at
// volume v and pan p is heard at v/255 x (255-p)/255 on the left and v/255 x p/255 on the
// right (a centred sound at half volume on each side), pitch is a frequency relative to
// 1000, samples are read with linear interpolation, a looping voice wraps between the
// sample's loop points, and the sum is clipped to 16 bits.
enum { MIXER_RATE = 48000, MIXER_VOICES = 64 };

struct MIXER_VOICE {
  const SAMPLE *sample;  // null when the voice is free
  uint64_t position;     // in sample frames, 32.32 fixed point
  uint64_t step;         // advance per output frame, 32.32 fixed point
  int left, right;       // gains, 0..65536 for 0..1
  int loop;
  uint32_t started;      // order of starting, to give the oldest voice up first
};

struct OFFLINE_MIXER {
  MIXER_VOICE voices[MIXER_VOICES];
  uint32_t next_start;
};

void mixer_reset(OFFLINE_MIXER *m);
// Starts a voice (play_sample's arguments). Returns the voice, or -1 for a null or empty
// sample. With every voice busy the oldest one that does not loop gives way.
int mixer_play(OFFLINE_MIXER *m, const SAMPLE *s, int vol, int pan, int freq, int loop);
// Stops every voice playing s.
void mixer_stop(OFFLINE_MIXER *m, const SAMPLE *s);
// Changes the first voice playing s, as adjust_sample does.
void mixer_adjust(OFFLINE_MIXER *m, const SAMPLE *s, int vol, int pan, int freq, int loop);
// Mixes the next `frames` stereo frames into out (interleaved left, right).
void mixer_mix(OFFLINE_MIXER *m, int16_t *out, int frames);
// Voices now sounding.
int mixer_voices_playing(const OFFLINE_MIXER *m);

// ---- The replay as the viewer shows it (video_game.cpp) ----
// Sound samples per pass at the mixer's rate: one pass is 20 ms.
enum { VIDEO_SAMPLES_PER_PASS = MIXER_RATE / 50, VIDEO_PASS_RATE = 50 };

// A replay's game in a GAME of its own, drawn pass by pass as the replay viewer draws it
// at normal speed (every pass drawn), without the viewer's panel, its sounds mixed into
// its own mixer.
struct VIDEO_GAME {
  GAME game;
  PLAY_CANVAS canvas;      // the drawing's own strip, workspace and flags
  GAME_SOUND sound_hooks;  // the game's sounds, into mixer
  int started;             // -1 from a successful start_video_game to end_video_game
  BITMAP *frame;          // 640x480, 8-bit: the last picture drawn
  PALETTE palette;        // the colours of that picture, cycling included
  int pass;               // passes run; the picture after pass n is frame n of the clip
  int ended;              // -1 once the replay's game is over (see video_game_pass)
  int sound;              // 0: no mixer
  OFFLINE_MIXER mixer;
};

// Sets up r's game with character (null: the loaded current_character) and the options'
// eye candy and volumes, and draws frame 0. The decoration (brick noise, pitch, particles,
// shake) is seeded from the replay, so every render of a replay is the same. The character
// and r stay the caller's, only read, until end_video_game.
// Returns -1, or 0 when the game cannot be set up.
int start_video_game(VIDEO_GAME *g, const REPLAY *r, int sound, const CHARACTER *character);
// Runs one pass of the rules and draws its picture. Sounds the pass starts are mixed from
// the start of its 20 ms.
void video_game_pass(VIDEO_GAME *g);
// The same pass without its picture, for the passes before a clip starts: the palette
// still cycles as drawing would cycle it, so the first picture drawn is the one the viewer
// shows.
void video_game_pass_unseen(VIDEO_GAME *g);
// Mixes the sound of one pass: VIDEO_SAMPLES_PER_PASS stereo frames.
void video_game_sound(VIDEO_GAME *g, int16_t *out);
void end_video_game(VIDEO_GAME *g);

// The passes a replay's game runs until it is over, played headless without decoration;
// 0 when the replay does not play to the result it claims (verify_replay's verdict).
int verified_replay_passes(const REPLAY *r);

// ---- Encoding (video_encoder.cpp) ----
enum { VIDEO_MP4 = 0, VIDEO_WEBM = 1, VIDEO_GIF = 2 };
enum { QUALITY_LOW = 0, QUALITY_MEDIUM = 1, QUALITY_HIGH = 2, QUALITY_LOSSLESS = 3 };

// The format an output file's extension names (".mp4", ".webm", ".gif", any case), or -1.
int video_format_of(const char *path);

struct VIDEO_ENCODER;
// Opens the encoder writing to path (any name: the format is given). w and h are the
// picture's size after scaling. Returns null with a reason in error.
VIDEO_ENCODER *open_video_encoder(const char *path, int format, int w, int h, int sound,
                                  int quality, char *error, int error_size);
// One 8-bit picture with its palette (6-bit components), scaled by a whole number.
// Returns -1, or 0 on an error (see video_encoder_error).
int encode_video_frame(VIDEO_ENCODER *e, BITMAP *picture, const RGB *palette, int scale);
// Stereo 16-bit frames at MIXER_RATE. Ignored without sound.
int encode_sound(VIDEO_ENCODER *e, const int16_t *samples, int frames);
// Flushes the encoders and writes the file's end. -1, or 0 on an error.
int finish_video_encoder(VIDEO_ENCODER *e);
// Frees everything; the file is left as it is (the caller removes an unfinished one).
void close_video_encoder(VIDEO_ENCODER *e);
const char *video_encoder_error(const VIDEO_ENCODER *e);
// The palette entry as a 24-bit colour, the same conversion the game window uses.
uint32_t video_colour(const RGB &c);

// Each encoded picture after this one stands for `step` passes (1 by default): a GIF at a
// lower frame rate.
void set_video_frame_step(VIDEO_ENCODER *e, int step);
// Bytes written to the file so far (an estimate before the end is written).
long long video_encoder_bytes(const VIDEO_ENCODER *e);
// One picture as an indexed PNG file (a clip's poster), at a whole-number scale. -1, or 0
// with a reason in error.
int write_png_picture(const char *path, BITMAP *picture, const RGB *palette, int scale,
                      char *error, int error_size);

// ---- Clips worth posting (video_clip.cpp) ----
// A clip starts two seconds before the first floor is gained, opens with a second of title
// card and ends holding its last frame under the end card for three seconds.
enum { CLIP_LEAD_PASSES = 100, CLIP_TITLE_PASSES = 50, CLIP_END_PASSES = 150 };
struct CLIP_CARD {
  char player[32];
  char date[32];
  int score, floor, combo;
  char server[64];  // the score server's name for a world run, "" for none
};
// The pass a clip of r starts at: its first floor gained less CLIP_LEAD_PASSES (0 when
// that lies before the start, or the player never climbs).
long clip_climb_start(const REPLAY *r);
void clip_card_of(const REPLAY *r, const char *server, CLIP_CARD *card);
// The title card into a 640x480 frame: the title's night sky, the logo, the player.
void draw_title_card(BITMAP *frame, const CLIP_CARD *card);
// The end card over the last frame of play, in place.
void draw_end_card(BITMAP *frame, const CLIP_CARD *card);

// ---- One render from a replay file to a video file (video_render.cpp) ----
struct RENDER_OPTIONS {
  int format;       // VIDEO_*
  int scale;        // 1..4
  int from_pass;    // first pass shown (frame number); -1: the climb's start (clip_climb_start)
  int to_pass;      // last pass shown, -1 for the end of the game
  int sound;        // 0 leaves the sound out (always out for GIF)
  int quality;      // QUALITY_*
  int cards;        // 1: the title card before and the end card after the play
  const char *server_name;  // on the cards, for a world run; null for none
  const char *player_name;  // on the cards instead of the replay's own; null for that
  int frame_step;   // passes per encoded picture (GIF only), 1 for every pass
  long long max_bytes;  // 0, or the most the file may hold: past it the render fails with
                        // render_too_large set
  const CHARACTER *character;  // shown and heard; null for the loaded current_character
};

struct RENDER_JOB;
// Loads and verifies the replay (a damaged or hostile file, or one that does not play to
// its claimed result, is refused), sets up the game and opens the encoder on a hidden
// temporary file beside out. The character must be loaded. Null with a reason in error.
// A job holds its replay, game, canvas and encoder: one job may run on any thread while
// the game's own thread draws.
RENDER_JOB *start_render(const char *replay_path, const char *out_path,
                         const RENDER_OPTIONS *options, char *error, int error_size);
// Renders up to `passes` more passes. Returns 1 while more remain, 0 when the video is
// complete (the file is in place under its final name), -1 on an error (see render_error;
// nothing is left under the final name).
int render_steps(RENDER_JOB *j, int passes);
// Passes rendered so far and in all (of the part shown).
void render_progress(const RENDER_JOB *j, long *done, long *total);
const char *render_error(const RENDER_JOB *j);
// True when the render failed because the file grew past max_bytes.
int render_too_large(const RENDER_JOB *j);
// The passes of the game the clip shows (after the defaults are applied).
void render_range(const RENDER_JOB *j, long *first, long *last);
// The clip's poster: the end card once the render is complete (with cards), else the last
// frame of play. -1, or 0 with a reason in error.
int write_render_poster(const RENDER_JOB *j, const char *path, char *error, int error_size);
// Frees the job; an unfinished render's temporary file is removed.
void end_render(RENDER_JOB *j);
// Removes the temporary file of the job running now, if any: async-signal-safe, for a
// signal handler that then ends the program.
void remove_render_temp_now(void);

// ---- The game's content for a render (video_content.cpp) ----
// Loads the main data file, the screen buffers, the character (the named one, else the
// one of the options) and, with sound, its sounds and the sound set. -1, or 0 with a
// reason in error.
int load_video_content(const char *character, int sound, char *error, int error_size);
void unload_video_content(void);
