// The music of a game and the menus' sounds, on the sound card (Allegro's MIDI player
// included) unless the game has its own sound hooks.
#include "game/game.h"

#include "base/base.h"
#include "content/content.h"

void play_menu_sound(SAMPLE *s) {
  if (!s || game_options.sound_volume == 0) return;
  content_play_sample(s, game_options.sound_volume, 128, 1000, 0);
}

void start_play_music(const GAME *g) {
  if (game_options.music_volume == 0) return;
  const CHARACTER *c = game_character(g);
  if (c->bg_music) {
    game_sample_play(g, c->bg_music, game_options.music_volume, 128, 1000, 1);
  } else if (c->bg_midi) {
    // MIDI needs a synthesiser, which a game with its own sound hooks has not: it stays
    // silent there.
    if (g && g->sound) return;
    set_volume(-1, game_options.music_volume);
    content_play_midi(c->bg_midi, 1);
  } else if (sound_set.bg_beat) {
    game_sample_play(g, sound_set.bg_beat, game_options.music_volume, 128, 1000, 1);
  }
}

void stop_play_music(const GAME *g) {
  if (sound_set.bg_beat) game_sample_stop(g, sound_set.bg_beat);
  const CHARACTER *c = game_character(g);
  if (c->bg_music) game_sample_stop(g, c->bg_music);
  if (c->bg_midi && !(g && g->sound)) stop_midi();
}
