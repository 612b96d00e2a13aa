// Presentation into a memory "screen": the view modes' copies, the palette cycling and its
// undoing, and the mesh of the after-game backdrop.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"

#include <gtest/gtest.h>

// Runs the presentation code on small known inputs and reads back single pixels, palette entries
// or view_mode. The copy tests pass the mode, player position, floor and t as arguments, while the
// later tests set globals first: the palette, the eye candy level, fun_mode and the key array.
// Since these globals outlive a test, the tests that change the eye candy level or the view mode
// end by setting them to fixed values.
TEST(ViewModes, CopyPlacesTheSourceWhereEachModeSays)
{
  // One marked pixel of the source, and where it must appear on the destination.
  const struct {
    const char *what;
    int mode;
    // The player's position, used by the zoom rows. The expected source corner is the whole part
    // less 160 for zoom 2 or less 80 for zoom 4, and not below 0: 300.7 gives 300 - 160 = 140,
    // while 79.9 gives -1 and is held at 0.
    double x, y;
    // For the wave, t shifts the phase: row 14 at t = 10 moves by the same 100 pixels as row 64 at
    // t = 0. For the roll, rows move down by floor modulo 480, so row 400 at floor 100 lands on
    // 500 - 480 = 20.
    int floor, t, src_x, src_y, dst_x, dst_y;
  } cases[] = {
      {"plain", VIEW_PLAIN, 0, 0, 0, 0, 10, 20, 10, 20},
      {"mirrored", VIEW_MIRROR, 0, 0, 0, 0, 10, 20, 629, 20},
      {"upside down", VIEW_UPSIDE_DOWN, 0, 0, 0, 0, 10, 20, 10, 459},
      {"wave at floor 0 stays", VIEW_WAVE, 0, 0, 0, 17, 10, 20, 10, 20},
      {"wave crest: sin(64) = 1, floor 200 -> 100", VIEW_WAVE, 0, 0, 200, 0, 10, 64, 110, 64},
      {"wave trough: sin(192) = -1", VIEW_WAVE, 0, 0, 200, 0, 150, 192, 50, 192},
      {"wave moves with t", VIEW_WAVE, 0, 0, 200, 10, 10, 14, 110, 14},
      {"roll by floor", VIEW_ROLL, 0, 0, 100, 0, 5, 10, 5, 110},
      {"roll wraps round", VIEW_ROLL, 0, 0, 100, 0, 5, 400, 5, 20},
      {"roll at 480 stays", VIEW_ROLL, 0, 0, 960, 0, 5, 200, 5, 200},
      {"zoom 2 at the left top", VIEW_ZOOM_2, 100, 100, 0, 0, 10, 20, 20, 40},
      {"zoom 2 follows the player", VIEW_ZOOM_2, 300.7, 250.2, 0, 0, 140, 90, 0, 0},
      {"zoom 2 at the right bottom", VIEW_ZOOM_2, 480, 400, 0, 0, 320, 240, 0, 0},
      {"zoom 4 at the left top", VIEW_ZOOM_4, 79.9, 79.9, 0, 0, 10, 20, 40, 80},
      {"zoom 4 follows the player", VIEW_ZOOM_4, 300, 250, 0, 0, 220, 170, 0, 0},
      {"zoom 4 at the right bottom", VIEW_ZOOM_4, 600, 440, 0, 0, 520, 360, 0, 0},
  };
  BITMAP *src = create_bitmap(640, 480);
  BITMAP *dst = create_bitmap(640, 480);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    clear_to_color(src, 3);
    putpixel(src, c.src_x, c.src_y, 99);
    // Wiped for each case, so a 99 left by the case before cannot satisfy this one.
    clear_to_color(dst, 0);
    copy_by_view_mode(src, dst, c.mode, c.x, c.y, c.floor, c.t);
    EXPECT_EQ(getpixel(dst, c.dst_x, c.dst_y), 99);
  }
  destroy_bitmap(src);
  destroy_bitmap(dst);
}

TEST(ViewModes, FlipsLeaveTheScreenUnderColourZeroAndRollBlackensTheEdgeRows)
{
  BITMAP *src = create_bitmap(640, 480);
  BITMAP *dst = create_bitmap(640, 480);
  clear_to_color(src, 0);
  // Mirrored or turned over, this block stays near a corner, so the centre pixel checked below
  // always meets colour 0 of the source.
  rectfill(src, 0, 0, 9, 9, 44);
  for (int mode : {VIEW_MIRROR, VIEW_UPSIDE_DOWN}) {
    clear_to_color(dst, 55);
    copy_by_view_mode(src, dst, mode, 0, 0, 0, 0);
    EXPECT_EQ(getpixel(dst, 320, 240), 55);
  }
  clear_to_color(src, 44);
  // Floor 480 is one whole turn, so no row moves and any black row comes from the blackening
  // alone.
  copy_by_view_mode(src, dst, VIEW_ROLL, 0, 0, 480, 0);
  EXPECT_EQ(getpixel(dst, 100, 0), 0);
  EXPECT_EQ(getpixel(dst, 100, 479), 0);
  EXPECT_EQ(getpixel(dst, 100, 1), 44);
  destroy_bitmap(src);
  destroy_bitmap(dst);
}

