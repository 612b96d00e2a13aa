// The initials entry of a new highscore: the rules of choosing three letters with the
// controls or the keyboard, and the panel that slides in over the finished game.
#include "screens/screens.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "ui/ui.h"

#include <ctype.h>
#include <stdio.h>

const unsigned char initials_alphabet[INITIALS_RUBOUT + 1] = {
  'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
  'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', ' ', '.', '#', '!', 164
};

// Frames the controls rest after a confirmed letter, and between the steps of a held
// direction or a held Delete.
enum { CONFIRM_DELAY = 100, REPEAT_DELAY = 8 };

void start_initials_entry(INITIALS_ENTRY *e)
{
  e->letters[0] = e->letters[1] = e->letters[2] = '.';
  e->letters[3] = 0;
  e->count = 0;
  e->cursor = 0;
  e->delay = 0;
  e->closing = INITIALS_OPEN;
  e->waiting = 0;
}

int initials_key_index(int typed)
{
  if ((typed >> 8) == KEY_BACKSPACE)
    return INITIALS_RUBOUT;
  int c = typed & 0xff;
  // Letters enter their capital whether typed with Shift, Caps Lock or neither.
  if (c >= 'a' && c <= 'z')
    c -= 32;
  else if (!(c >= 'A' && c <= 'Z') && c != '.' && c != '!')
    return -1;
  for (int i = 0; i < INITIALS_LETTERS; i++) {
    if (initials_alphabet[i] == c)
      return i;
  }
  return -1;
}

// Takes back the last confirmed letter: its slot shows the cursor's letter again.
static void erase_letter(INITIALS_ENTRY *e)
{
  if (e->count < 3)
    e->letters[e->count] = '.';
  if (e->count > 0)
    e->count -= 1;
  // Erasing after the third letter reopens the entry, so the player can choose again
  // instead of leaving with two letters.
  e->closing = INITIALS_OPEN;
}

// Confirms the letter under the cursor. The slot already shows it, unless a direction moved
// the cursor in this same frame: then the slot still shows the letter of the frame before,
// which may be the rubout symbol, and that must never become an initial.
static void confirm_letter(INITIALS_ENTRY *e)
{
  if (e->count <= 2 && e->closing == INITIALS_OPEN)
    e->letters[e->count] = initials_alphabet[e->cursor];
  if (e->count <= 1) {
    e->count += 1;
  } else if (e->count == 2 && e->closing == INITIALS_OPEN) {
    e->count = 3;
    e->closing = 19;
  }
}

void initials_entry_frame(INITIALS_ENTRY *e, int typed, int actions, int erase_held,
                          int other_held)
{
  const int controls = CTRL_LEFT | CTRL_RIGHT | CTRL_UP | CTRL_DOWN | CTRL_JUMP | CTRL_SELECT;
  if (e->waiting) {
    if ((actions & controls) || erase_held || other_held) {
      if (e->count <= 2)
        e->letters[e->count] = initials_alphabet[e->cursor];
      return;
    }
    e->waiting = 0;
  }

  if (typed != -1 && e->closing == INITIALS_OPEN) {
    int i = initials_key_index(typed);
    if (i >= 0 && i < INITIALS_LETTERS && e->count < 3) {
      e->cursor = i;
      e->delay = CONFIRM_DELAY;
      e->letters[e->count] = initials_alphabet[i];
      e->count += 1;
      if (e->count == 3)
        e->closing = 19;
    }
  }

  if (e->delay == 0) {
    if (actions & CTRL_RIGHT) {
      e->cursor = e->cursor == INITIALS_RUBOUT ? 0 : e->cursor + 1;
      e->delay = REPEAT_DELAY;
    }
    if (actions & CTRL_LEFT) {
      e->cursor = e->cursor == 0 ? INITIALS_RUBOUT : e->cursor - 1;
      e->delay = REPEAT_DELAY;
    }
    if (actions & CTRL_JUMP) {
      if (e->cursor == INITIALS_RUBOUT) {
        if (e->count > 0)
          erase_letter(e);
      } else {
        confirm_letter(e);
      }
      e->delay = CONFIRM_DELAY;
    }
    if (erase_held) {
      erase_letter(e);
      e->delay = REPEAT_DELAY;
    }
  }
  if (e->delay)
    e->delay -= 1;

  // Letting go of everything lets the next press act at once.
  if (!(actions & controls) && !erase_held)
    e->delay = 0;

  if (e->count <= 2)
    e->letters[e->count] = initials_alphabet[e->cursor];

  if (e->closing <= 19)
    e->closing -= 1;
}

// ---- On the screen ----

static void poll_keys(void)
{
  if (keyboard_needs_poll())
    poll_keyboard();
}

// One character of the game's fonts as text in Allegro's current encoding.
static void glyph_text(int c, char *out, int size)
{
  if (size < 8)
    return;
  out[usetc(out, c)] = 0;
}

