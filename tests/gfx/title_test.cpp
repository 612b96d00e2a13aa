// The title screen drawn into memory: the scrolling highscore window, single rows, the
// greeting ticker at the left edge, the fun-mode zoom, and the scroller in both modes.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "online/online.h"
#include "scores/scores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

static const int background_colour = 100 + ITEM_TITLE_BACKGROUND;

class TitleScreen : public testing::Test {
protected:
  void SetUp() override
  {
    install_fake_play_screen();
    forget_still_title();
    create_light_table(&light_table, (RGB *)main_data[ITEM_PALETTE].dat, 0, 0, 0, nullptr);
    // Each table gets its own numbers, so one table cannot stand in for another.
    HISCORE_TABLE **tables[] = { &score_table, &floor_table, &combo_table };
    for (int t = 0; t < 3; t++) {
      *tables[t] = create_hiscore_table();
      reset_hiscore_table(*tables[t], "QMX", 1000 + 3000 * t, 0);
    }
    init_scroller(&greeting_scroller, font, greeting_text, 640, 30, SCROLLER_HORIZONTAL);
    title_frame = 0;
    title_zoom_angle = 0;
    fun_level = 0;
  }
  void TearDown() override
  {
    for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
      destroy_hiscore_table(*t);
      *t = nullptr;
    }
    fun_level = 0;
    remove_fake_play_screen();
  }

  // Draws the title frame numbered f and returns the highscore window's rows above the
  // darkened edge, one vector per row.
  static std::vector<std::vector<int>> window_at(int f)
  {
    title_frame = f - 1;
    draw_title_screen();
    std::vector<std::vector<int>> rows;
    for (int y = 280; y < 448; y++) {
      std::vector<int> row;
      for (int x = 370; x < 640; x++)
        row.push_back(getpixel(back_buffer, x, y));
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(TitleScreen, HighscoreWindowMovesUpEveryOtherFrameAndWrapsWithoutASeam)
{
  auto f0 = window_at(0);
  int ink = 0;
  for (const auto &row : f0)
    for (int c : row)
      ink += c != background_colour;
  EXPECT_GT(ink, 1000) << "the tables are drawn inside the window";
  EXPECT_EQ(window_at(1), f0);
  EXPECT_EQ(window_at(960), f0) << "480 pixels later the list is where it began";
  auto f2 = window_at(2);
  for (size_t y = 0; y + 1 < f0.size(); y++)
    ASSERT_EQ(f2[y], f0[y + 1]) << "row " << 280 + y;
  // Just before the wrap the list stands one pixel below its start.
  auto f958 = window_at(958);
  for (size_t y = 1; y < f0.size(); y++)
    ASSERT_EQ(f958[y], f0[y - 1]) << "row " << 280 + y;
}

TEST_F(TitleScreen, ScoresHeadingTakesTheCombosPlaceAfter160Pixels)
{
  BITMAP *ref = create_bitmap(640, 480);
  clear_to_color(ref, 0);
  textout_centre_ex(ref, font, "BEST SCORES", 510, 310, -1, -1);
  auto mismatches = [&](int f) {
    title_frame = f - 1;
    draw_title_screen();
    int wrong = 0, glyph = 0;
    for (int y = 305; y < 325; y++)
      for (int x = 370; x < 640; x++)
        if (getpixel(ref, x, y) != 0) {
          glyph++;
          wrong += getpixel(back_buffer, x, y) != getpixel(ref, x, y);
        }
    EXPECT_GT(glyph, 100);
    return wrong;
  };
  EXPECT_EQ(mismatches(320), 0);
  EXPECT_GT(mismatches(0), 0) << "at the start \"BEST COMBOS\" stands there";
  destroy_bitmap(ref);
}

// Columns of b between x0 and x1 that hold anything but colour 0.
static std::vector<int> inked_columns(BITMAP *b, int x0, int x1)
{
  std::vector<int> cols;
  for (int x = x0; x <= x1; x++)
    for (int y = 0; y < b->h; y++)
      if (getpixel(b, x, y) != 0) {
        cols.push_back(x);
        break;
      }
  return cols;
}

TEST(HighscoreRow, EmptyNamesKeepTheirNumbersAndFullNamesStopAtEightCharacters)
{
  BITMAP *b = create_bitmap(400, 20);
  // An empty name: only the three numbers, right-aligned at x + 80, 140 and 230.
  HISCORE_ENTRY e = {};
  e.floor = 5;
  e.combo = 66;
  e.score = 777;
  clear_to_color(b, 0);
  draw_highscore_entry(&e, b, font, 100, 4);
  EXPECT_TRUE(inked_columns(b, 0, 171).empty());
  auto floor_cols = inked_columns(b, 172, 180);
  ASSERT_FALSE(floor_cols.empty());
  EXPECT_LE(floor_cols.back(), 179);
  EXPECT_FALSE(inked_columns(b, 224, 239).empty());
  EXPECT_FALSE(inked_columns(b, 306, 329).empty());
  EXPECT_TRUE(inked_columns(b, 330, 399).empty());

  // Eight name bytes and no terminator: the score's bytes that follow are no part of it.
  memcpy(e.name, "ABCDEFGH", 8);
  e.score = 0x41414141;
  clear_to_color(b, 0);
  draw_highscore_entry(&e, b, font, 100, 4);
  auto name_cols = inked_columns(b, 0, 171);
  ASSERT_FALSE(name_cols.empty());
  EXPECT_EQ(name_cols.front(), 70);
  EXPECT_LT(name_cols.back(), 70 + 8 * 8);
  EXPECT_TRUE(inked_columns(b, 70 + 8 * 8, 171).empty());
  destroy_bitmap(b);
}

TEST_F(TitleScreen, GreetingThatLeftTheLeftEdgeIsResetAndComesBackFromTheRight)
{
  const int length = text_length(font, greeting_text);
  const int darkened = light_table.data[100][background_colour];
  auto ticker_ink = [](int x0, int x1) {
    int n = 0;
    for (int y = 450; y < 458; y++)
      for (int x = x0; x <= x1; x++)
        n += getpixel(back_buffer, x, y) != light_table.data[100][background_colour];
    return n;
  };
  // The last frame in which the text's right end could still touch the edge.
  greeting_scroller.position = -length + 2;
  draw_title_screen();
  EXPECT_EQ(greeting_scroller.position, -length);
  // The next step takes it wholly past the edge: nothing is drawn, and it starts over.
  draw_title_screen();
  EXPECT_EQ(greeting_scroller.position, 640);
  EXPECT_EQ(ticker_ink(0, 639), 0);
  EXPECT_EQ(getpixel(back_buffer, 10, 470), darkened);
  draw_title_screen();
  EXPECT_EQ(greeting_scroller.position, 638);
  EXPECT_GT(ticker_ink(638, 639), 0);
  EXPECT_EQ(ticker_ink(0, 637), 0);
}

TEST_F(TitleScreen, FunLevelsZoomTheBackgroundAndTheAngleStaysWithinOneTurn)
{
  const struct {
    const char *what;
    int fun_level, angle_before, angle_after, mark_x, mark_y, scale;
  } cases[] = {
      { "no zoom: the background as it is", 0, 0, 0, 20, 20, 1 },
      { "level 1: the fixed region at (320, 120)", 1, 0, 0, 330, 130, 2 },
      { "level 2 at a quarter turn: region (160, 240)", 2, 63, 64, 170, 250, 2 },
      { "level 2 at half a turn: region (0, 120)", 2, 127, 128, 10, 130, 2 },
      { "level 2 wraps a whole turn back to 0", 2, 255, 0, 330, 130, 2 },
  };
  BITMAP *background = data_bitmap(ITEM_TITLE_BACKGROUND);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fun_level = c.fun_level;
    title_zoom_angle = c.angle_before;
    clear_to_color(background, background_colour);
    putpixel(background, c.mark_x, c.mark_y, 33);
    forget_still_title();
    draw_title_screen();
    EXPECT_EQ(title_zoom_angle, c.angle_after);
    // The marked pixel lands at (20, 20), doubled by a zoom.
    for (int dy = 0; dy < c.scale; dy++)
      for (int dx = 0; dx < c.scale; dx++)
        EXPECT_EQ(getpixel(back_buffer, 20 + dx, 20 + dy), 33);
    EXPECT_NE(getpixel(back_buffer, 20 + c.scale, 20 + c.scale), 33);
  }
}

TEST(Scroller, KeepsItsOwnCopyOfTheText)
{
  SCROLLER s;
  char text[] = "one\ntwo";
  init_scroller(&s, font, text, 100, 40, SCROLLER_VERTICAL);
  EXPECT_STREQ(text, "one\ntwo") << "the caller's text is not written to";
  text[0] = 'X';
  EXPECT_STREQ(s.lines[0], "one");
  EXPECT_STREQ(s.lines[1], "two");
  EXPECT_EQ(s.position, 40);

  init_scroller(&s, font, text, 100, 40, SCROLLER_HORIZONTAL);
  EXPECT_EQ(s.text_length, 8 * 7);
  EXPECT_EQ(s.position, 100);

  // A text longer than the copy is cut before a character it would split.
  std::string long_text(SCROLLER_TEXT_SIZE - 2, 'a');
  long_text += "\xc3\xa9 and more";
  init_scroller(&s, font, long_text.c_str(), 640, 30, SCROLLER_HORIZONTAL);
  EXPECT_EQ(strlen(s.text), (size_t)SCROLLER_TEXT_SIZE - 2);
}

TEST(Scroller, VerticalLinesStandOneLineApartInsideTheirArea)
{
  BITMAP *b = create_bitmap(200, 100);
  SCROLLER s;
  init_scroller(&s, font, "\n\nX", 100, 30, SCROLLER_VERTICAL);
  ASSERT_EQ(s.line_count, 3);
  clear_to_color(b, 0);
  set_clip_rect(b, 0, 0, 10, 10);
  s.position = 5;
  EXPECT_EQ(draw_scroller(&s, b, 20, 10), -1);
  // "X" is line 2: top 2 * 8 + 5 below the area's top, centred on its middle.
  int top = 99, bottom = -1, left = 999, right = -1;
  for (int y = 0; y < 100; y++)
    for (int x = 0; x < 200; x++)
      if (getpixel(b, x, y)) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  EXPECT_GE(top, 10 + 21);
  EXPECT_LE(bottom, 10 + 28);
  EXPECT_GE(left, 20 + 50 - 4);
  EXPECT_LE(right, 20 + 50 + 3);
  EXPECT_EQ(b->cl, 0);
  EXPECT_EQ(b->ct, 0);
  EXPECT_EQ(b->cr, 200) << "the clipping is the whole bitmap again";
  EXPECT_EQ(b->cb, 100);

  // Near the bottom the line is cut at the area's edge.
  clear_to_color(b, 0);
  s.position = 10;
  draw_scroller(&s, b, 20, 10);
  for (int y = 10 + 30 + 1; y < 100; y++)
    for (int x = 0; x < 200; x++)
      ASSERT_EQ(getpixel(b, x, y), 0) << x << "," << y;

  // Wholly below or above the area: nothing.
  const struct {
    int position, drawn;
  } ends[] = { { 30, -1 }, { 31, 0 }, { -24, -1 }, { -25, 0 } };
  for (const auto &e : ends) {
    s.position = e.position;
    EXPECT_EQ(draw_scroller(&s, b, 20, 10), e.drawn) << e.position;
  }
  destroy_bitmap(b);
}

TEST(Scroller, MoreThan512LinesLeaveTheRestInTheLastLine)
{
  std::string text;
  for (int i = 0; i < 600; i++)
    text += std::to_string(i) + (i < 599 ? "\n" : "");
  const std::string before = text;
  SCROLLER s;
  init_scroller(&s, font, text.c_str(), 200, 100, SCROLLER_VERTICAL);
  EXPECT_EQ(text, before);
  EXPECT_EQ(s.line_count, SCROLLER_MAX_LINES);
  EXPECT_STREQ(s.lines[510], "510");
  std::string last = s.lines[511];
  EXPECT_EQ(last.substr(0, 9), "511\n512\n5");
  EXPECT_EQ(last.substr(last.size() - 4), "\n599");

  BITMAP *b = create_bitmap(200, 100);
  s.position = -511 * 8;
  EXPECT_EQ(draw_scroller(&s, b, 0, 0), -1) << "the last line is still in the area";
  s.position = -512 * 8 - 1;
  EXPECT_EQ(draw_scroller(&s, b, 0, 0), 0);
  destroy_bitmap(b);
}

// A world table's rows in the local tables' columns: floor, combo and score where the
// local tables put them, a long name cut short of the floor column, the player's own row
// underlined, and the date line naming its table right under the last row, clear of the
// next heading.
TEST(WorldTable, RowsFillTheirColumnsAndTheOwnRowAndDateLineStandApart)
{
  install_fake_play_screen();
  FONT *f = data_font(ITEM_FONT_TITLE);
  const int x = 400, y = 60, step = text_height(f) - 5;
  WORLD_TABLES t;
  memset(&t, 0, sizeof t);
  t.present = -1;
  snprintf(t.fetched, sizeof t.fetched, "2027-01-03 07:40");
  t.rows[0] = 2;
  t.table[0][0] = WORLD_ROW{ "Mira K", 186, 17, 4, "r1", "" };
  t.table[0][1] = WORLD_ROW{ "Abcdefghijklmnopqrstuvwxyz", 145, 12, 5, "r2", "" };

  BITMAP *got = create_bitmap(640, 480), *want = create_bitmap(640, 480);
  auto band = [&](BITMAP *b, int row, int x0, int x1) {
    std::vector<int> px;
    for (int yy = y + row * step; yy < y + (row + 1) * step - 1; yy++)
      for (int xx = x0; xx <= x1; xx++)
        px.push_back(getpixel(b, xx, yy));
    return px;
  };
  clear_to_color(got, 0);
  draw_world_table(&t, 0, "Mira K", got, f, x, y);
  clear_to_color(want, 0);
  textout_ex(want, f, "Mira K", x - 30, y + step, -1, -1);
  textout_right_ex(want, f, "17", x + 80, y + step, -1, -1);
  textout_right_ex(want, f, "4", x + 140, y + step, -1, -1);
  textout_right_ex(want, f, "186", x + 230, y + step, -1, -1);
  textout_right_ex(want, f, "12", x + 80, y + 2 * step, -1, -1);
  textout_right_ex(want, f, "5", x + 140, y + 2 * step, -1, -1);
  textout_right_ex(want, f, "145", x + 230, y + 2 * step, -1, -1);
  EXPECT_EQ(band(got, 1, x - 30, x + 230), band(want, 1, x - 30, x + 230)) << "first row";
  int name_end = x + 80 - text_length(f, "12") - 5;
  EXPECT_EQ(band(got, 2, name_end, x + 230), band(want, 2, name_end, x + 230))
      << "the long name stays out of the number columns";
  EXPECT_NE(band(got, 2, x - 30, name_end), band(want, 2, x - 30, name_end)) << "its start shows";

  // Underlined only where the name is the player's own.
  auto underline = [&](BITMAP *b, int row) {
    int lit = 0;
    for (int xx = x - 30; xx <= x + 230; xx++)
      lit += getpixel(b, xx, y + (row + 1) * step - 1) == 15;
    return lit;
  };
  EXPECT_EQ(underline(got, 1), 261);
  EXPECT_LT(underline(got, 2), 261);
  clear_to_color(got, 0);
  draw_world_table(&t, 0, "Someone", got, f, x, y);
  EXPECT_LT(underline(got, 1), 261);
  clear_to_color(got, 0);
  draw_world_table(&t, 0, nullptr, got, f, x, y);
  EXPECT_LT(underline(got, 1), 261);

  // The date line: right below the last row, above the next block's heading (160 pixels
  // below this one, which stands 10 above the rows), and naming its table.
  int first = -1, last = -1;
  for (int yy = y + 3 * step + 5; yy < 480; yy++)
    for (int xx = 0; xx < 640; xx++)
      if (getpixel(got, xx, yy) != 0) {
        if (first < 0)
          first = yy;
        last = yy;
        break;
      }
  ASSERT_GE(first, 0) << "no date line";
  EXPECT_LE(first, y + 3 * step + 8) << "the date line stands away from its rows";
  EXPECT_LT(last, y - 10 + 160 - 20) << "the date line reads as the next heading's";
  clear_to_color(want, 0);
  FONT *small = data_font(ITEM_FONT_SMALL);
  textout_centre_ex(want, small, "today's runs as of 3 Jan 07:40 UTC", x + 110,
                    y + 3 * step + 6, 15, -1);
  for (int yy = first; yy <= last; yy++)
    for (int xx = 0; xx < 640; xx++)
      ASSERT_EQ(getpixel(got, xx, yy), getpixel(want, xx, yy)) << xx << "," << yy;
  destroy_bitmap(got);
  destroy_bitmap(want);
  remove_fake_play_screen();
}
