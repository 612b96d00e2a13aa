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

// The game's sounds go to its own mixer, through the game's sound hooks.
static int mix_play(void *context, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  VIDEO_GAME *g = (VIDEO_GAME *)context;
  if (!g->sound)
    return -1;
  return mixer_play(&g->mixer, s, vol, pan, freq, loop);
}

static void mix_stop(void *context, const SAMPLE *s)
{
  VIDEO_GAME *g = (VIDEO_GAME *)context;
  if (g->sound)
    mixer_stop(&g->mixer, s);
}

static void mix_adjust(void *context, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  VIDEO_GAME *g = (VIDEO_GAME *)context;
  if (g->sound)
    mixer_adjust(&g->mixer, s, vol, pan, freq, loop);
}

int verified_replay_passes(const REPLAY *r)
{
  GAME_OUTCOME out;
  return verify_replay(r, &out) ? out.passes : 0;
}

int start_video_game(VIDEO_GAME *g, const REPLAY *r, int sound)
{
  memset(g, 0, sizeof *g);
  g->sound = sound;
  mixer_reset(&g->mixer);
  if (!r || !back_buffer || !background_strip || !current_character.frames[0])
    return 0;
  g->frame = create_bitmap_ex(8, 640, 480);
  if (!g->frame)
    return 0;
  clear_bitmap(g->frame);

  g->sound_hooks.play = mix_play;
  g->sound_hooks.stop = mix_stop;
  g->sound_hooks.adjust = mix_adjust;
  g->sound_hooks.context = g;
  GAME *game = &g->game;
  init_game(game);
  game->sound = &g->sound_hooks;
  g->started = -1;

  // As watching does: the start floor only restyles the floors, and a replay shows them
  // as they were.
  g->saved_start_floor = game_options.start_floor;
  game_options.start_floor = 0;
  // The decorative seed comes from crt's state when a game is set up; taking it from the
  // replay makes the bricks, pitches, particles and shakes of a clip the same every time.
  crt::srand(game, (unsigned int)r->seed);
  new_replay_game(game, r);
  build_background_strip(game);
  memcpy(saved_game_palette, current_character.palette, sizeof(PALETTE));
  memcpy(g->palette, current_character.palette, sizeof(PALETTE));
  replay_panel_shown = 0;

  // play_game's set-up: the first picture, then the greeting and the music.
  start_play_rules(game);
  game->second_ticks = 0;
  draw_play_screen(g->frame, game);
  play_sound(game, current_character.greeting, 0, 0);
  start_play_music(game);
  return -1;
}

void video_game_pass(VIDEO_GAME *g)
{
  // The game's one-second timer starts the count of passes in a second over; the drawing
  // reads it (the idle glances, the shaking clock). A clip counts whole seconds of passes.
  if (g->pass % VIDEO_PASS_RATE == 0)
    g->game.second_ticks = 0;
  g->pass++;
  play_pass(&g->game, 0);
  if (replay_played_out(&g->game))
    g->ended = -1;

  // The viewer's drawn frame, its cycling colours kept in the clip's own palette.
  draw_play_frame(g->frame, g->palette, &g->game);
}

void video_game_pass_unseen(VIDEO_GAME *g)
{
  if (g->pass % VIDEO_PASS_RATE == 0)
    g->game.second_ticks = 0;
  g->pass++;
  play_pass(&g->game, 0);
  if (replay_played_out(&g->game))
    g->ended = -1;
  if (colour_cycle_flag)
    cycle_palette_copy(g->palette, 224, 239);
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
  if (g->started) {
    g->started = 0;
    game_options.start_floor = g->saved_start_floor;
    replay_panel_shown = -1;
  }
  if (g->frame)
    destroy_bitmap(g->frame);
  g->frame = 0;
}
