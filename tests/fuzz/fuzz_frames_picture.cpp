// A character's frames picture: the header check, Allegro's picture loader on what passes it,
// the preview and the frame search. Input: one byte choosing the format, then the file.
#include <allegro.h>

#include <string>
#include <sys/stat.h>

#include "content/content.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  if (size < 1)
    return 0;
  static const char *const extensions[] = { "bmp", "pcx", "tga", "lbm" };
  std::string picture = std::string("c.") + extensions[data[0] % 4];
  mkdir("characters/c", 0755);
  std::string definition = "[frames] " + picture + "\n";
  fuzz_write("characters/c/c.txt", (const uint8_t *)definition.data(), definition.size());
  fuzz_write("characters/c/" + picture, data + 1, size - 1);

  int from_datafile = 0;
  PALETTE pal;
  BITMAP *preview = load_character_preview("c", &from_datafile, pal);
  if (preview)
    destroy_bitmap(preview);
  CHARACTER c;
  init_character(&c, "c", 0);
  load_character_frames(&c);
  destroy_character(&c);
  return 0;
}
