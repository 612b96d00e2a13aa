// The two static screens of the main menu: the instructions, and the credits shown once on
// the way out. Both draw straight on the screen and fade in to the menu palette.
#include "screens/screens.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "ui/ui.h"

// The instructions picture over the title background; ends on jump, Esc or Enter, but only
// after every control held when it opened has been let go.
void show_instructions(void)
{
  blit(data_bitmap(ITEM_TITLE_BACKGROUND), screen, 0, 0, 0, 0, 640, 480);
  masked_blit(data_bitmap(ITEM_INSTRUCTIONS), screen, 0, 0, 0, 0, 640, 480);
  state_line("screen enter=instructions");
  for (;;) {
    poll_controls(&player_controls, 0);
    if (!control_any(&player_controls) || close_pending())
      break;
    rest(1);
  }
  fade_palette_in(menu_palette, 8);
  for (;;) {
    tick_counter = 0;
    if (game_options.eye_candy == EYE_CANDY_LOTS)
      cycle_palette_range(224, 239);
    poll_controls(&player_controls, 0);
    if (control_jump(&player_controls) || control_back(&player_controls) || key[KEY_ESC] ||
        key[KEY_ENTER])
      break;
    wait_for_tick();
  }
  fade_palette_out(8);
  state_line("screen leave=instructions");
}

// Three seconds of thanks while the menu music fades out; Esc cuts them short.
void show_credits(void)
{
  double v = game_options.music_volume;
  double d = v * 0.006666666666666667;
  clear_bitmap(screen);
  blit(data_bitmap(ITEM_TITLE_BACKGROUND), screen, 0, 0, 0, 0, 640, 480);
  draw_sprite(screen, data_bitmap(ITEM_LOGO), 250, 20);
  textout_centre_ex(screen, data_font(ITEM_FONT_LARGE), "Thanks for playing!", 320, 300, -1, -1);
  textout_centre_ex(screen, data_font(ITEM_FONT_TITLE), "CODING & GFX: The Vantrel team", 320, 380, -1, -1);
  textout_centre_ex(screen, data_font(ITEM_FONT_TITLE), "MUSIC & SFX: The Vantrel team", 320, 410, -1, -1);
  fade_palette_in(menu_palette, 16);
  state_line("screen enter=credits");
  tick_counter = 0;
  while (!back_held() && tick_counter <= 149) {
    if (sound_set.bg_meny)
      adjust_sample(sound_set.bg_meny, (int)v, 128, 1000, 1);
    v -= d;
    int seen = tick_counter;
    while (tick_counter == seen)
      rest(1);
  }
  fade_palette_out(16);
  state_line("screen leave=credits");
}
