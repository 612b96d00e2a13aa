// Playing sound effects and the music of a game: every effect of the game goes through
// play_sound, so pitch, pan and volume follow one rule everywhere.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"

int last_pan = 128;

void play_sound(SAMPLE *s, int vary_pitch, int pan_by_player) {
  if (!rules_decoration) return;
  int frequency = 1000;
  // Drawn before anything else, so that the decorative sequence never depends on the
  // sound settings or on missing sounds.
  if (vary_pitch) {
    int r = game_random();
    frequency = 900 + r % 400;
  }
  if (!s || game_options.sound_volume == 0) return;

  int pan = 128;
  if (pan_by_player && current_player) {
    float across = (float)(current_player->x * 0.0015625);
    pan = (int)(across * 192 + 32);
    last_pan = pan;
  }
  if (replay_fast) frequency *= 2;
  if (replay_skip) frequency *= 2;
  content_play_sample(s, game_options.sound_volume, pan, frequency, 0);
}

void start_play_music(void) {
  if (game_options.music_volume == 0) return;
  if (current_character.bg_music) {
    content_play_sample(current_character.bg_music, game_options.music_volume, 128, 1000, 1);
  } else if (current_character.bg_midi) {
    set_volume(-1, game_options.music_volume);
    content_play_midi(current_character.bg_midi, 1);
  } else if (sound_set.bg_beat) {
    content_play_sample(sound_set.bg_beat, game_options.music_volume, 128, 1000, 1);
  }
}

void stop_play_music(void) {
  if (sound_set.bg_beat) content_stop_sample(sound_set.bg_beat);
  if (current_character.bg_music) content_stop_sample(current_character.bg_music);
  if (current_character.bg_midi) stop_midi();
}

void adjust_play_music(void) {
  if (sound_set.bg_beat)
    content_adjust_sample(sound_set.bg_beat, game_options.music_volume, 128, 1000, 1);
}
