// A replay's game as the replay viewer shows it at normal speed, run headless: the rules of
// each pass, then the play-screen drawing on the game's own canvas into a memory bitmap
// with the palette cycling and the screen shake the viewer applies, and every sound routed
// into the offline mixer. Nothing here writes state outside the VIDEO_GAME.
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

int start_video_game(VIDEO_GAME *g, const REPLAY *r, int sound, const CHARACTER *character)
{
  memset(g, 0, sizeof *g);
  g->sound = sound;
  mixer_reset(&g->mixer);
  const CHARACTER *who = character ? character : &current_character;
  if (!r || !who->frames[0])
    return 0;
  if (!init_play_canvas(&g->canvas, game_options.eye_candy))
    return 0;
  g->frame = create_bitmap_ex(8, 640, 480);
  if (!g->frame) {
    free_play_canvas(&g->canvas);
    return 0;
  }
  clear_bitmap(g->frame);

  g->sound_hooks.play = mix_play;
  g->sound_hooks.stop = mix_stop;
  g->sound_hooks.adjust = mix_adjust;
  g->sound_hooks.context = g;
  GAME *game = &g->game;
  init_game(game);
  game->sound = &g->sound_hooks;
  game->character = who;
  g->started = -1;

  // As watching does, the floors show as they were (the canvas leaves the start floor's
  // restyling out) and the viewer's panel stays away.
  // The decorative seed comes from crt's state when a game is set up; taking it from the
  // replay makes the bricks, pitches, particles and shakes of a clip the same every time.
  crt::srand(game, (unsigned int)r->seed);
  new_replay_game(game, r);
  build_canvas_strip(&g->canvas, game);
  memcpy(g->palette, who->palette, sizeof(PALETTE));

  // play_game's set-up: the first picture, then the greeting and the music.
  start_play_rules(game);
  game->second_ticks = 0;
  draw_canvas_screen(&g->canvas, g->frame, game);
  play_sound(game, who->greeting, 0, 0);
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
  draw_canvas_frame(&g->canvas, g->frame, g->palette, &g->game);
}

void video_game_pass_unseen(VIDEO_GAME *g)
{
  if (g->pass % VIDEO_PASS_RATE == 0)
    g->game.second_ticks = 0;
  g->pass++;
  play_pass(&g->game, 0);
  if (replay_played_out(&g->game))
    g->ended = -1;
  if (g->canvas.cycled)
    cycle_canvas_palette(&g->canvas, g->palette);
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
  g->started = 0;
  free_play_canvas(&g->canvas);
  if (g->frame)
    destroy_bitmap(g->frame);
  g->frame = 0;
}
