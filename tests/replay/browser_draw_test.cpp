// Drawing the replay browser into a memory bitmap with a stand-in data file: the scroll
// thumb's place and size, and a stored name that fills its whole field staying in its
// column.
#include "replay/replay.h"

#include "base/base.h"
#include "gfx_fixture.h"
#include "screens/screens.h"

#include <gtest/gtest.h>
#include <string.h>

class BrowserDraw : public testing::Test {
protected:
  void SetUp() override
  {
    install_fake_play_screen();
    // A grey ramp, so that each of the browser's greys finds a colour of its own.
    for (int i = 0; i < 256; i++)
      ramp[i] = RGB{ (unsigned char)(i / 4), (unsigned char)(i / 4), (unsigned char)(i / 4), 0 };
    saved_map = rgb_map;
    rgb_map = nullptr;
    select_palette(ramp);
    grey = makecol(155, 155, 155);
    white = makecol(255, 255, 255);
    for (int i = 0; i < 100; i++) {
      entries[i] = BROWSER_ENTRY{};
      entries[i].path = path;
    }
  }
  void TearDown() override
  {
    unselect_palette();
    rgb_map = saved_map;
    remove_fake_play_screen();
  }
  // The rows of the thumb's middle column inside the track that are drawn in grey.
  void thumb_rows(int *first, int *last)
  {
    *first = *last = -1;
    for (int yy = Y + 31; yy <= Y + 299; yy++)
      if (getpixel(back_buffer, X + 300, yy) == grey) {
        if (*first < 0)
          *first = yy - Y;
        *last = yy - Y;
      }
  }
  static const int X = 120, Y = 40;
  PALETTE ramp;
  RGB_MAP *saved_map;
  int grey, white;
  char path[16] = "r/a.kvl";
  BROWSER_ENTRY entries[100];
};

TEST_F(BrowserDraw, ScrollThumbFollowsTheView)
{
  struct {
    int count, top, visible;
    int first, last;  // rows of the thumb, relative to y
  } cases[] = {
    { 10, 0, 40, 32, 298 },   // the whole list fits: the whole track
    { 0, 0, 40, 32, 298 },    // an empty list too
    { 100, 0, 10, 32, 58 },   // a tenth of the track at the top
    { 100, 90, 10, 271, 297 },  // and at the bottom
    { 100, 45, 10, 151, 177 },
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.top << " " << c.visible);
    clear_to_color(back_buffer, 0);
    BROWSER_LIST list = { entries, c.count, 100 };
    draw_browser(back_buffer, nullptr, &list, c.top, c.top, c.visible, X, Y);
    int first, last;
    thumb_rows(&first, &last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(BrowserDraw, FullNameFieldStaysInItsColumn)
{
  REPLAY *r = create_replay(1);
  memset(r->name, 'W', sizeof r->name);  // no NUL anywhere in the field
  memset(r->date, 'W', sizeof r->date);
  r->score = 7;
  BROWSER_LIST list = { entries, 1, 100 };
  clear_to_color(back_buffer, 0);
  draw_browser(back_buffer, r, &list, 0, 0, 10, X, Y);
  int name_pixels = 0, beyond = 0;
  for (int yy = Y + 350; yy < Y + 350 + text_height(font); yy++) {
    for (int xx = X + 9; xx <= X + 133; xx++)
      name_pixels += getpixel(back_buffer, xx, yy) == white;
    for (int xx = X + 134; xx < X + 170; xx++)
      beyond += getpixel(back_buffer, xx, yy) == white;
  }
  EXPECT_GT(name_pixels, 0);
  EXPECT_EQ(beyond, 0) << "the name runs into the score column";
  destroy_replay(r);
}
