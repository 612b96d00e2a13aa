// Drawing the replay browser into a memory bitmap, with a stand-in data file: the scroll
// thumb's place and size, and a stored name that fills its whole field staying in its
// column; and with the real data file: the highlight bar under a name's underscores, and
// the details frame clear of the dialog's gold divider.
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
  for (int yy = Y + 362; yy < Y + 362 + text_height(font); yy++) {
    for (int xx = X + 9; xx <= X + 133; xx++)
      name_pixels += getpixel(back_buffer, xx, yy) == white;
    for (int xx = X + 134; xx < X + 170; xx++)
      beyond += getpixel(back_buffer, xx, yy) == white;
  }
  EXPECT_GT(name_pixels, 0);
  EXPECT_EQ(beyond, 0) << "the name runs into the score column";
  destroy_replay(r);
}

// The browser as the game draws it: the real data file, its palette and its small font.
class BrowserDrawRealData : public testing::Test {
protected:
  void SetUp() override
  {
    packfile_password(VANTREL_TEST_DATA_PASSWORD);
    data = load_datafile(VANTREL_RUN_DIR "/data/data.dat");
    packfile_password(nullptr);
    ASSERT_NE(data, nullptr);
    saved_data = main_data;
    main_data = data;
    saved_font = font;
    font = data_font(ITEM_FONT_SMALL);
    saved_map = rgb_map;
    rgb_map = nullptr;
    select_palette((RGB *)data[ITEM_PALETTE].dat);
    bmp = create_bitmap(640, 480);
    clear_to_color(bmp, 0);
  }
  void TearDown() override
  {
    if (!data)
      return;
    destroy_bitmap(bmp);
    unselect_palette();
    rgb_map = saved_map;
    font = saved_font;
    main_data = saved_data;
    unload_datafile(data);
  }
  static const int X = 120, Y = 40;
  DATAFILE *data = nullptr, *saved_data = nullptr;
  FONT *saved_font = nullptr;
  RGB_MAP *saved_map = nullptr;
  BITMAP *bmp = nullptr;
};

TEST_F(BrowserDrawRealData, HighlightBarKeepsUnderscoresInside)
{
  char names[3][32] = { "r/a_b.kvl", "r/my_best_run.kvl", "r/c_d.kvl" };
  BROWSER_ENTRY entries[3] = {};
  for (int i = 0; i < 3; i++)
    entries[i].path = names[i];
  BROWSER_LIST list = { entries, 3, 3 };
  int row_h = text_height(font), grey = makecol(155, 155, 155), dark = makecol(55, 55, 55);
  for (int selected = 0; selected < 3; selected++) {
    SCOPED_TRACE(names[selected]);
    clear_to_color(bmp, 0);
    draw_browser(bmp, nullptr, &list, selected, 0, 18, X, Y);
    // The selected line's letters, the underscores on its last row among them: each has
    // the bar's grey under it, so none meets the dark panel below the bar.
    int top = Y + 32 + selected * row_h, lowest = -1;
    for (int yy = top; yy < top + row_h; yy++)
      for (int xx = X + 8; xx < X + 290; xx++)
        if (getpixel(bmp, xx, yy) == dark) {
          lowest = yy > lowest ? yy : lowest;
          EXPECT_TRUE(getpixel(bmp, xx, yy + 1) == grey || getpixel(bmp, xx, yy + 1) == dark)
              << "letter pixel at (" << xx << ", " << yy << ") touches the bar's edge";
        }
    EXPECT_EQ(lowest, top + row_h - 1) << "no underscore on the line's last row";
    // The next line's letters stay off the bar.
    for (int xx = X + 8; xx < X + 290; xx++)
      EXPECT_NE(getpixel(bmp, xx, top + row_h + 2), grey) << "the bar runs into the next line";
  }
  // The last of the lines the browser shows (as many as fit in the 268 rows inside the
  // list's frame): its underscores keep the bar under them, and the frame stays whole.
  BROWSER_ENTRY many[20] = {};
  for (auto &e : many)
    e.path = names[1];
  BROWSER_LIST full = { many, 20, 20 };
  int visible = 268 / row_h, top = Y + 32 + (visible - 1) * row_h;
  clear_to_color(bmp, 0);
  draw_browser(bmp, nullptr, &full, visible - 1, 0, visible, X, Y);
  int white = makecol(255, 255, 255), underscore = 0;
  for (int xx = X + 8; xx < X + 290; xx++)
    if (getpixel(bmp, xx, top + row_h - 1) == dark) {
      underscore++;
      EXPECT_EQ(getpixel(bmp, xx, top + row_h), grey) << "the last line's underscore meets the bar's edge";
    }
  EXPECT_GT(underscore, 0);
  for (int xx = X + 5; xx <= X + 305; xx++)
    ASSERT_EQ(getpixel(bmp, xx, Y + 300), white) << "the list's frame is broken at x " << xx;
}

TEST_F(BrowserDrawRealData, DetailsFrameStandsBelowTheGoldDivider)
{
  BROWSER_ENTRY entry = {};
  char name[] = "r/a.kvl";
  entry.path = name;
  BROWSER_LIST list = { &entry, 1, 1 };
  REPLAY *r = create_replay(1);
  snprintf(r->name, sizeof r->name, "Tester_q");
  snprintf(r->date, sizeof r->date, "3 Jan 2027");
  draw_browser(bmp, r, &list, 0, 0, 18, X, Y);
  destroy_replay(r);
  // The divider: the last run of gold rows in the dialog's middle above its bottom border.
  BITMAP *dialog = data_bitmap(ITEM_DIALOG);
  int divider_last = -1;
  for (int yy = 100; yy < dialog->h - 20; yy++) {
    int c = getpixel(dialog, dialog->w / 2, yy);
    if (c >= 64 && c <= 79)
      divider_last = yy;
  }
  ASSERT_GT(divider_last, 0) << "the dialog has no gold divider";
  int divider_on_screen = Y - 15 + divider_last;
  // The frame's left edge, the only white in its column under the list.
  int white = makecol(255, 255, 255), frame_top = -1, frame_bottom = -1;
  for (int yy = Y + 301; yy < 480; yy++)
    if (getpixel(bmp, X + 5, yy) == white) {
      frame_top = frame_top < 0 ? yy : frame_top;
      frame_bottom = yy;
    }
  ASSERT_GT(frame_top, 0);
  EXPECT_GT(frame_top, divider_on_screen + 1) << "the details frame crosses the divider";
  EXPECT_LT(frame_bottom, Y - 15 + dialog->h - 8) << "the details frame runs into the border";
  // Every text inside the frame: nothing white on the divider's rows.
  for (int yy = divider_on_screen - 4; yy <= divider_on_screen; yy++)
    for (int xx = X; xx < X + 400; xx++)
      ASSERT_NE(getpixel(bmp, xx, yy), white) << "white on the divider at (" << xx << ", " << yy << ")";
}
