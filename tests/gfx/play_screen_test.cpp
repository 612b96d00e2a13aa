// The play screen drawn into a memory back buffer: where the background, floors, signs,
// banner, player frames and replay progress land.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

class PlayScreen : public testing::Test {
protected:
  void SetUp() override { install_fake_play_screen(); }
  void TearDown() override
  {
    // Replay tests keep their replay in current_replay, and game.replay points to the same object,
    // so it is destroyed once, through the global. Clearing the pointer keeps the next test's
    // teardown from destroying it again.
    if (current_replay) {
      destroy_replay(current_replay);
      current_replay = nullptr;
    }
    remove_fake_play_screen();
  }
  // Allegro's getpixel returns -1 outside the bitmap, so an EXPECT_NE at an off-screen point would
  // pass without testing anything.
  int at(int x, int y) { return getpixel(back_buffer, x, y); }
};

TEST_F(PlayScreen, BackgroundScrollsAtHalfTheFloorSpeedWithPeriod128)
{
  // Strip row r has colour 150 + r, so the screen shows which row lands where. Column 300
  // holds nothing but the wall in the quiet state.
  for (int r = 0; r < 64; r++)
    hline(background_strip, 0, r, 639, 150 + r);
  // The offset is half the scroll, modulo the strip's 64 rows: 300 / 2 = 150, and 150 % 64 = 22.
  // Scroll 127 gives 63, the last offset before 128 starts over at 0.
  const struct { int scroll, offset; } cases[] = {{0, 0}, {127, 63}, {128, 0}, {300, 22}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scroll);
    game.floor_field.scroll = c.scroll;
    // Colour 7 is not among the strip's colours 150 to 213, so any pixel the drawing leaves
    // untouched stands out.
    clear_to_color(back_buffer, 7);
    draw_play_screen(back_buffer, &game);
    // Keeps the first wrong row only, so a shifted pattern gives one failure with its row number
    // instead of hundreds. Adding 64 before the modulo keeps the row index from going negative
    // where y is less than the offset.
    int wrong = -1;
    for (int y = 0; y < 480 && wrong < 0; y++)
      if (at(300, y) != 150 + (y - c.offset + 64) % 64)
        wrong = y;
    EXPECT_EQ(wrong, -1) << "first row off the pattern";
    EXPECT_EQ(at(300, c.offset), 150);
    // Only x 60..579 is brick; beside it nothing of the earlier picture (7) survives.
    EXPECT_EQ(at(59, 300), 0);
    EXPECT_EQ(at(580, 300) == 7, false);
    EXPECT_EQ(at(60, 300), 150 + (300 - c.offset) % 64);
  }
}

TEST_F(PlayScreen, TileSetAndSignFollowStyleStartFloorAndTheHighRows)
{
  // Below serial 5000, style plus start floor picks the set: with k as their sum, the tiles begin
  // at item 10 + 3k and the sign is 69 + k. Style 5 and start floor 3 give k = 8, so 34 and 77.
  // From serial 5000 on it is 40 and 79 whatever the start floor, which the pair 4999 and 5000
  // pins down.
  const struct { int serial, style, start_floor, tiles, sign; } cases[] = {
      {100, 0, 0, 10, 69},   {2600, 5, 3, 34, 77}, {100, 0, 9, 37, 78},
      {4999, 9, 0, 37, 78},  {5000, 9, 0, 40, 79}, {5000, 9, 9, 40, 79},
      {6000, 10, 2, 40, 79},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.serial);
    game_options.start_floor = c.start_floor;
    // Row 20 is the twelfth from the top: y0 = 144, tiles at y 138, sign at y 154.
    FLOOR_ROW &row = game.floor_field.rows[20];
    row = FLOOR_ROW{0, 5, 9, c.serial, 10, c.style};
    clear_to_color(background_strip, 20);
    draw_play_screen(back_buffer, &game);
    // A set is three items in a row: left end, middle, right end. The left end starts 5 pixels
    // before its column, at x 75 for column 5, while the middles and the right end start on their
    // columns.
    EXPECT_EQ(at(16 * 5 - 5 + 1, 139), item_colour(c.tiles));
    EXPECT_EQ(at(16 * 6 + 1, 139), item_colour(c.tiles + 1));
    EXPECT_EQ(at(16 * 8 + 1, 139), item_colour(c.tiles + 1));
    EXPECT_EQ(at(16 * 9 + 1, 139), item_colour(c.tiles + 2));
    EXPECT_EQ(at(16 * 7 + 1, 155), item_colour(c.sign));
  }
}

