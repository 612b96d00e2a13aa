// One second of the idle main menu, drawn with the real data file: every frame's picture
// must stay what it was when the title and the menu were drawn whole in every frame. The
// checksums below were taken from that drawing; the run covers a change of the mascot, the
// highscore window wrapping round and the greeting ticker starting again.
#include "base/base.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "scores/scores.h"
#include "screens/screens.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static uint64_t picture_checksum(BITMAP *b)
{
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++) {
      h ^= b->line[y][x];
      h *= 1099511628211ull;
    }
  return h;
}

class IdleMenuFrames : public ::testing::Test {
protected:
  void SetUp() override
  {
    packfile_password(VANTREL_TEST_DATA_PASSWORD);
    main_data = load_datafile((std::string(VANTREL_RUN_DIR) + "/data/data.dat").c_str());
    packfile_password(nullptr);
    ASSERT_NE(main_data, nullptr) << "no data file in " << VANTREL_RUN_DIR;
    RGB *pal = (RGB *)main_data[ITEM_PALETTE].dat;
    pal[0].r = pal[0].g = pal[0].b = 0;
    create_rgb_table(&rgb_table, pal, nullptr);
    rgb_map = &rgb_table;
    build_light_table(&light_table, pal, nullptr);
    back_buffer = create_bitmap_ex(8, 640, 480);
    for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
      *t = create_hiscore_table();
      reset_hiscore_table(*t, "QMX", 1000, 0);
    }
    init_scroller(&greeting_scroller, data_font(ITEM_FONT_TITLE), greeting_text, 640, 30,
                  SCROLLER_HORIZONTAL);
    memset(&menu, 0, sizeof menu);
    menu.font = data_font(ITEM_FONT_LARGE);
    menu.cursor = data_bitmap(ITEM_CURSOR);
    menu.data = main_data;
    reset_menu(main_menu, &menu, 0);
    forget_still_title();
    fun_level = 0;
    fun_mode = 0;
    mascot_state = 0;
  }
  void TearDown() override
  {
    for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
      destroy_hiscore_table(*t);
      *t = nullptr;
    }
    destroy_bitmap(back_buffer);
    back_buffer = nullptr;
    forget_still_title();
    unload_datafile(main_data);
    main_data = nullptr;
    rgb_map = nullptr;
  }

  // The frames of the menu loop from title frame `first`, the cursor on the first item and
  // from frame `moved` on the third.
  std::vector<uint64_t> frames(int first, int moved, int count)
  {
    title_frame = first - 1;
    std::vector<uint64_t> sums;
    for (int i = 0; i < count; i++) {
      if (i == 0 || i == moved)
        reset_menu(main_menu, &menu, i == 0 ? 0 : 2);
      draw_title_screen();
      draw_menu(back_buffer, main_menu, &menu, 40, 270);
      sums.push_back(picture_checksum(back_buffer));
    }
    return sums;
  }

  MENU menu;
};

static void expect_frames(const std::vector<uint64_t> &got, const std::vector<uint64_t> &want)
{
  std::string list;
  for (uint64_t s : got) {
    char text[24];
    snprintf(text, sizeof text, "0x%016" PRIx64 ",\n", s);
    list += text;
  }
  ASSERT_EQ(got.size(), want.size()) << "this run's frames:\n" << list;
  for (size_t i = 0; i < got.size(); i++)
    ASSERT_EQ(got[i], want[i]) << "frame " << i << " differs; this run's frames:\n" << list;
}

TEST_F(IdleMenuFrames, OneSecondOfTheMainMenuIsTheSamePictureFrameForFrame)
{
  // The title's decoration draws from the game the window shows.
  shown_game = &live_game;
  seed_game_random(&live_game, 74);
  greeting_scroller.position = 40 - greeting_scroller.text_length;
  std::vector<uint64_t> want = {
    0xc2cba4e0472f0431,
    0x29d9173a3d4fd40e,
    0xef259d676f6f0db7,
    0xbb40a437419f9723,
    0x5f088d10ca790e35,
    0xf5b7faa316edf43d,
    0x39ce9a288b4d71be,
    0xcd6004cc300c127d,
    0xd0f5776e70ff4a98,
    0x5ecf5029952f8110,
    0x883b7b7e4d347c83,
    0x801ac5925508417c,
    0x12a5ae07fc37e007,
    0x6247bd906560e9af,
    0xb7c6288cfbd2bebf,
    0x9e1c40fba630bef0,
    0x443b20c3acd7d498,
    0x90e317294e995e5a,
    0xb9715312cda594d4,
    0xa123b9616c4d414d,
    0xe9811ad5f46dd2ba,
    0xbb95b8b0c96544d8,
    0xbb0e062026f818d3,
    0x377ad7501ce2f97e,
    0x6cc6ab36c5275d05,
    0x79dbbee19da709a0,
    0xf98759e415872446,
    0x1a76accf7b5126a9,
    0x72271b4fce0aa053,
    0x0774b29ef9a49825,
    0xf5d3b7b3ddb95e82,
    0xbab8eab7bbf52e83,
    0xf4082396e8ff79b9,
    0xe3be5034109960f9,
    0x2050732f55fbff21,
    0x6b5b5928a06e6127,
    0x7a300b397127dbb5,
    0xa7e135b923cd8592,
    0x7f973da583c578a2,
    0x6449966a5d4d9426,
    0x925e71e20795bb1b,
    0x3b7b72256d81d6d8,
    0x4496bfed50f02b98,
    0xb849757743f99a62,
    0x13d6caf7be9d6c80,
    0xffea13ae135222fd,
    0x613935ffb68e9722,
    0x97b5762ef3ef7df9,
    0xe8d22ac45e42ca5c,
    0x019b274f448c315c,
  };
  expect_frames(frames(935, 30, 50), want);
}

TEST_F(IdleMenuFrames, ANewHighscoreShowsInTheNextFrameAsInATitleDrawnAfresh)
{
  // The same frames twice, the second time with the new row from the start and the title
  // forgotten first: the frame after the row came must be the same picture.
  auto last_frame = [&](bool new_row_first) {
    reset_hiscore_table(score_table, "QMX", 1000, 0);
    if (new_row_first)
      score_table->rows[0].score = 987654;
    forget_still_title();
    seed_game_random(&live_game, 74);
    mascot_state = 0;
    init_scroller(&greeting_scroller, data_font(ITEM_FONT_TITLE), greeting_text, 640, 30,
                  SCROLLER_HORIZONTAL);
    frames(1100, 99, 9);
    score_table->rows[0].score = 987654;
    return frames(1109, 99, 1)[0];
  };
  EXPECT_EQ(last_frame(false), last_frame(true));
}
