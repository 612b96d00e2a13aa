// "Online Play" in the game options: turning it on asks for the score server's address when
// none is set yet (kept in vantrel.ini), then for a display name with the game's own text
// entry, registers in the background while the title keeps moving, and says in a message
// box how it went; turning it off forgets the account on this computer.
#include "base/base.h"
#include "screens/screens.h"

#include "game/game.h"
#include "gfx/gfx.h"
#include "online/online.h"
#include "ui/ui.h"

#include <stdio.h>
#include <string.h>

const char online_wait_hint[] = "Esc: stop waiting (it goes on in the background)";

const char *online_box_hint(int pad)
{
  return pad ? "A: letter    Start: OK    B: cancel" : "Enter: OK    Esc: cancel";
}

void online_off_question(const char *name, int unsent, char *line2, int size)
{
  char shown[64];
  // The name as read from the account file: shown safely, whatever it holds.
  fit_path_text(data_font(ITEM_FONT_SMALL), name, MESSAGE_BOX_TEXT_WIDTH / 2, shown,
                sizeof shown);
  char runs[48] = "";
  if (unsent > 0)
    snprintf(runs, sizeof runs, ", with %d unsent run%s", unsent, unsent == 1 ? "" : "s");
  snprintf(line2, (size_t)size,
           "Your runs stay in the world tables, but the secret of %s is deleted from this "
           "computer for good%s: it can never play under that name again.",
           shown, runs);
}

// A box with a title, a line under it, a field (drawn by text_entry at 140, 220) and the
// keys in its footer.
static void draw_name_box(const char *line1, const char *line2, const char *keys)
{
  FONT *title = data_font(ITEM_FONT_TITLE);
  FONT *small = data_font(ITEM_FONT_SMALL);
  stretch_sprite(back_buffer, data_bitmap(ITEM_DIALOG), ONLINE_BOX_X, ONLINE_BOX_Y,
                 ONLINE_BOX_W, ONLINE_BOX_H);
  textout_ex(back_buffer, title, line1, 141, 151, 1, -1);
  textout_ex(back_buffer, title, line1, 140, 150, -1, -1);
  if (line2)
    textout_ex(back_buffer, small, line2, 140, 190, 15, -1);
  draw_dialog_hint(back_buffer, small, keys, ONLINE_BOX_X, ONLINE_BOX_Y, ONLINE_BOX_W,
                   ONLINE_BOX_H);
}

// The display name: 3-16 letters, digits, spaces, '_', '.', '-'. 0 when the player leaves.
static int ask_display_name(char *name, int size)
{
  for (;;) {
    draw_title_screen();
    draw_name_box("Your name online:", "3-16 letters, digits, space, _ . -",
                  online_box_hint(gamepad_present()));
    if (text_entry(back_buffer, name, 340, data_font(ITEM_FONT_SMALL), 140, 220, 15, size) == -1)
      return 0;
    if (valid_display_name(name))
      return -1;
    message_box("Names have 3 to 16 characters:", "letters, digits, space, _ . and -", 0);
  }
}

// The score server's address, typed and checked, then kept in vantrel.ini and online play
// started with it. 0 when the player leaves or the address cannot be kept.
static int ask_server_address(void)
{
  char url[256] = "https://";
  for (;;) {
    draw_title_screen();
    draw_name_box("Score server:", "https://HOST, or http:// to this computer",
                  online_box_hint(gamepad_present()));
    if (text_entry(back_buffer, url, 360, data_font(ITEM_FONT_SMALL), 140, 220, 15,
                   sizeof url) == -1)
      return 0;
    // What a browser's address bar shows may end with a slash or a blank.
    size_t n = strlen(url);
    while (n > 0 && (url[n - 1] == ' ' || url[n - 1] == '/'))
      url[--n] = 0;
    if (valid_server_address(url))
      break;
    message_box("Not a score server's address:", "use https://HOST, or http://127.0.0.1:PORT", 0);
  }
  if (!write_setting(settings_path, "online", "server", url)) {
    game_log(" *** cannot write the server's address into %s", settings_path);
    message_box("The address cannot be kept:", "vantrel.ini cannot be written.", 0);
    return 0;
  }
  game_log("  server address kept: %s", url);
  online_start(settings_path);
  if (!online_available()) {
    message_box("Online play cannot start.", "The log file says why.", 0);
    return 0;
  }
  return -1;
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
    draw_name_box("Registering", line, online_wait_hint);
    present_frame(back_buffer);
    wait_for_tick();
  }
  return -1;
}

static void run_online_play_option(void)
{
  if (online.registered) {
    char line2[MESSAGE_LINE_BYTES];
    online_off_question(online.account.name, online.outbox_count, line2, sizeof line2);
    if (message_box("Turn online play off?", line2, -1))
      online_turn_off();
  } else if (!online.registering) {
    if (!online_available() && !ask_server_address()) {
      clear_keybuf();
      return;
    }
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

// Shown with or without a server: without one, turning it on asks for its address first.
void setup_online_option(void)
{
  online_play_action.run = run_online_play_option;
  online_play_action.state = &online.registered;
}
