/*
 * Fills a static item table with solid blocks and points the drawing globals at it, then sets the
 * live game to known values. Install allocates every bitmap anew without releasing earlier ones,
 * so each call needs a matching remove before the next. Allegro must be ready first, as the
 * bitmaps and the font come from it.
 */
#include "gfx_fixture.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "ui/ui.h"

#include <string.h>

static DATAFILE fake_items[ITEM_COUNT + 1];
static PALETTE fake_palette;

int item_colour(int item)
{
  // Items count up from 100 and frames from 60, so the two ranges stay apart while a frame number
  // is below 40.
  return 100 + item;
}

int frame_colour(int f)
{
  return 60 + f;
}

static void item_size(int item, int *w, int *h)
{
  *w = 16;
  *h = 8;
  // Items not named here keep 16 by 8; signs, ratings and particles are runs of consecutive items,
  // so they are matched by range under default.
  switch (item) {
  case ITEM_BRICK: *w = 64; *h = 32; break;
  case ITEM_CLOCK: *w = 40; *h = 40; break;
  case ITEM_CLOCK_HAND: *w = 8; *h = 20; break;
  case ITEM_COMBO_BADGE: *w = 60; *h = 30; break;
  case ITEM_COMBO_FILL: *w = 16; *h = 100; break;
  case ITEM_COMBO_FRAME: *w = 40; *h = 130; break;
  case ITEM_GAME_OVER: *w = 200; *h = 100; break;
  case ITEM_HURRY_UP: *w = 100; *h = 20; break;
  case ITEM_DIALOG: *w = 32; *h = 32; break;
  case ITEM_SIDE_WALL: *w = 75; *h = 124; break;
  case ITEM_REPLAY_PANEL: *w = 140; *h = 40; break;
  case ITEM_LAMP_LEFT: case ITEM_LAMP_RIGHT: case ITEM_LAMP_JUMP: *w = 6; *h = 6; break;
  default:
    if (item >= ITEM_SIGNS && item < ITEM_SIGNS + 11) { *w = 24; *h = 12; }
    if (item >= ITEM_RATINGS && item < ITEM_RATINGS + 10) { *w = 64; *h = 32; }
    if (item >= ITEM_PARTICLES && item < ITEM_PARTICLES + 8) { *w = 2; *h = 2; }
    if (item == ITEM_TITLE_BACKGROUND || item == ITEM_INSTRUCTIONS) { *w = 640; *h = 480; }
    break;
  }
}

void install_fake_play_screen(void)
{
  // Allegro palette components run from 0 to 63, hence the division and the remainders: entry 10
  // becomes 2, 6, 2.
  for (int i = 0; i < 256; i++)
    fake_palette[i] = RGB{(unsigned char)(i / 4), (unsigned char)((i * 7) % 64), (unsigned char)((i * 13) % 64), 0};
  fake_palette[0] = RGB{0, 0, 0, 0};
  for (int i = 0; i < ITEM_COUNT; i++) {
    fake_items[i] = DATAFILE{};
    if (i == ITEM_PALETTE) {
      fake_items[i].type = DAT_PALETTE;
      fake_items[i].dat = fake_palette;
    } else if (i >= ITEM_FONT_LARGE && i <= ITEM_FONT_SMALL) {
      fake_items[i].type = DAT_FONT;
      // The font is borrowed from Allegro, not created here, so remove must leave it alone.
      fake_items[i].dat = font;
    } else {
      int w, h;
      item_size(i, &w, &h);
      BITMAP *b = create_bitmap(w, h);
      clear_to_color(b, item_colour(i));
      fake_items[i].type = DAT_BITMAP;
      fake_items[i].dat = b;
    }
  }
  // The extra last slot holds the end marker that closes an Allegro datafile array.
  fake_items[ITEM_COUNT] = DATAFILE{};
  fake_items[ITEM_COUNT].type = DAT_END;
  main_data = fake_items;

  back_buffer = create_bitmap(640, 480);
  clear_to_color(back_buffer, 7);
  background_strip = create_bitmap(640, 64);
  clear_to_color(background_strip, 20);

  memset(&current_character, 0, sizeof current_character);
  for (int f = 0; f < CHARACTER_FRAMES; f++) {
    current_character.frames[f] = create_bitmap(28, 52);
    clear_to_color(current_character.frames[f], frame_colour(f));
  }

  // init_game comes first because the lines below overwrite parts of what it sets.
  init_game(&game);
  game.rules_logging = -1;
  reset_player(&game.player);
  game.player.x = 200.0;
  game.player.y = 431.0;
  game.player.vx = 0.001;
  memset(&game.floor_field, 0, sizeof game.floor_field);
  // A row without a floor has kind -1, so zeroing the field is not enough.
  for (int r = 0; r < FLOOR_ROWS; r++)
    game.floor_field.rows[r].kind = -1;
  clear_particles(game.particles);
  game.combo_text_timer = 0;
  game.hurry_banner_y = 480;
  game.clock_ticks = 0;
  game.recording = 1;
  game.replay_pos = 0;
  game.input = 0;
  game.second_ticks = 0;
  fun_mode = 0;
  game_options.eye_candy = EYE_CANDY_LOTS;
  game_options.start_floor = 0;
}

void remove_fake_play_screen(void)
{
  for (int f = 0; f < CHARACTER_FRAMES; f++) {
    destroy_bitmap(current_character.frames[f]);
    current_character.frames[f] = nullptr;
  }
  destroy_bitmap(background_strip);
  background_strip = nullptr;
  destroy_bitmap(back_buffer);
  back_buffer = nullptr;
  // Only bitmap items were allocated by install; the palette is static.
  for (int i = 0; i < ITEM_COUNT; i++)
    if (fake_items[i].type == DAT_BITMAP)
      destroy_bitmap((BITMAP *)fake_items[i].dat);
  main_data = nullptr;
}
