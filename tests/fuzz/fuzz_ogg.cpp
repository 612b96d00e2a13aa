// The Ogg layer over a memory block: open, decode twice (the second pass rewinds), close.
// Input: the stream.
#include <allegro.h>

#include "content/content.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  OGG_DECODER *d = ogg_open_memory(data, (long)size);
  if (!d)
    return 0;
  for (int pass = 0; pass < 2; pass++) {
    SAMPLE *s = ogg_decode_sample(d);
    if (s)
      destroy_sample(s);
  }
  ogg_close(d);
  return 0;
}
