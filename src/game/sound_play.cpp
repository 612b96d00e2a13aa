// Playing sound effects and the music of a game: every effect of the game goes through
// play_sound, so pitch, pan and volume follow one rule everywhere. A game with its own
// sound hooks (a renderer's mixer) plays there instead of on the speakers.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"

static int sample_play(const GAME *g, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  if (g && g->sound)
    return g->sound->play ? g->sound->play(g->sound->context, s, vol, pan, freq, loop) : -1;
  return content_play_sample(s, vol, pan, freq, loop);
}

static void sample_stop(const GAME *g, const SAMPLE *s)
{
  if (g && g->sound) {
    if (g->sound->stop)
      g->sound->stop(g->sound->context, s);
    return;
  }
  content_stop_sample(s);
}

static void sample_adjust(const GAME *g, const SAMPLE *s, int vol, int pan, int freq, int loop)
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
  sample_play(g, s, game_options.sound_volume, pan, frequency, 0);
}

void play_menu_sound(SAMPLE *s) {
  if (!s || game_options.sound_volume == 0) return;
  content_play_sample(s, game_options.sound_volume, 128, 1000, 0);
}

void stop_sound(GAME *g, SAMPLE *s) {
  if (s && g->rules_decoration) sample_stop(g, s);
}

void start_play_music(const GAME *g) {
  if (game_options.music_volume == 0) return;
  if (current_character.bg_music) {
    sample_play(g, current_character.bg_music, game_options.music_volume, 128, 1000, 1);
  } else if (current_character.bg_midi) {
    // MIDI needs a synthesiser, which a game with its own sound hooks has not: it stays
    // silent there.
    if (g && g->sound) return;
    set_volume(-1, game_options.music_volume);
    content_play_midi(current_character.bg_midi, 1);
  } else if (sound_set.bg_beat) {
    sample_play(g, sound_set.bg_beat, game_options.music_volume, 128, 1000, 1);
  }
}

void stop_play_music(const GAME *g) {
  if (sound_set.bg_beat) sample_stop(g, sound_set.bg_beat);
  if (current_character.bg_music) sample_stop(g, current_character.bg_music);
  if (current_character.bg_midi && !(g && g->sound)) stop_midi();
}

void adjust_play_music(const GAME *g) {
  if (sound_set.bg_beat)
    sample_adjust(g, sound_set.bg_beat, game_options.music_volume, 128, 1000, 1);
}