// Gives entries 224 to 239 the red values 0 to 15, so an entry's red tells where its colour
// started: red 15 found in entry 224 came from 239.
static void set_ramp(void)
{
  PALETTE pal;
  get_palette(pal);
  for (int i = 224; i <= 239; i++)
    pal[i] = RGB{(unsigned char)(i - 224), 1, 2, 0};
  set_palette_range(pal, 224, 239, FALSE);
}

TEST(PaletteCycling, RotatesUpwardOnlyWithLotsOfEyeCandyAndRestores)
{
  set_ramp();
  // Has to follow set_ramp, so that the saved colours are the ramp the restore is expected to
  // bring back.
  get_palette(saved_game_palette);
  game_options.eye_candy = EYE_CANDY_LOTS;
  cycle_palette_range(224, 239);
  PALETTE now;
  get_palette(now);
  EXPECT_EQ(now[224].r, 15);
  EXPECT_EQ(now[225].r, 0);
  EXPECT_EQ(now[239].r, 14);
  cycle_palette_range(224, 239);
  get_palette(now);
  // The second step works on the already turned palette: red 14 began in entry 238 and has now
  // moved two places, wrapping past 239.
  EXPECT_EQ(now[224].r, 14);

  restore_cycled_colours();
  get_palette(now);
  for (int i = 224; i <= 239; i++)
    EXPECT_EQ(now[i].r, i - 224);

  for (int eye_candy : {EYE_CANDY_SOME, EYE_CANDY_NONE}) {
    game_options.eye_candy = eye_candy;
    cycle_palette_range(224, 239);
    get_palette(now);
    // A rotation would have put red 15 here, as in the first step above.
    EXPECT_EQ(now[224].r, 0);
  }
  game_options.eye_candy = EYE_CANDY_LOTS;
}

TEST(AfterGameBackdrop, MeshDarkensEveryEvenRowAndColumnUnderTheBox)
{
  install_fake_play_screen();
  clear_to_color(back_buffer, 9);
  draw_after_game_backdrop();
  EXPECT_EQ(getpixel(back_buffer, 0, 1), 0);
  EXPECT_EQ(getpixel(back_buffer, 1, 0), 0);
  EXPECT_EQ(getpixel(back_buffer, 639, 478), 0);
  EXPECT_EQ(getpixel(back_buffer, 1, 1), 9);
  EXPECT_EQ(getpixel(back_buffer, 639, 479), 9);
  // Row and column are both even, so the mesh would make this pixel 0; the dialog colour shows
  // that the box covers the mesh.
  EXPECT_EQ(getpixel(back_buffer, 120, 140), item_colour(ITEM_DIALOG));
  EXPECT_EQ(getpixel(back_buffer, 499, 309), item_colour(ITEM_DIALOG));
  // Just outside the box, and odd in both directions. At (500, 310) the mesh would give 0 and hide
  // whether the box had ended.
  EXPECT_EQ(getpixel(back_buffer, 501, 311), 9);
  remove_fake_play_screen();
}

TEST(ViewModes, FunctionKeysChooseTheModeOnlyInFunModeAndItStays)
{
  BITMAP *picture = create_bitmap(640, 480);
  const struct {
    const char *what;
    int fun, keys[2], mode;
  } steps[] = {
      {"outside fun mode F5 does nothing", 0, {KEY_F5, 0}, VIEW_PLAIN},
      {"F5 chooses the wave", -1, {KEY_F5, 0}, VIEW_WAVE},
      {"released, the wave stays", -1, {0, 0}, VIEW_WAVE},
      {"the later key of the list wins", -1, {KEY_F8, KEY_F3}, VIEW_ZOOM_4},
      {"F2 goes back to plain", -1, {KEY_F2, 0}, VIEW_PLAIN},
      {"F2 loses to any other", -1, {KEY_F2, KEY_F4}, VIEW_UPSIDE_DOWN},
      {"leaving fun mode keeps the mode", 0, {KEY_F2, 0}, VIEW_UPSIDE_DOWN},
  };
  view_mode = VIEW_PLAIN;
  // The order of the steps matters: view_mode carries over from one to the next, which is how the
  // third step can expect the wave with no key held.
  for (const auto &s : steps) {
    SCOPED_TRACE(s.what);
    fun_mode = s.fun;
    for (int k : s.keys)
      if (k)
        key[k] = 1;
    present_frame(picture);
    // Releases every key the table uses. A key added to the table must be added here too, or it
    // stays held in the later steps.
    key[KEY_F2] = key[KEY_F3] = key[KEY_F4] = key[KEY_F5] = key[KEY_F8] = 0;
    EXPECT_EQ(view_mode, s.mode);
  }
  fun_mode = 0;
  view_mode = VIEW_PLAIN;
  destroy_bitmap(picture);
}
