/*
 * Tests two gates on the main data file: check_main_data, which judges an item array in memory,
 * and datafile_is_whole, which judges the file on disk. The first gets a hand-built array, made
 * anew in each block so that no altered item leaks into the next; it answers null for a good shape
 * and otherwise a text, searched in some cases for the count or the item number. The second works
 * on the generated file, needs the password set beforehand, and is skipped where that file is
 * absent.
 */
#include "base/base.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// An in-memory main data file of the right shape; cases then spoil one thing each.
struct FakeData {
  std::vector<DATAFILE> items;
  // Kept apart from the items, so a case can overwrite an item's dat and the destructor still
  // frees each original bitmap once.
  std::vector<BITMAP *> bitmaps;
  PALETTE pal;
  FakeData()
  {
    for (int i = 0; i < ITEM_COUNT; i++) {
      DATAFILE d = {};
      if (i == ITEM_PALETTE) {
        d.type = DAT_PALETTE;
        // Points into this object, so a FakeData must not be copied while its items are in use.
        d.dat = pal;
      } else if (i >= ITEM_FONT_LARGE && i <= ITEM_FONT_SMALL) {
        d.type = DAT_FONT;
        d.dat = font;
      } else {
        int w = 16, h = 16;
        if (i == ITEM_COMBO_FILL)
          h = 100;
        if (i == ITEM_INSTRUCTIONS || i == ITEM_TITLE_BACKGROUND)
          w = 640, h = 480;
        BITMAP *b = create_bitmap_ex(8, w, h);
        bitmaps.push_back(b);
        d.type = DAT_BITMAP;
        d.dat = b;
      }
      items.push_back(d);
    }
    DATAFILE end = {};
    // The check gets a bare pointer, so this entry is what tells it where the array ends.
    end.type = DAT_END;
    items.push_back(end);
  }
  ~FakeData()
  {
    for (BITMAP *b : bitmaps)
      destroy_bitmap(b);
  }
};

TEST(MainDataCheck, AcceptsTheRightShape)
{
  FakeData d;
  EXPECT_EQ(check_main_data(d.items.data()), nullptr);
}

TEST(MainDataCheck, RefusesWrongCountTypeOrSize)
{
  {
    FakeData d;
    // Indexes 0 to 97 remain in front of the moved end mark.
    d.items[98].type = DAT_END; // 98 items
    ASSERT_NE(check_main_data(d.items.data()), nullptr);
    EXPECT_NE(std::string(check_main_data(d.items.data())).find("98 items"), std::string::npos);
  }
  {
    FakeData d;
    DATAFILE extra = d.items[1];
    d.items.insert(d.items.begin() + 50, extra); // 100 items
    EXPECT_NE(check_main_data(d.items.data()), nullptr);
  }
  {
    FakeData d;
    d.items[ITEM_FONT_SMALL] = d.items[1]; // a bitmap where a font belongs
    EXPECT_NE(std::string(check_main_data(d.items.data())).find("item 45"), std::string::npos);
  }
  {
    FakeData d;
    d.items[7].type = DAT_PALETTE;
    EXPECT_NE(check_main_data(d.items.data()), nullptr);
  }
  {
    FakeData d;
    BITMAP *short_fill = create_bitmap_ex(8, 16, 60);
    d.items[ITEM_COMBO_FILL].dat = short_fill; // the combo bar reads rows 0-99
    EXPECT_NE(std::string(check_main_data(d.items.data())).find("item 8"), std::string::npos);
    // This bitmap is not in d.bitmaps, so the case frees it itself.
    destroy_bitmap(short_fill);
  }
  {
    FakeData d;
    BITMAP *deep = create_bitmap_ex(32, 16, 16);
    d.items[20].dat = deep;
    EXPECT_NE(check_main_data(d.items.data()), nullptr);
    destroy_bitmap(deep);
  }
}

TEST(MainDataFile, OnlyAWholeFileWithThePasswordPassesTheWalk)
{
  std::string real = std::string(VANTREL_RUN_DIR) + "/data/data.dat";
  std::string whole = read_file(real);
  if (whole.empty())
    GTEST_SKIP() << "the content generator has not made data/data.dat";
  set_data_password();
  EXPECT_TRUE(datafile_is_whole(real.c_str()));
  clear_data_password();
  EXPECT_FALSE(datafile_is_whole(real.c_str())) << "without the password it is garbage";

  std::string dir = make_scratch_dir("datacut");
  std::string cut = dir + "/cut.dat";
  // Set again, so that each refusal below comes from the missing bytes and not from the password.
  set_data_password();
  for (size_t keep : { (size_t)0, (size_t)4, (size_t)64, whole.size() / 3, whole.size() / 2, whole.size() - 1 }) {
    write_file(cut, whole.substr(0, keep));
    EXPECT_FALSE(datafile_is_whole(cut.c_str())) << "kept " << keep << " of " << whole.size() << " bytes";
  }
  EXPECT_FALSE(datafile_is_whole((dir + "/none.dat").c_str()));
  clear_data_password();
}
