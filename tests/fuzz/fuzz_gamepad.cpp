// The joystick map file: the byte check and Allegro's configuration parser on what passes
// it. Input: the bytes of "gamepad.txt".
#include <allegro.h>

#include "fuzz_support.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz_start();
  load_gamepad_map((const char *)data, (long)size);
  return 0;
}
