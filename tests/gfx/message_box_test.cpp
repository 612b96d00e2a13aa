// The message box as drawn, pixel by pixel: text of any length (a server's refusal) stays
// inside the box and the box inside the screen, broken onto the box's lines.
#include "gfx_fixture.h"
#include "ui/ui.h"

#include "base/base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

class MessageBoxPicture : public testing::Test {
protected:
  void SetUp() override
  {
    install_fake_play_screen();
    shot = create_bitmap(640, 480);
  }
  void TearDown() override
  {
    destroy_bitmap(shot);
    remove_fake_play_screen();
  }
  // The box's colour and the text's (15) found outside the box's rectangle, and the lines
  // of the box (at y 170, 190, 210) that hold text.
  void look(const SCREEN_RECT &r, int *box_outside, int *text_outside, int *lines)
  {
    const int box = item_colour(ITEM_DIALOG);
    *box_outside = *text_outside = *lines = 0;
    bool used[3] = {false, false, false};
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) {
        int c = getpixel(shot, x, y);
        bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        *box_outside += c == box && !inside;
        *text_outside += c == 15 && !inside;
        if (c == 15 && y >= 170 && y < 230 && (y - 170) % 20 < 10)
          used[(y - 170) / 20] = true;
      }
    *lines = used[0] + used[1] + used[2];
  }
  BITMAP *shot = nullptr;
};

TEST_F(MessageBoxPicture, ALongRefusalWrapsInsideTheBoxAndTheBoxInsideTheScreen)
{
  std::string refusal = "the server answered 422: ";
  for (int i = 0; i < 12; i++)
    refusal += "every word of this refusal is one the server chose to send ";
  struct Case {
    const char *what;
    const char *line1;
    std::string line2;
    int ask;
    int lines;
  };
  for (const Case &c : {Case{"a short message", "Online:", "no answer", 0, 2},
                        Case{"a long refusal", "Online:", refusal, 0, 3},
                        Case{"a long question", refusal.c_str(), "Send it again?", 1, 3},
                        Case{"one word wider than the box", "Online:",
                             std::string(200, 'w'), 0, 3}}) {
    SCOPED_TRACE(c.what);
    clear_to_color(shot, 3);
    draw_message_box(shot, c.line1, c.line2.c_str(), c.ask);
    MESSAGE_LINES fitted;
    MESSAGE_BOX_LAYOUT layout;
    fit_message_lines(font, c.line1, c.line2.c_str(), MESSAGE_BOX_LINES, MESSAGE_BOX_TEXT_WIDTH,
                      &fitted);
    message_box_layout(font, &fitted, c.ask, 0, &layout);
    const SCREEN_RECT &r = layout.box;
    EXPECT_TRUE(r.x >= 16 && r.x + r.w <= 624 && r.y >= 140 && r.y + r.h <= 480)
        << "the box runs off the screen: " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    int box_outside, text_outside, lines;
    look(r, &box_outside, &text_outside, &lines);
    EXPECT_EQ(0, box_outside) << "the box is drawn outside its rectangle";
    EXPECT_EQ(0, text_outside) << "text runs off the box";
    EXPECT_EQ(c.lines, lines);
  }
  MESSAGE_LINES lines;
  fit_message_lines(font, "Online:", refusal.c_str(), 3, MESSAGE_BOX_TEXT_WIDTH, &lines);
  ASSERT_EQ(3, lines.count);
  EXPECT_STREQ("Online:", lines.text[0]);
  EXPECT_EQ(0, std::string(lines.text[1]).find("the server answered 422: every word"));
  EXPECT_EQ(std::string("..."), std::string(lines.text[2]).substr(strlen(lines.text[2]) - 3));
  // A question keeps its line: the long text before it is shortened instead.
  fit_message_lines(font, refusal.c_str(), "Send it again?", 2, MESSAGE_BOX_TEXT_WIDTH, &lines);
  ASSERT_EQ(2, lines.count);
  EXPECT_STREQ("Send it again?", lines.text[1]);
}