TEST_F(PlayScreen, NeighbouringColumnsGetOnlyTheTwoEnds)
{
  // Columns 5 and 6 leave no room for a middle tile. The left end is probed at x 75 and 90, the
  // right end at 96 and 111, and x 112 must already show the wall behind.
  game.floor_field.rows[20] = FLOOR_ROW{0, 5, 6, 100, 0, 0};
  draw_play_screen(back_buffer, &game);
  EXPECT_EQ(at(75, 139), item_colour(10));
  EXPECT_EQ(at(90, 139), item_colour(10));
  EXPECT_EQ(at(96, 139), item_colour(12));
  EXPECT_EQ(at(111, 139), item_colour(12));
  EXPECT_EQ(at(112, 139), 20);
}

TEST_F(PlayScreen, HurryBannerShowsFromMinus99To479UnlessEyeCandyIsNone)
{
  // At -99 one row of the banner is still on the screen and at -100 none is. A pixel cannot be
  // probed at a negative y, so those two cases rest on colour_cycle_flag alone.
  const struct { int y, eye_candy, drawn; } cases[] = {
      {-100, EYE_CANDY_LOTS, 0}, {-99, EYE_CANDY_LOTS, 1}, {479, EYE_CANDY_LOTS, 1},
      {480, EYE_CANDY_LOTS, 0},  {300, EYE_CANDY_SOME, 1}, {300, EYE_CANDY_NONE, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.y);
    game.hurry_banner_y = c.y;
    game_options.eye_candy = c.eye_candy;
    clear_to_color(back_buffer, 7);
    draw_play_screen(back_buffer, &game);
    EXPECT_EQ(colour_cycle_flag, c.drawn);
    // Probes the banner's top row, which exists on the screen only for these y values.
    if (c.y >= 0 && c.y < 480) {
      EXPECT_EQ(at(320, c.y) == item_colour(ITEM_HURRY_UP), c.drawn == 1);
    }
  }
}

