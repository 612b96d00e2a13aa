// What the game shows after a game, measured with the real data file's fonts and pictures:
// the initials panel's slide, frame by frame, where nothing meets the game-over card or
// anything else.
#include <allegro.h>
#include <gtest/gtest.h>

#include <string>

#include "base/base.h"
#include "game/game.h"
#include "screens/screens.h"
#include "support/test_support.h"
#include "ui/ui.h"

static bool overlap(const SCREEN_RECT &a, const SCREEN_RECT &b)
{
  return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
         a.y < b.y + b.h && b.y < a.y + a.h;
}

// An empty rectangle (off the screen) is inside anything.
static bool inside(const SCREEN_RECT &in, const SCREEN_RECT &out)
{
  if (in.w <= 0 || in.h <= 0)
    return true;
  return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
         in.y + in.h <= out.y + out.h;
}

static std::string text(const SCREEN_RECT &r)
{
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
         "x" + std::to_string(r.h) + ")";
}

class RealData : public testing::Test {
protected:
  static void SetUpTestSuite()
  {
    packfile_password(VANTREL_TEST_DATA_PASSWORD);
    data = load_datafile((std::string(VANTREL_RUN_DIR) + "/data/data.dat").c_str());
    packfile_password(nullptr);
  }
  static void TearDownTestSuite()
  {
    if (data)
      unload_datafile(data);
    data = nullptr;
  }
  void SetUp() override
  {
    ASSERT_NE(data, nullptr) << "the data file is not built";
    saved = main_data;
    main_data = data;
  }
  void TearDown() override { main_data = saved; }
  static FONT *small() { return data_font(ITEM_FONT_SMALL); }
  static DATAFILE *data;
  DATAFILE *saved = nullptr;
};
DATAFILE *RealData::data = nullptr;

// ---- The initials panel ----

// Every frame of the slide, from every kind of card the game can leave (Esc just after the
// fall leaves it low; jump once it has risen, up to 305), for every banner: the card and
// the panel never share a pixel, and what the panel carries stays inside it, apart.
TEST_F(RealData, InitialsSlideNothingMeetsAtAnyFrame)
{
  for (int card : {0, 1, 9, 120, 251, 297, 305}) {
    for (int tables = 1; tables <= 7; tables++) {
      char banner[32];
      highscore_banner(tables, banner, sizeof banner);
      SCOPED_TRACE("card " + std::to_string(card) + ", banner \"" + banner + "\"");
      INITIALS_SLIDE s;
      start_initials_slide(&s, card);
      int frames = 0, panel_frames = 0;
      INITIALS_LAYOUT l;
      while (initials_slide_step(&s)) {
        ASSERT_LT(++frames, 200) << "the slide never ends";
        initials_layout(banner, s.card, s.panel_y, &l);
        std::string at = "frame " + std::to_string(frames) + " card " + std::to_string(s.card) +
                         " panel " + std::to_string(s.panel_y);
        EXPECT_FALSE(overlap(l.card, l.panel)) << at << ": card " << text(l.card) << " panel "
                                               << text(l.panel);
        if (!l.panel.h)
          continue;
        panel_frames++;
        const SCREEN_RECT *parts[] = {&l.title, &l.banner, &l.prompt, &l.plate};
        const char *names[] = {"title", "banner", "prompt", "plate"};
        for (int i = 0; i < 4; i++) {
          EXPECT_TRUE(inside(*parts[i], l.panel)) << at << ": " << names[i] << " "
                                                  << text(*parts[i]) << " leaves the panel";
          EXPECT_FALSE(overlap(*parts[i], l.card)) << at << ": " << names[i] << " meets the card";
          for (int j = i + 1; j < 4; j++)
            EXPECT_FALSE(overlap(*parts[i], *parts[j]))
                << at << ": " << names[i] << " " << text(*parts[i]) << " meets " << names[j]
                << " " << text(*parts[j]);
        }
      }
      // The panel comes up 4 rows a frame from below the screen to 180, as it always did;
      // the card first goes at 16 rows a frame.
      EXPECT_EQ(s.panel_y, INITIALS_PANEL_Y);
      EXPECT_EQ(s.card, 0);
      EXPECT_EQ(frames - panel_frames, card > 0 ? (card + 15) / 16 - 1 : 0);
      // Where the entry's frames draw: the prompt at 260, the letters at 330, on their plate.
      EXPECT_EQ(l.prompt.y, 260);
      EXPECT_EQ(l.letters.y, 330);
      EXPECT_TRUE(inside(l.letters, l.plate)) << text(l.letters) << " off " << text(l.plate);
      EXPECT_FALSE(overlap(l.letters, l.prompt));
    }
  }
}

// The layout's title and plate are where the panel's picture has them: the rainbow of
// "NEW RECORD!" only inside the title, the plate's dark frame at the plate's corners.
TEST_F(RealData, InitialsPanelPictureMatchesItsLayout)
{
  BITMAP *p = data_bitmap(ITEM_INITIALS_PANEL);
  INITIALS_LAYOUT l;
  initials_layout("SCORE  FLOOR  COMBO", 0, INITIALS_PANEL_Y, &l);
  SCREEN_RECT title = {l.title.x - l.panel.x, l.title.y - l.panel.y, l.title.w, l.title.h};
  int rainbow = 0, outside = 0;
  for (int y = 0; y < p->h; y++)
    for (int x = 0; x < p->w; x++) {
      int c = getpixel(p, x, y);
      if (c < 224 || c > 239)
        continue;
      rainbow++;
      outside += !inside({x, y, 1, 1}, title);
    }
  EXPECT_GT(rainbow, 500);
  EXPECT_EQ(outside, 0) << "the title's letters reach out of rows " << title.y << " to "
                        << title.y + title.h - 1;
  int px = l.plate.x - l.panel.x, py = l.plate.y - l.panel.y;
  for (int dx : {0, l.plate.w - 1})
    for (int dy : {0, l.plate.h - 1})
      EXPECT_EQ(getpixel(p, px + dx, py + dy), 1) << "plate corner " << dx << "," << dy;
}
