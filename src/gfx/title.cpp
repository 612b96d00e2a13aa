// The title screen behind the main menu and its submenus: background, logo, mascot, the
// endlessly scrolling highscore window, the greeting ticker and the version line. Owns the
// title's animation state and the greeting scroller.
#include "base/base.h"
#include "game/game.h"
#include "online/online.h"
#include "gfx/gfx.h"
#include "scores/scores.h"

#include <cstdio>
#include <cstring>

SCROLLER greeting_scroller;
const char greeting_text[] =
    "Welcome to Vantrel!   Another game from Quillmoor.    Help Dorvik to climb as high as "
    "he can!       Use arrows to move and spacebar to jump.      Good luck!";
int title_frame = 0;
int mascot_state = 0;
int title_zoom_angle = 0;

// Allegro's fixed-point sine and cosine repeat every 256 angle units; keeping the angle
// inside one turn gives the same values and keeps itofix clear of overflow however long
// the title has been running.
static fixed turn_angle(int units)
{
  return itofix(units & 255);
}

void draw_highscore_entry(const HISCORE_ENTRY *e, BITMAP *target, FONT *f, int x, int y)
{
  // The stored name may fill all eight bytes without a terminator.
  textprintf_ex(target, f, x - 30, y, -1, -1, "%.*s", (int)sizeof e->name, e->name);
  textprintf_right_ex(target, f, x + 80, y, -1, -1, "%u", (unsigned)e->floor);
  textprintf_right_ex(target, f, x + 140, y, -1, -1, "%u", (unsigned)e->combo);
  textprintf_right_ex(target, f, x + 230, y, -1, -1, "%u", (unsigned)e->score);
}

void draw_highscore_table(const HISCORE_TABLE *t, BITMAP *target, FONT *f, int x, int y)
{
  int step = text_height(f) - 5;
  for (int i = 0; i < HISCORE_ROWS; i++)
    draw_highscore_entry(&t->rows[i], target, f, x, y + (i + 1) * step);
}

void init_scroller(SCROLLER *s, FONT *f, const char *text, int width, int height, int mode)
{
  size_t n = strlen(text);
  if (n >= sizeof s->text) {
    // Cut before a character that would be split.
    n = sizeof s->text - 1;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
      n--;
  }
  memcpy(s->text, text, n);
  s->text[n] = 0;
  s->mode = mode;
  s->font = f;
  s->width = width;
  s->height = height;
  s->line_height = text_height(f);
  s->line_count = 0;
  s->text_length = 0;
  if (mode) {
    s->text_length = text_length(f, s->text);
  } else {
    s->lines[0] = s->text;
    s->line_count = 1;
    // Past the last line's start further line feeds stay in its text.
    for (char *p = s->text; *p && s->line_count < SCROLLER_MAX_LINES; p++) {
      if (*p == '\n') {
        *p = 0;
        s->lines[s->line_count++] = p + 1;
      }
    }
  }
  reset_scroller(s);
}

void reset_scroller(SCROLLER *s)
{
  s->position = s->mode ? s->width : s->height;
}

void move_scroller(SCROLLER *s, int step)
{
  s->position += step;
}

int draw_scroller(SCROLLER *s, BITMAP *target, int x, int y)
{
  if (s->mode) {
    if (s->position < -s->text_length || s->position > s->width)
      return 0;
  } else if (s->position < -s->line_count * s->line_height || s->position > s->height) {
    return 0;
  }
  set_clip_rect(target, x, y, x + s->width, y + s->height);
  if (s->mode) {
    textout_ex(target, s->font, s->text, x + s->position, y, -1, -1);
  } else {
    for (int i = 0; i < s->line_count; i++) {
      int top = i * s->line_height + s->position;
      if (top > s->height || (i + 1) * s->line_height + s->position < 0)
        continue;
      textout_centre_ex(target, s->font, s->lines[i], x + s->width / 2, y + top, -1, -1);
    }
  }
  set_clip_rect(target, 0, 0, target->w - 1, target->h - 1);
  return -1;
}

// One world table: the name (cut to its room) and the score of each row, and under them
// when the rows were fetched, so that tables kept from an earlier day say how old they are.
static void draw_world_table(int period, BITMAP *target, FONT *f, int x, int y)
{
  const WORLD_TABLES *t = &online.tables;
  int step = text_height(f) - 5;
  for (int i = 0; i < t->rows[period] && i < HISCORE_ROWS; i++) {
    const WORLD_ROW *r = &t->table[period][i];
    char name[sizeof r->name];
    snprintf(name, sizeof name, "%s", r->name);
    for (size_t n = strlen(name); n > 0 && text_length(f, name) > 170; n--)
      name[n - 1] = 0;
    int ry = y + (i + 1) * step;
    textout_ex(target, f, name, x - 30, ry, -1, -1);
    textprintf_right_ex(target, f, x + 230, ry, -1, -1, "%d", r->score);
  }
  FONT *small = data_font(ITEM_FONT_SMALL);
  int dy = y + (HISCORE_ROWS + 1) * step + 6;
  if (t->rows[period] == 0)
    textout_centre_ex(target, f, "no runs yet", 510, y + step, -1, -1);
  textprintf_centre_ex(target, small, 510, dy, 15, -1, "as of %s UTC", t->fetched);
}