TEST_F(PlayScreen, PlayerFrameFollowsMotion)
{
  // The point (x, y - 25) lies inside every placement of a frame.
  PLAYER *p = &game.player;
  // While running, the frame is 1 + anim_counter, and a counter of 4 or more goes back to 0 first,
  // so 6 gives frame 1. The other motions reset the counter. For an idle player second_ticks picks
  // the frame: 5, 20 and 30 give 9, 0 and 10. Scroll 300 replaces the glance with frame 11, and
  // spinning wins over the fast-rise frame that the same speeds would give.
  const struct {
    const char *what;
    int jump_state;
    double vx, vy;
    int anim, on_edge, spinning, t, scroll, frame, anim_after;
  } cases[] = {
      {"running, counter 2", PLAYER_STANDING, 3.0, 0.0, 2, 0, 0, 0, 0, 3, 2},
      {"running, counter 4 wraps", PLAYER_STANDING, 3.0, 0.0, 4, 0, 0, 0, 0, 1, 0},
      {"running past 4 after skipped passes", PLAYER_STANDING, -3.0, 0.0, 6, 0, 0, 0, 0, 1, 0},
      {"walking slowly", PLAYER_STANDING, 0.1, 0.0, 3, 0, 0, 0, 0, 1, 0},
      {"idle glance", PLAYER_STANDING, 0.001, 0.0, 2, 0, 0, 5, 0, 9, 0},
      {"idle", PLAYER_STANDING, 0.001, 0.0, 0, 0, 0, 20, 0, 0, 0},
      {"idle other glance", PLAYER_STANDING, 0.001, 0.0, 0, 0, 0, 30, 0, 10, 0},
      {"in danger", PLAYER_STANDING, 0.001, 0.0, 0, 0, 0, 5, 300, 11, 0},
      {"balancing", PLAYER_STANDING, 0.0, 0.0, 0, 1, 0, 8, 0, 13, 0},
      {"balancing other foot", PLAYER_STANDING, 0.0, 0.0, 0, 2, 0, 7, 0, 14, 0},
      {"rising fast", PLAYER_RISING, 2.0, -5.0, 1, 0, 0, 0, 0, 5, 0},
      {"rising slowly", PLAYER_RISING, 2.0, -2.0, 0, 0, 0, 0, 0, 6, 0},
      {"straight up", PLAYER_RISING, 0.005, -5.0, 0, 0, 0, 0, 0, 8, 0},
      {"falling fast", PLAYER_FALLING, -2.0, 5.0, 0, 0, 0, 0, 0, 7, 0},
      {"dropping fast", PLAYER_DROPPING, 2.0, 5.0, 0, 0, 0, 0, 0, 7, 0},
      {"spinning", PLAYER_RISING, 2.0, -5.0, 0, 0, 1, 0, 0, 12, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    p->jump_state = c.jump_state;
    p->vx = c.vx;
    p->vy = c.vy;
    // Drawing writes this counter back, so it has to be set anew for each case and is checked
    // after the draw.
    p->anim_counter = c.anim;
    p->on_edge = c.on_edge;
    p->spinning = c.spinning;
    // A quarter turn in Allegro's 256-step circle; the probed point has to lie inside the turned
    // frame too.
    p->spin_angle = itofix(64);
    game.second_ticks = c.t;
    game.floor_field.scroll = c.scroll;
    draw_play_screen(back_buffer, &game);
    // The player's y is a screen position, so the same point serves for scroll 0 and for 300.
    EXPECT_EQ(at(200, 431 - 25), frame_colour(c.frame));
    EXPECT_EQ(p->anim_counter, c.anim_after);
  }
}

TEST_F(PlayScreen, ReplayPanelProgressNeverPassesEndOfBar)
{
  // With recording off the game counts as a replay being watched, which brings up the panel.
  game.recording = 0;
  current_replay = create_replay(100);
  game.replay = current_replay;
  ASSERT_NE(current_replay, nullptr);
  // Panel 140x40 at (495, 435); the bar's two rows are y 464 and 465, from x 505.
  const struct { int pos, length; } cases[] = {{0, 0}, {50, 58}, {99, 115}, {100, 116}, {140, 116}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pos);
    game.replay_pos = c.pos;
    draw_play_screen(back_buffer, &game);
    // The end pixel is included: length 0 still paints x 505, and length 116 reaches x 621.
    EXPECT_EQ(at(505 + c.length, 464), 41);
    EXPECT_EQ(at(505 + c.length, 465), 41);
    EXPECT_NE(at(505 + c.length + 1, 465), 41);
  }
}

TEST_F(PlayScreen, InputLampsShowTheReplayedInputUntilTheFall)
{
  game.recording = 0;
  current_replay = create_replay(10);
  game.replay = current_replay;
  ASSERT_NE(current_replay, nullptr);
  // Both directions at once, so each lamp is seen lit on its own spot while the point between them
  // keeps the panel's colour.
  game.input = CTRL_LEFT | CTRL_RIGHT;
  draw_play_screen(back_buffer, &game);
  EXPECT_EQ(at(495 + 97, 440), item_colour(ITEM_LAMP_LEFT));
  EXPECT_EQ(at(495 + 107, 440), item_colour(ITEM_REPLAY_PANEL));
  EXPECT_EQ(at(495 + 117, 440), item_colour(ITEM_LAMP_RIGHT));

  // The input still holds both directions here; the death counter alone puts the lamps out.
  game.player.death_counter = 1;
  draw_play_screen(back_buffer, &game);
  EXPECT_EQ(at(495 + 97, 440), item_colour(ITEM_REPLAY_PANEL));
  EXPECT_EQ(at(495 + 117, 440), item_colour(ITEM_REPLAY_PANEL));
}

