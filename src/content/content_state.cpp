// What the rules of a game read of the content: the sound set and the loaded character
// (both empty until they are loaded), and where their samples are played. Headless
// programs link this without the loaders, so it draws on nothing of Allegro: the hooks
// are silent until the sound set's module (sound_set.cpp) puts them on the sound card.
#include "content/content.h"

#include <string.h>

SOUND_SET sound_set;

static CHARACTER empty_character(void) {
  CHARACTER c = CHARACTER();
  strcpy(c.name, "none");
  return c;
}

CHARACTER current_character = empty_character();

static int silent_play(const SAMPLE *, int, int, int, int) { return -1; }
static void silent_stop(const SAMPLE *) {}
static void silent_adjust(const SAMPLE *, int, int, int, int) {}

CONTENT_PLAY_FUNC content_play_sample = silent_play;
CONTENT_STOP_FUNC content_stop_sample = silent_stop;
CONTENT_ADJUST_FUNC content_adjust_sample = silent_adjust;
