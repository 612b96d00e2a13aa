// Runs the tests with Allegro started headless: no display, no timers, no keyboard.
#include <allegro.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 2;
  set_color_depth(8);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