TEST_F(PlayScreen, GameOverPanelRisesWithTheDeathCounter)
{
  // A counter of 200 puts the panel's top row on y 280, 200 rows above the bottom of the screen; y
  // 279 still shows the wall.
  game.player.death_counter = 200;
  draw_play_screen(back_buffer, &game);
  EXPECT_EQ(at(320, 280), item_colour(ITEM_GAME_OVER));
  EXPECT_EQ(at(320, 279), 20);
  EXPECT_EQ(colour_cycle_flag, 1);
}

TEST_F(PlayScreen, ClockShakesWhileTheBannerIsLowOnTheScreen)
{
  // At t = 0 a shaking face moves one pixel left, a shaking hand one right and one up.
  game.second_ticks = 0;
  game.clock_ticks = 0;
  game_options.eye_candy = EYE_CANDY_NONE;  // the banner itself stays out of the picture
  // The face shakes for banner positions 251 to 479 and the hand for 201 to 479, so between 201
  // and 250 only the hand moves.
  const struct { int banner, face, hand; } cases[] = {
      {480, 0, 0}, {479, 1, 1}, {251, 1, 1}, {250, 0, 1}, {201, 0, 1}, {200, 0, 0}, {-50, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.banner);
    game.hurry_banner_y = c.banner;
    draw_play_screen(back_buffer, &game);
    // Both points lie just outside the resting pictures, so they take the clock's colours only
    // when the face or hand has moved by its one pixel.
    EXPECT_EQ(at(3, 30) == item_colour(ITEM_CLOCK), c.face == 1);
    EXPECT_EQ(at(40, 27) == item_colour(ITEM_CLOCK_HAND), c.hand == 1);
  }
}

TEST_F(PlayScreen, RewardMessageStandsOnLine360OrTurnsAboveIt)
{
  // The stand-in rating picture is 64x32.
  game.combo_text_timer = 50;
  game.combo_text_rating = 3;
  int colour = item_colour(ITEM_RATINGS + 3);

  game_options.eye_candy = EYE_CANDY_SOME;
  // The picture grows about x 320 with its bottom row fixed on y 359: at scale 1.5 it is 96 wide
  // and covers x 272 to 367. Halving itofix(3) keeps the fraction that an integer 3 / 2 would
  // drop.
  const struct { fixed scale; int width; } some[] = {{itofix(1), 64}, {itofix(3) / 2, 96}, {itofix(2), 128}};
  for (const auto &c : some) {
    SCOPED_TRACE(c.width);
    game.combo_text_scale = c.scale;
    draw_play_screen(back_buffer, &game);
    EXPECT_EQ(at(320, 359), colour);
    EXPECT_NE(at(320, 360), colour);
    EXPECT_EQ(at(320 - c.width / 2, 359), colour);
    EXPECT_NE(at(320 - c.width / 2 - 1, 359), colour);
    EXPECT_EQ(at(320 + c.width / 2 - 1, 359), colour);
    EXPECT_NE(at(320 + c.width / 2, 359), colour);
  }

  // Lots: at scale 1.0 a whole turn leaves it upright, its top-left at (288, 256).
  game_options.eye_candy = EYE_CANDY_LOTS;
  game.combo_text_scale = itofix(1);
  draw_play_screen(back_buffer, &game);
  EXPECT_EQ(at(320, 272), colour);
  EXPECT_EQ(at(289, 257), colour);
  EXPECT_NE(at(286, 272), colour);
  EXPECT_NE(at(320, 290), colour);

  game_options.eye_candy = EYE_CANDY_NONE;
  draw_play_screen(back_buffer, &game);
  EXPECT_NE(at(320, 272), colour);
  // Without eye candy the message is not drawn, yet its running timer still turns colour cycling
  // on.
  EXPECT_EQ(colour_cycle_flag, 1);
}

