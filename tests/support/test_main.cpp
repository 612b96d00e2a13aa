// Runs the tests with Allegro started headless: no display, no timers, no keyboard.
// Every test's scratch folders go when it ends, unless it failed.
#include "support/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>

namespace {
class ScratchCleaner : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &info) override
  {
    end_test_scratch_dirs(info.result()->Failed());
  }
  void OnTestProgramEnd(const testing::UnitTest &unit) override
  {
    end_program_scratch_dirs(unit.Failed());
  }
};
}  // namespace

int main(int argc, char **argv)
{
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 2;
  set_color_depth(8);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
  return RUN_ALL_TESTS();
}