// The finished game with the panel at height y: the game-over panel slides away, the
// banner and the prompt come with the panel.
static void draw_entry_frame(const char *banner, int y)
{
  draw_play_screen(back_buffer, &live_game);
  FONT *large = data_font(ITEM_FONT_LARGE);
  BITMAP *panel = data_bitmap(ITEM_INITIALS_PANEL);
  textout_centre_ex(back_buffer, large, banner, 320, y - 34, -1, -1);
  draw_sprite(back_buffer, panel, 320 - panel->w / 2, y);
  textout_centre_ex(back_buffer, large, "Enter your initials", 320, 2 * y - 100, -1, -1);
}

// The end of every frame of the entry: colours, the splat of the fall, the shake, the
// present and the wait (none while TAB is held).
static void finish_entry_frame(void)
{
  cycle_palette_range(224, 239);
  splat_countdown(&live_game);
  PLAYER *p = &live_game.player;
  if (p->shake != 0) {
    // The picture jumps up by a few rows, as in the game itself.
    int off = game_random(&live_game) % 8;
    blit(back_buffer, back_buffer, 0, off, 0, 0, 640, 480 - off);
    p->shake -= 1;
  }
  present_frame(back_buffer);
  if (!key[KEY_TAB])
    wait_for_tick();
}

static void draw_letters(const INITIALS_ENTRY *e)
{
  FONT *f = data_font(ITEM_FONT_TITLE);
  char text[8];
  // The slot being chosen blinks; the others stay.
  int blink_on = (live_game.play_state.pass_count & 4) != 0;
  for (int i = 0; i < 4; i++) {
    if (i == 3 && e->count < 3)
      break;
    if (i == e->count && !blink_on)
      continue;
    glyph_text(i < 3 ? e->letters[i] : '%', text, sizeof text);
    textout_centre_ex(back_buffer, f, text, 300 + 20 * i, 330, -1, -1);
  }
}

// The window's close button waits until the initials are in, from the first frame of the
// slide-in: the program leaves at the next wait after the entry, with the new row saved.
void run_initials_entry(const char *banner, char name[4])
{
  game_log(" player qualified for highscore");
  state_line("screen enter=initials");
  play_sound(&live_game, sound_set.cheer, 0, 0);
  PLAYER *p = &live_game.player;
  close_handled_here++;

  for (int y = 476; y >= 180; y -= 4) {
    tick_counter = 0;
    p->death_counter -= 16;
    live_game.second_ticks = ticks_this_second;
    tick_effects(&live_game);
    move_hurry_banner(&live_game);
    draw_entry_frame(banner, y);
    finish_entry_frame();
  }
  p->death_counter = 0;
  clear_keybuf();
  game_log("  entering initials");

  INITIALS_ENTRY e;
  start_initials_entry(&e);
  // The game may have ended with jump or a direction still held: they must not choose.
  e.waiting = -1;
  int shown_count = -1, shown_cursor = -1;
  int held_frames = 0;
  while (e.closing != 0) {
    live_game.play_state.pass_count += 1;
    tick_counter = 0;
    // The controls first, so that the letters drawn below already answer them.
    poll_keys();
    poll_controls(&player_controls, 0);
    int erase_held = key[KEY_DEL] || key[KEY_BACKSPACE];
    int other_held = 0;
    if (e.waiting) {
      // What the keyboard repeats of a key held since the game is no letter typed.
      other_held = input_held();
      if (other_held)
        clear_keybuf();
    }
    int typed = -1;
    if (e.closing == INITIALS_OPEN && keypressed())
      typed = readkey();
    initials_entry_frame(&e, typed, player_controls.state, erase_held, other_held);
    if (e.waiting && ++held_frames == HELD_REPORT_FRAMES)
      state_line("held screen=initials");
    if (!e.waiting && held_frames >= HELD_REPORT_FRAMES) {
      state_line("let-go screen=initials");
      held_frames = 0;
    }

    live_game.second_ticks = ticks_this_second;
    tick_effects(&live_game);
    move_hurry_banner(&live_game);
    draw_entry_frame(banner, 180);
    draw_letters(&e);
    if (e.count != shown_count) {
      // The confirmed letters only: the slot being chosen follows the cursor.
      shown_count = e.count;
      state_line("initials count=%d text=%.*s", e.count, e.count, (const char *)e.letters);
    }
    if (e.cursor != shown_cursor) {
      shown_cursor = e.cursor;
      if (e.cursor == INITIALS_RUBOUT)
        state_line("initials cursor=rubout");
      else
        state_line("initials cursor=%c", initials_alphabet[e.cursor]);
    }
    finish_entry_frame();
  }
  close_handled_here--;
  for (int i = 0; i < 3; i++)
    name[i] = (char)e.letters[i];
  name[3] = 0;
  state_line("screen leave=initials");
}