TEST_F(PlayScreen, WallsFollowTheScrollAndTheLeftOneIsMirrored)
{
  // The wall picture's top row and left column are marked, so both show on the screen:
  // the top row every 124 pixels from wy, the left column at x 565 on the right wall and,
  // mirrored, at x -57 + 74 = 17 on the left one.
  BITMAP *wall = data_bitmap(ITEM_SIDE_WALL);
  hline(wall, 0, 0, wall->w - 1, 222);
  // Starts at row 1 so that the corner pixel keeps the top row's mark.
  vline(wall, 0, 1, wall->h - 1, 223);
  // The walls repeat after 84 steps of scroll, in which the 124-pixel picture moves down by its
  // own height: 84 gives 0 again, and 167 matches 83.
  const struct { int scroll, wy; } cases[] = {{0, 0}, {42, 61}, {83, 122}, {84, 0}, {167, 122}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.scroll);
    game.floor_field.scroll = c.scroll;
    draw_play_screen(back_buffer, &game);
    for (int y = c.wy; y < 480; y += 124) {
      EXPECT_EQ(at(600, y), 222) << y;
      EXPECT_EQ(at(10, y), 222) << y;
      EXPECT_NE(at(600, y + 1), 222) << y;
    }
    // The row just above a marked one must be plain. With wy at 0 that row would be off the
    // screen, so the one before the next repeat, y 123, is taken.
    EXPECT_NE(at(600, c.wy == 0 ? 123 : c.wy - 1), 222);
    EXPECT_EQ(at(565, c.wy + 5), 223);
    EXPECT_EQ(at(17, c.wy + 5), 223);
    EXPECT_EQ(at(0, c.wy + 5), item_colour(ITEM_SIDE_WALL));
  }
}

TEST_F(PlayScreen, ComboBarFillsUpwardFromItsBottomRows)
{
  // Row r of the filling has colour 130 + r; m rows of time left show rows 100 - m .. 99
  // with the last one on y 218 (under the badge, which covers y 210 on), over the frame.
  BITMAP *fill = data_bitmap(ITEM_COMBO_FILL);
  for (int r = 0; r < 100; r++)
    hline(fill, 0, r, 15, 130 + r);
  const int frame = item_colour(ITEM_COMBO_FRAME);
  const int badge = item_colour(ITEM_COMBO_BADGE);
  // The filling's top row is y 219 - m: 30 left gives 189, which shows picture row 70 in colour
  // 200. With 10 left the top is y 209, the last row the badge does not cover. A top of -1 means
  // no filling; the badge stays as long as either timer runs.
  const struct { int timer, text_timer, top, badge_drawn; } cases[] = {
      {100, 0, 119, 1}, {30, 0, 189, 1}, {10, 0, 209, 1}, {0, 20, -1, 1}, {0, 0, -1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.timer);
    game.player.combo_timer = c.timer;
    game.combo_text_timer = c.text_timer;
    draw_play_screen(back_buffer, &game);
    if (c.top >= 0) {
      // The filling is 16 pixels wide, x 31 to 46, with the frame showing on both sides and above
      // it.
      EXPECT_EQ(at(31, c.top), 130 + 100 - c.timer);
      EXPECT_EQ(at(46, c.top), 130 + 100 - c.timer);
      EXPECT_EQ(at(31, c.top - 1), frame);
      EXPECT_EQ(at(30, c.top), frame);
      EXPECT_EQ(at(47, c.top), frame);
    } else {
      EXPECT_EQ(at(31, 150), frame);
    }
    EXPECT_EQ(at(45, 235) == badge, c.badge_drawn == 1);
    // A running message timer turns colour cycling on by itself, so the bar's own effect can be
    // seen only without it.
    if (c.text_timer == 0) {
      EXPECT_EQ(colour_cycle_flag, c.timer > 0 ? 1 : 0);
    }
  }
}

