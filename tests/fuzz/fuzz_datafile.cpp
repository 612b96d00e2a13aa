// The main data files: the whole-file check, Allegro's loader on what passes it, the item
// check of "data/data.dat" and the Ogg items of "data/sfx13.dat". Input: the unpacked file.
#include <allegro.h>

#include "base/base.h"
#include "content/content.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  fuzz_write("data/data.dat", data, size, unpacked_file_magic());
  if (!datafile_is_whole("data/data.dat"))
    return 0;
  DATAFILE *df = load_datafile("data/data.dat");
  if (!df)
    return 0;
  check_main_data(df);
  for (int i = 0; i < 22 && df[i].type != DAT_END; i++) {
    SAMPLE *s = sound_from_datafile(df, i);
    if (s)
      destroy_sample(s);
  }
  unload_datafile(df);
  return 0;
}
