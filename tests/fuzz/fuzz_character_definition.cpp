// A character's definition file: the scan of "characters/", then a game's loading of its
// frames and sounds. The folder holds a good frames picture, data file and sound files for the
// definition to name. Input: the definition text.
#include <allegro.h>

#include <string>
#include <sys/stat.h>

#include "content/content.h"
#include "fuzz_support.h"

static void copy_from_seed_folder(const char *name)
{
  // The default build's seeds hold a working character's files (see seeds.cpp).
  const char *from = getenv("VANTREL_FUZZ_CHARACTER");
  if (!from)
    return;
  std::string source = std::string(from) + "/" + name;
  PACKFILE *in = pack_fopen(source.c_str(), F_READ);
  if (!in)
    return;
  std::string bytes;
  int c;
  while ((c = pack_getc(in)) != EOF)
    bytes += (char)c;
  pack_fclose(in);
  fuzz_write(std::string("characters/c/") + name, (const uint8_t *)bytes.data(), bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  static bool folder_made = false;
  if (!folder_made) {
    folder_made = true;
    mkdir("characters/c", 0755);
    for (const char *name : { "c.bmp", "c.dat", "s.wav", "s.ogg", "m.mid" })
      copy_from_seed_folder(name);
  }
  fuzz_write("characters/c/c.txt", data, size);
  if (scan_characters()) {
    CHARACTER c;
    init_character(&c, character_list[0].name, character_list[0].from_datafile);
    if (load_character_frames(&c))
      load_character_sounds(&c);
    destroy_character(&c);
  }
  destroy_character_list();
  return 0;
}
