// "Online Play" in the game options: turning it on asks for a display name with the game's
// own text entry, registers in the background while the title keeps moving, and says in a
// message box how it went; turning it off forgets the account on this computer.
#include "base/base.h"

#include "game/game.h"
#include "gfx/gfx.h"
#include "online/online.h"
#include "ui/ui.h"

#include <stdio.h>
#include <string.h>

static void draw_name_box(const char *line1, const char *line2)
{
  FONT *title = data_font(ITEM_FONT_TITLE);
  FONT *small = data_font(ITEM_FONT_SMALL);
  stretch_sprite(back_buffer, data_bitmap(ITEM_DIALOG), 120, 140, 400, 140);
  textout_ex(back_buffer, title, line1, 141, 151, 1, -1);
  textout_ex(back_buffer, title, line1, 140, 150, -1, -1);
  if (line2)
    textout_ex(back_buffer, small, line2, 140, 190, 15, -1);
}

// The display name: 3-16 letters, digits, spaces, '_', '.', '-'. 0 when the player leaves.
static int ask_display_name(char *name, int size)
{
  for (;;) {
    draw_title_screen();
    draw_name_box("Your name online:", "3-16 letters, digits, space, _ . -");
    if (text_entry(back_buffer, name, 340, data_font(ITEM_FONT_SMALL), 140, 220, 15, size) == -1)
      return 0;
    if (valid_display_name(name))
      return -1;
    message_box("Names have 3 to 16 characters:", "letters, digits, space, _ . and -", 0);
  }
}

// Waits for the registration while the screen keeps moving; Esc stops waiting (it goes on
// in the background and the menu shows the outcome).
static int wait_for_registration(const char *name)
{
  char line[96];
  snprintf(line, sizeof line, "as %s...", name);
  while (online.registering) {
    tick_counter = 0;
    if (key[KEY_ESC]) {
      while (key[KEY_ESC])
        rest(1);
      clear_keybuf();
      return 0;
    }
    draw_title_screen();
    draw_name_box("Registering", line);
    present_frame(back_buffer);
    wait_for_tick();
  }
  return -1;
}

static void run_online_play_option(void)
{
  if (online.registered) {
    if (message_box("Turn online play off?", "Your runs stay in the world tables.", -1))
      online_turn_off();
  } else if (!online.registering) {
    char name[17];
    snprintf(name, sizeof name, "%.16s", online.account.name);
    if (ask_display_name(name, sizeof name)) {
      online_register(name);
      if (wait_for_registration(name)) {
        message_box(online.register_done == 1 ? "Online play is on." : "Online play could not be turned on.",
                    online.register_text, 0);
        game_log("  online play message closed");
      }
    }
  }
  clear_keybuf();
}

void setup_online_option(void)
{
  if (!online_available()) {
    for (int k = 0; !(game_options_menu[k].flags & MI_LAST); k++)
      if (game_options_menu[k].value == &online_play_action)
        remove_menu_item(game_options_menu, k);
    return;
  }
  online_play_action.run = run_online_play_option;
  online_play_action.state = &online.registered;
}
