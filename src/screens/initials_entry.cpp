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

// ---- The slide and where everything stands ----

void start_initials_slide(INITIALS_SLIDE *s, int death_counter)
{
  s->card = death_counter > 0 ? death_counter : 0;
  s->panel_y = 480;
}

int initials_slide_step(INITIALS_SLIDE *s)
{
  if (s->panel_y <= INITIALS_PANEL_Y)
    return 0;
  if (s->card > 0)
    s->card = s->card > INITIALS_CARD_STEP ? s->card - INITIALS_CARD_STEP : 0;
  // The panel rises from the frame in which the card is gone.
  if (s->card == 0)
    s->panel_y -= INITIALS_PANEL_STEP;
  return -1;
}

// The panel's picture: "NEW RECORD!" in rows 14 to 51 across its inside, and the plate of
// the letters from (116, 140) to (224, 178). What the game prints goes between them:
// the banner from row 52, the prompt from row 80 (260 on the screen when the panel stands),
// the letters from row 150 (330).
enum { PANEL_BORDER = 8, TITLE_TOP = 14, TITLE_END = 52, BANNER_ROW = 52, PROMPT_ROW = 80,
       LETTERS_ROW = 150, PLATE_X = 116, PLATE_Y = 140, PLATE_END_X = 225, PLATE_END_Y = 179 };

// Cut to the screen; a rectangle wholly off it becomes empty.
static SCREEN_RECT on_screen(int x, int y, int w, int h)
{
  int x1 = x + w < 640 ? x + w : 640, y1 = y + h < 480 ? y + h : 480;
  if (x < 0)
    x = 0;
  if (y < 0)
    y = 0;
  if (x1 <= x || y1 <= y)
    return {0, 0, 0, 0};
  return {x, y, x1 - x, y1 - y};
}

// The widest of the letters and marks the slots can show.
static int widest_letter(FONT *f)
{
  int widest = text_length(f, "%");
  for (int i = 0; i <= INITIALS_RUBOUT; i++) {
    char one[8];
    one[usetc(one, initials_alphabet[i])] = 0;
    int w = text_length(f, one);
    if (w > widest)
      widest = w;
  }
  return widest;
}

void initials_layout(const char *banner, int card, int panel_y, INITIALS_LAYOUT *out)
{
  BITMAP *go = data_bitmap(ITEM_GAME_OVER);
  BITMAP *panel = data_bitmap(ITEM_INITIALS_PANEL);
  FONT *title = data_font(ITEM_FONT_TITLE), *large = data_font(ITEM_FONT_LARGE);
  out->card = card > 0 ? on_screen(320 - go->w / 2, 480 - card, go->w, go->h)
                       : SCREEN_RECT{0, 0, 0, 0};
  int px = 320 - panel->w / 2;
  out->panel = on_screen(px, panel_y, panel->w, panel->h);
  out->title = on_screen(px + PANEL_BORDER, panel_y + TITLE_TOP, panel->w - 2 * PANEL_BORDER,
                         TITLE_END - TITLE_TOP);
  int bw = text_length(title, banner);
  out->banner = on_screen(320 - bw / 2, panel_y + BANNER_ROW, bw, text_height(title));
  int pw = text_length(large, "Enter your initials");
  out->prompt = on_screen(320 - pw / 2, panel_y + PROMPT_ROW, pw, text_height(large));
  out->plate = on_screen(px + PLATE_X, panel_y + PLATE_Y, PLATE_END_X - PLATE_X,
                         PLATE_END_Y - PLATE_Y);
  // Centred at x 300, 320, 340 and 360.
  int lw = widest_letter(title);
  out->letters = on_screen(300 - lw / 2, panel_y + LETTERS_ROW, 60 + lw, text_height(title));
}

// ---- On the screen ----

// The finished game with the panel at height y: the game-over card (while it goes), the
// panel with the banner and the prompt.
static void draw_entry_frame(const char *banner, int y)
{
  draw_play_screen(back_buffer, &live_game);
  INITIALS_LAYOUT l;
  initials_layout(banner, live_game.player.death_counter, y, &l);
  if (!l.panel.h)
    return;
  BITMAP *panel = data_bitmap(ITEM_INITIALS_PANEL);
  draw_sprite(back_buffer, panel, 320 - panel->w / 2, y);
  if (l.banner.h)
    textout_ex(back_buffer, data_font(ITEM_FONT_TITLE), banner, l.banner.x, l.banner.y, -1, -1);
  if (l.prompt.h)
    textout_ex(back_buffer, data_font(ITEM_FONT_LARGE), "Enter your initials", l.prompt.x,
               l.prompt.y, -1, -1);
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

static void draw_letters(const INITIALS_ENTRY *e, int y)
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
    textout_centre_ex(back_buffer, f, text, 300 + 20 * i, y, -1, -1);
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

  INITIALS_SLIDE slide;
  start_initials_slide(&slide, p->death_counter);
  while (initials_slide_step(&slide)) {
    tick_counter = 0;
    live_game.second_ticks = ticks_this_second;
    tick_effects(&live_game);
    // The card goes at the slide's pace: the effects would raise it again.
    p->death_counter = slide.card;
    move_hurry_banner(&live_game);
    draw_entry_frame(banner, slide.panel_y);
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
    draw_entry_frame(banner, INITIALS_PANEL_Y);
    draw_letters(&e, INITIALS_PANEL_Y + LETTERS_ROW);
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
