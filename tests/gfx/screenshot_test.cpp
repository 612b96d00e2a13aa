// Screenshots: numbering that skips existing files, never reuses a number, and stops
// before 999.
#include "gfx/gfx.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

// Takes screenshots in scratch directories and checks which numbered files appear there. The file
// names are relative, so each test changes directory first, and it sets screenshot_counter before
// the first shot because the counter is shared and moves on with the shots.
static bool file_there(const char *name)
{
  return exists(name) != 0;
}

TEST(Screenshot, TakesTheFirstFreeNumberAndNeverGoesBack)
{
  std::string dir = make_scratch_dir("screenshot");
  ScopedChdir in(dir);
  // Occupies numbers 000 to 004, so the first free one is 005.
  for (int i = 0; i < 5; i++) {
    char name[32];
    snprintf(name, sizeof name, "vantrel%03d.pcx", i);
    write_file(name, "x");
  }
  BITMAP *picture = create_bitmap(640, 480);
  clear_to_color(picture, 12);
  putpixel(picture, 3, 4, 200);
  screenshot_counter = 0;

  take_screenshot(picture);
  ASSERT_TRUE(file_there("vantrel005.pcx"));
  // Opens a gap behind the counter: the next shot must take 006, not the freed 002.
  remove("vantrel002.pcx");
  take_screenshot(picture);
  EXPECT_TRUE(file_there("vantrel006.pcx"));
  EXPECT_FALSE(file_there("vantrel002.pcx"));

  PALETTE pal;
  BITMAP *back = load_bitmap("vantrel005.pcx", pal);
  // An assertion that ends the test, since the lines below read through the pointer.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->w, 640);
  EXPECT_EQ(back->h, 480);
  EXPECT_EQ(getpixel(back, 3, 4), 200);
  EXPECT_EQ(getpixel(back, 5, 5), 12);
  destroy_bitmap(back);
  destroy_bitmap(picture);
}

TEST(Screenshot, NumberNineHundredNinetyNineIsNeverWritten)
{
  std::string dir = make_scratch_dir("screenshot_full");
  ScopedChdir in(dir);
  BITMAP *picture = create_bitmap(640, 480);
  clear_to_color(picture, 1);
  screenshot_counter = 998;
  take_screenshot(picture);
  EXPECT_TRUE(file_there("vantrel998.pcx"));
  take_screenshot(picture);
  EXPECT_FALSE(file_there("vantrel999.pcx"));
  // A third shot shows that the counter does not step over 999 and carry on at 1000.
  take_screenshot(picture);
  EXPECT_FALSE(file_there("vantrel1000.pcx"));
  destroy_bitmap(picture);
}

// A link planted at the next name, even one to nowhere, is passed over: the picture never
// goes where a link points.
TEST(Screenshot, APlantedLinkIsPassedOver)
{
  std::string dir = make_scratch_dir("screenshot_link");
  ScopedChdir in(dir);
  // The link's target does not exist, so a check that follows the link would call the name free,
  // and writing through it would create elsewhere.pcx.
  ASSERT_EQ(symlink((dir + "/elsewhere.pcx").c_str(), "vantrel000.pcx"), 0);
  BITMAP *picture = create_bitmap(64, 48);
  clear_to_color(picture, 3);
  screenshot_counter = 0;
  take_screenshot(picture);
  EXPECT_FALSE(file_there("elsewhere.pcx"));
  EXPECT_TRUE(file_there("vantrel001.pcx"));
  destroy_bitmap(picture);
}
