// A replay's game as the replay viewer shows it at normal speed, run headless: the rules of
// each pass, then the play-screen drawing into a memory bitmap with the palette cycling and
// the screen shake the viewer applies, and every sound routed into the offline mixer.
#include "video/video.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"

#include <string.h>

// The sound hooks are plain function pointers: they reach the one game being rendered here.
static VIDEO_GAME *rendering = 0;

static int mix_play(const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  if (!rendering || !rendering->sound)
    return -1;
  return mixer_play(&rendering->mixer, s, vol, pan, freq, loop);
}

static void mix_stop(const SAMPLE *s)
{
  if (rendering && rendering->sound)
    mixer_stop(&rendering->mixer, s);
}

static void mix_adjust(const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  if (rendering && rendering->sound)
    mixer_adjust(&rendering->mixer, s, vol, pan, freq, loop);
}

// MIDI music needs a synthesiser, which a clip does not have: it stays silent.
static int midi_silent(MIDI *, int)
{
  return 0;
}

static CONTENT_PLAY_FUNC saved_play;
static CONTENT_STOP_FUNC saved_stop;
static CONTENT_ADJUST_FUNC saved_adjust;
static CONTENT_MIDI_FUNC saved_midi;

int verified_replay_passes(void)
{
  if (!current_replay)
    return 0;
  int score = current_replay->score, floor = current_replay->floor;
  int combo = current_replay->combo;
  int saved_decoration = rules_decoration;
  rules_decoration = 0;
  GAME_OUTCOME out;
  simulate_replay(&out, 0, 0);
  rules_decoration = saved_decoration;
  int same = out.finished && out.score == score && out.floor == floor && out.combo == combo;
  return same ? out.passes : 0;
}

int start_video_game(VIDEO_GAME *g, int sound)
{
  memset(g, 0, sizeof *g);
  g->sound = sound;
  mixer_reset(&g->mixer);
  if (!current_replay || !back_buffer || !background_strip || !current_character.frames[0])
    return 0;
  g->frame = create_bitmap_ex(8, 640, 480);
  if (!g->frame)
    return 0;
  clear_bitmap(g->frame);

  saved_play = content_play_sample;
  saved_stop = content_stop_sample;
  saved_adjust = content_adjust_sample;
  saved_midi = content_play_midi;
  content_play_sample = mix_play;
  content_stop_sample = mix_stop;
  content_adjust_sample = mix_adjust;
  content_play_midi = midi_silent;
  rendering = g;

  // As watching does: the start floor only restyles the floors, and a replay shows them
  // as they were.
  g->saved_start_floor = game_options.start_floor;
  game_options.start_floor = 0;
  // The decorative seed comes from crt's state when a game is set up; taking it from the
  // replay makes the bricks, pitches, particles and shakes of a clip the same every time.
  crt::srand((unsigned int)current_replay->seed);
  rules_logging = 0;
  rules_decoration = -1;
  if (!new_game_rules()) {
    end_video_game(g);
    return 0;
  }
  build_background_strip();
  memcpy(saved_game_palette, current_character.palette, sizeof(PALETTE));
  memcpy(g->palette, current_character.palette, sizeof(PALETTE));
  replay_panel_shown = 0;
  replay_fast = 0;
  replay_skip = 0;

  // play_game's set-up: the first picture, then the greeting and the music.
  start_play_rules();
  ticks_this_second = 0;
  draw_play_screen(g->frame);
  play_sound(current_character.greeting, 0, 0);
  start_play_music();
  return -1;
}

void video_game_pass(VIDEO_GAME *g)
{
  // The game's one-second timer starts the count of passes in a second over; the drawing
  // reads it (the idle glances, the shaking clock). A clip counts whole seconds of passes.
  if (g->pass % VIDEO_PASS_RATE == 0)
    ticks_this_second = 0;
  g->pass++;
  play_pass_rules();
  if (replay_overrun || (replay_pos > current_replay->count && current_player->death_counter))
    g->ended = -1;

  // The viewer's drawn frame, its cycling colours kept in the clip's own palette.
  draw_play_frame(g->frame, g->palette);
}

void video_game_sound(VIDEO_GAME *g, int16_t *out)
{
  if (g->sound)
    mixer_mix(&g->mixer, out, VIDEO_SAMPLES_PER_PASS);
  else
    memset(out, 0, sizeof(int16_t) * 2 * VIDEO_SAMPLES_PER_PASS);
}

void end_video_game(VIDEO_GAME *g)
{
  if (rendering == g) {
    content_play_sample = saved_play;
    content_stop_sample = saved_stop;
    content_adjust_sample = saved_adjust;
    content_play_midi = saved_midi;
    rendering = 0;
    game_options.start_floor = g->saved_start_floor;
    replay_panel_shown = -1;
  }
  if (g->frame)
    destroy_bitmap(g->frame);
  g->frame = 0;
}
