// A character defined by a data file: the scan's preview, the frames and palette, and the
// sounds taken from its items. Input: the unpacked data file.
#include <allegro.h>

#include "content/content.h"
#include "fuzz_support.h"
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  mkdir("characters/c", 0755);
  static const uint8_t definition[] = "[datafile] c.dat\n";
  fuzz_write("characters/c/c.txt", definition, sizeof definition - 1);
  fuzz_write("characters/c/c.dat", data, size, unpacked_file_magic());

  int from_datafile = 0;
  PALETTE pal;
  BITMAP *preview = load_character_preview("c", &from_datafile, pal);
  if (preview)
    destroy_bitmap(preview);
  CHARACTER c;
  init_character(&c, "c", 1);
  if (load_character_frames(&c))
    load_character_sounds(&c);
  destroy_character(&c);
  return 0;
}
