// The ghost on the play screen, drawn into a memory back buffer: a see-through figure where
// its pose stands in the live game's view, an arrow at the edge while it is out of view,
// and a fading figure where it fell.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"

#include <gtest/gtest.h>
#include <string.h>

class GhostDraw : public testing::Test {
protected:
  void SetUp() override
  {
    install_fake_play_screen();
    memset(&ghost, 0, sizeof ghost);
    init_game(&ghost.game);
    strcpy(ghost.name, "ZED");
    ghost.active = -1;
    ghost.fell = -1;
    ghost.pass = 1;
    // Standing still: frame 0 while ticks_this_second is 13..24.
    ticks_this_second = 20;
    game.second_ticks = 20;
  }
  void TearDown() override { remove_fake_play_screen(); }

  // Pixels of colour c inside (x0, y0)-(x1, y1) of the back buffer, and in all of it.
  int count(int c, int x0, int y0, int x1, int y1)
  {
    int n = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++)
        n += getpixel(back_buffer, x, y) == c;
    return n;
  }
  int count_all(int c) { return count(c, 0, 0, 639, 479); }
  void draw()
  {
    clear_to_color(back_buffer, 0);
    draw_ghost(back_buffer, &ghost, &game);
  }

  GHOST ghost;
};

TEST_F(GhostDraw, FigureInViewArrowAboveAndBelow)
{
  const int body = frame_colour(0);
  const int frame_pixels = 28 * 52;
  const struct {
    const char *where;
    int y, scroll;
    int figure;           // frame pixels drawn (half of them in view)
    int arrow_y;          // where the arrow's white point is, 0 for none
  } cases[] = {
      {"beside", 431, 0, frame_pixels / 2, 0},
      {"beside, both scrolled", 431 - 200, 200, frame_pixels / 2, 0},
      {"above the view", -40, 0, 0, 8},
      {"far above", -5000, 300, 0, 8},
      {"below the view", 560, 0, 0, 471},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.where);
    // The ghost's own view scrolled differently: only the spot in the shaft counts.
    ghost.game.player.x = 400;
    ghost.game.floor_field.scroll = 120;
    ghost.game.player.y = c.y + 120;
    ghost.game.player.floor = 37;
    game.floor_field.scroll = c.scroll;
    draw();
    EXPECT_EQ(count_all(body), c.figure);
    if (c.figure) {
      int sy = c.y + c.scroll;
      EXPECT_EQ(count(body, 400 - 14, sy - 51, 400 - 14 + 27, sy), c.figure) << "in place";
      // A mesh: of two neighbours in a row, one is drawn.
      EXPECT_NE(getpixel(back_buffer, 400, sy - 20), getpixel(back_buffer, 401, sy - 20));
      EXPECT_GT(count(15, 370, sy - 70, 430, sy - 52), 0) << "the name over it";
    } else {
      EXPECT_EQ(getpixel(back_buffer, 400, c.arrow_y), 15) << "the arrow under its x";
      EXPECT_GT(count(15, 330, c.arrow_y < 240 ? 15 : 440, 470, c.arrow_y < 240 ? 35 : 462),
                0) << "its name and floor by the arrow";
    }
  }
}

TEST_F(GhostDraw, AFallenGhostFadesWhereItFellAndOnlyLiveGamesShowIt)
{
  const int body = frame_colour(0);
  ghost.fell_pose = GHOST_POSE{};
  ghost.fell_pose.x = 300;
  ghost.fell_pose.y = 431;
  ghost.fell_pose.death_counter = 1;
  // Its game goes on falling, out of every view.
  ghost.game.player.x = 300;
  ghost.game.player.y = 900;
  ghost.fell = 1;
  const struct { int pass, pixels; } fading[] = {
      {1, 28 * 52 / 2}, {31, 28 * 52 / 4}, {60, 28 * 52 / 16}, {61, 0}, {500, 0}};
  int last = 28 * 52;
  for (const auto &f : fading) {
    SCOPED_TRACE(f.pass);
    ghost.pass = f.pass;
    draw();
    int drawn = count(body, 300 - 14, 431 - 51, 300 + 13, 431);
    EXPECT_EQ(drawn, count_all(body)) << "where it fell";
    EXPECT_LE(drawn, last);
    if (f.pixels == 0)
      EXPECT_EQ(drawn, 0);
    else
      EXPECT_NEAR(drawn, f.pixels, 28 * 52 / 16);
    last = drawn;
  }

  // The play screen draws it in a live game, not while a replay is watched.
  ghost.fell = -1;
  ghost.pass = 1;
  ghost.game.player.y = 431;
  current_ghost = ghost;
  draw_play_screen(back_buffer, &game);
  int live = count(body, 286, 380, 313, 431);
  game.recording = 0;
  draw_play_screen(back_buffer, &game);
  EXPECT_GT(live, 0);
  EXPECT_EQ(count(body, 286, 380, 313, 431), 0);
  memset(&current_ghost, 0, sizeof current_ghost);
}