// The highscore window: the three tables one below the other, combos again at the end so
// the list wraps round without a seam. Moves up one pixel every second frame. With world
// tables at hand (online play), today's, this week's and the all-time best scores follow
// the three local tables before the list wraps round.
static void draw_highscore_window(int f)
{
  FONT *font44 = data_font(ITEM_FONT_TITLE);
  static const char *const headings[] = {
      "BEST COMBOS", "BEST SCORES", "BEST FLOORS", "WORLD TODAY", "WORLD THIS WEEK",
      "WORLD ALL TIME",
  };
  const HISCORE_TABLE *tables[] = { combo_table, score_table, floor_table };
  int blocks = online_available() && online.registered && online.tables.present ? 6 : 3;
  int o = (f / 2) % (160 * blocks);
  set_clip_rect(back_buffer, 370, 280, 639, 460);
  for (int i = 0; i <= blocks; i++) {
    int k = i % blocks;
    int y = 310 + 160 * i - o;
    textout_centre_ex(back_buffer, font44, headings[k], 510, y, -1, -1);
    if (k < 3)
      draw_highscore_table(tables[k], back_buffer, font44, 400, y + 10);
    else
      draw_world_table(k - 3, back_buffer, font44, 400, y + 10);
  }
  set_clip_rect(back_buffer, 0, 0, 639, 479);
}

// The parts of the title that stand still (background, logo, the heading and the frame of
// the highscore window), drawn once: copying them costs far less than drawing them in every
// frame. Null when they cannot be kept apart from the mascot, which is drawn after the logo
// and before the heading and the frame, so it must stay clear of both.
static BITMAP *still_title = nullptr;
static int still_title_ready = 0;

static BITMAP *still_title_layer(void)
{
  if (still_title_ready)
    return still_title;
  FONT *font44 = data_font(ITEM_FONT_TITLE);
  int heading_left = 510 - text_length(font44, "HIGHSCORES") / 2;
  int clear_of = heading_left < 370 ? heading_left : 370;
  for (int i = 0; i < 3; i++) {
    // The mascot tilts by at most a fiftieth of a turn about its centre; an eighth of its
    // height is more than that tilt can add to its width.
    BITMAP *m = data_bitmap(ITEM_MASCOT + i);
    if (40 + m->w + m->h / 8 >= clear_of)
      return nullptr;
  }
  if (!still_title)
    still_title = create_bitmap_ex(8, 640, 480);
  if (!still_title)
    return nullptr;
  blit(data_bitmap(ITEM_TITLE_BACKGROUND), still_title, 0, 0, 0, 0, 640, 480);
  draw_sprite(still_title, data_bitmap(ITEM_LOGO), 250, 20);
  textout_centre_ex(still_title, font44, "HIGHSCORES", 510, 240, -1, -1);
  draw_sprite(still_title, data_bitmap(ITEM_HISCORE_FRAME), 370, 264);
  still_title_ready = 1;
  return still_title;
}

void forget_still_title(void)
{
  still_title_ready = 0;
}

void draw_title_screen(void)
{
  title_frame++;
  int f = title_frame;
  if (game_random() % 198 == 1) {
    mascot_state++;
    if (mascot_state >= 3)
      mascot_state = 0;
  }
  // Captures the previous frame, still whole in the buffer.
  if (key[KEY_F1])
    take_screenshot(back_buffer);

  int bob = fixtoi(10 * fixsin(turn_angle(5 * (f & 255))));
  fixed tilt = 5 * fixsin(turn_angle(3 * (f & 255)));
  BITMAP *mascot = data_bitmap(ITEM_MASCOT + mascot_state);
  BITMAP *still = fun_level >= 1 ? nullptr : still_title_layer();
  if (still) {
    blit(still, back_buffer, 0, 0, 0, 0, 640, 480);
    rotate_sprite(back_buffer, mascot, 40, 10 + bob, tilt);
  } else {
    BITMAP *background = data_bitmap(ITEM_TITLE_BACKGROUND);
    blit(background, back_buffer, 0, 0, 0, 0, 640, 480);
    if (fun_level >= 1) {
      if (fun_level >= 2)
        title_zoom_angle = (title_zoom_angle + 1) & 255;
      int zx = 160 + fixtoi(160 * fixcos(turn_angle(title_zoom_angle)));
      int zy = 120 + fixtoi(120 * fixsin(turn_angle(title_zoom_angle)));
      stretch_blit(background, back_buffer, zx, zy, 320, 240, 0, 0, 640, 480);
    }
    draw_sprite(back_buffer, data_bitmap(ITEM_LOGO), 250, 20);
    rotate_sprite(back_buffer, mascot, 40, 10 + bob, tilt);
    FONT *font44 = data_font(ITEM_FONT_TITLE);
    textout_centre_ex(back_buffer, font44, "HIGHSCORES", 510, 240, -1, -1);
    draw_sprite(back_buffer, data_bitmap(ITEM_HISCORE_FRAME), 370, 264);
  }
  draw_highscore_window(f);

  // The bottom edge darkens towards the ticker; a higher level keeps more of the picture.
  COLOR_MAP *old_map = color_map;
  color_map = &light_table;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  hline(back_buffer, 0, 448, 639, 200);
  hline(back_buffer, 0, 449, 639, 150);
  rectfill(back_buffer, 0, 450, 639, 479, 100);
  move_scroller(&greeting_scroller, -2);
  if (!draw_scroller(&greeting_scroller, back_buffer, 0, 450))
    reset_scroller(&greeting_scroller);
  solid_mode();
  color_map = old_map;

  FONT *font45 = data_font(ITEM_FONT_SMALL);
  const char *fun = fun_mode ? " FUN MODE" : "";
  textprintf_right_ex(back_buffer, font45, 638, 3, 0, -1, "v%s %s", VANTREL_VERSION, fun);
  textprintf_right_ex(back_buffer, font45, 637, 2, 105, -1, "v%s %s", VANTREL_VERSION, fun);
}