TEST_F(PlayScreen, ParticlesStandAtTheirRoundedPosition)
{
  // A particle picture is 2x2; a half pixel or more rounds up, also below zero.
  const struct { fixed x, y; int px, py; } cases[] = {
      {itofix(100), itofix(50), 100, 50},
      {itofix(100) + 0x8000, itofix(50) + 0x7fff, 101, 50},
      {itofix(300) + 0x7fff, itofix(60) + 0x8000, 300, 61},
      {itofix(400), -0x8000, 400, 0},
      {itofix(400), -0x8001, 400, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.px);
    clear_particles(game.particles);
    game.particles[7].life = 10;
    game.particles[7].x = c.x;
    game.particles[7].y = c.y;
    game.particles[7].frame = 5;
    draw_play_screen(back_buffer, &game);
    const int colour = item_colour(ITEM_PARTICLES + 5);
    // The lower row of the 2x2 picture is probed because at py = -1 the upper one is off the
    // screen.
    EXPECT_EQ(at(c.px, c.py + 1), colour);
    EXPECT_EQ(at(c.px + 1, c.py + 1), colour);
    EXPECT_NE(at(c.px - 1, c.py + 1), colour);
    EXPECT_NE(at(c.px + 2, c.py + 1), colour);
    EXPECT_NE(at(c.px, c.py + 2), colour);
  }
  clear_particles(game.particles);
}

// The canvas's own stretch and fill give Allegro's pictures pixel for pixel (stretch_sprite
// and rectfill in the solid mode): growing, shrinking, odd ratios, and cut at every edge.
TEST(CanvasDrawing, OwnStretchAndFillMatchAllegros)
{
  // Depth 8 is asked for explicitly because the loop writes one byte per pixel straight into the
  // lines. About every seventh pixel is 0, the colour stretch_sprite skips, so the holes are
  // compared as well.
  BITMAP *sprite = create_bitmap_ex(8, 37, 23);
  for (int y = 0; y < sprite->h; y++)
    for (int x = 0; x < sprite->w; x++)
      sprite->line[y][x] = (unsigned char)((x * 5 + y * 11) % 7 == 0 ? 0 : 1 + (x * 13 + y) % 250);
  BITMAP *ours = create_bitmap_ex(8, 200, 150), *theirs = create_bitmap_ex(8, 200, 150);
  // The first case keeps the sprite's size and the next two double and triple it. Later ones
  // shrink it, down to a single pixel, or run over the left and top, the right and bottom, or both
  // sides at once.
  const struct {
    int x, y, w, h;
  } stretches[] = {{10, 10, 37, 23}, {5, 7, 74, 46},  {3, 2, 111, 60}, {20, 30, 19, 11},
                   {0, 0, 1, 1},     {40, 9, 5, 140}, {-13, -9, 90, 70}, {150, 120, 83, 61},
                   {-40, 100, 300, 17}, {64, 0, 61, 32}};
  for (const auto &c : stretches) {
    clear_to_color(ours, 200);
    clear_to_color(theirs, 200);
    stretch_sprite_own(ours, sprite, c.x, c.y, c.w, c.h);
    stretch_sprite(theirs, sprite, c.x, c.y, c.w, c.h);
    int differ = 0;
    // Compares all 200 bytes of each row, so a stray pixel outside the target rectangle counts
    // too.
    for (int y = 0; y < 150; y++)
      differ += memcmp(ours->line[y], theirs->line[y], 200) != 0;
    EXPECT_EQ(differ, 0) << "rows differ stretching to " << c.w << "x" << c.h << " at " << c.x
                         << "," << c.y;
  }
  // Both corners belong to the fill, so 7,7 to 7,7 is one pixel. The third case gives the corners
  // in reverse order, and the one starting at x 250 lies wholly off the bitmap.
  const struct {
    int x0, y0, x1, y1;
  } fills[] = {{0, 0, 199, 149}, {10, 20, 30, 25}, {30, 25, 10, 20}, {-5, -5, 3, 300},
               {190, 140, 400, 400}, {250, 10, 260, 20}, {7, 7, 7, 7}};
  for (const auto &c : fills) {
    clear_to_color(ours, 3);
    clear_to_color(theirs, 3);
    fill_solid(ours, c.x0, c.y0, c.x1, c.y1, 77);
    rectfill(theirs, c.x0, c.y0, c.x1, c.y1, 77);
    int differ = 0;
    for (int y = 0; y < 150; y++)
      differ += memcmp(ours->line[y], theirs->line[y], 200) != 0;
    EXPECT_EQ(differ, 0) << "rows differ filling " << c.x0 << "," << c.y0 << " to " << c.x1
                         << "," << c.y1;
  }
  destroy_bitmap(sprite);
  destroy_bitmap(ours);
  destroy_bitmap(theirs);
}
