// Playing a game's sound effects: every effect of the game goes through play_sound, so
// pitch, pan and volume follow one rule everywhere (the music and the menus' sounds are in
// music.cpp). A game with its own sound hooks (a renderer's mixer) plays there instead of
// on the speakers.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"

int game_sample_play(const GAME *g, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  if (g && g->sound)
    return g->sound->play ? g->sound->play(g->sound->context, s, vol, pan, freq, loop) : -1;
  return content_play_sample(s, vol, pan, freq, loop);
}

void game_sample_stop(const GAME *g, const SAMPLE *s)
{
  if (g && g->sound) {
    if (g->sound->stop)
      g->sound->stop(g->sound->context, s);
    return;
  }
  content_stop_sample(s);
}

void game_sample_adjust(const GAME *g, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  if (g && g->sound) {
    if (g->sound->adjust)
      g->sound->adjust(g->sound->context, s, vol, pan, freq, loop);
    return;
  }
  content_adjust_sample(s, vol, pan, freq, loop);
}

void play_sound(GAME *g, SAMPLE *s, int vary_pitch, int pan_by_player) {
  if (!g->rules_decoration) return;
  int frequency = 1000;
  // Drawn before anything else, so that the decorative sequence never depends on the
  // sound settings or on missing sounds.
  if (vary_pitch) {
    int r = game_random(g);
    frequency = 900 + r % 400;
  }
  if (!s || game_options.sound_volume == 0) return;

  int pan = 128;
  if (pan_by_player) {
    float across = (float)(g->player.x * 0.0015625);
    pan = (int)(across * 192 + 32);
    g->last_pan = pan;
  }
  if (g->replay_fast) frequency *= 2;
  if (g->replay_skip) frequency *= 2;
  game_sample_play(g, s, game_options.sound_volume, pan, frequency, 0);
}

void stop_sound(GAME *g, SAMPLE *s) {
  if (s && g->rules_decoration) game_sample_stop(g, s);
}

const CHARACTER *game_character(const GAME *g) {
  return g && g->character ? g->character : &current_character;
}

void adjust_play_music(const GAME *g) {
  if (sound_set.bg_beat)
    game_sample_adjust(g, sound_set.bg_beat, game_options.music_volume, 128, 1000, 1);
}
