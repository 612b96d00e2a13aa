// One sound file of a character, as its definition names it: Allegro's WAV and VOC loaders,
// the Ogg decoder over a file, or the check and Allegro's loader for MIDI music. Input: one
// byte choosing the kind, then the file.
#include <allegro.h>

#include <string>

#include "content/content.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  if (size < 1)
    return 0;
  static const char *const names[] = { "sound.wav", "sound.voc", "sound.ogg", "music.mid" };
  const char *name = names[data[0] % 4];
  fuzz_write(name, data + 1, size - 1);
  if (data[0] % 4 == 3) {
    MIDI *m = sound_file_fits(name) ? load_midi(name) : nullptr;
    if (m)
      destroy_midi(m);
    return 0;
  }
  SAMPLE *s = load_character_sound("[edge]", name);
  if (s)
    destroy_sample(s);
  return 0;
}
