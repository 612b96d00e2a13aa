// The title screen behind the main menu and its submenus: background, logo, mascot, the
// endlessly scrolling highscore window, the greeting ticker and the version line. Owns the
// title's animation state and the greeting scroller.
#include "base/base.h"
#include "game/game.h"
#include "online/online.h"
#include "gfx/gfx.h"
#include "scores/scores.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

// One world table: name, floor, combo and score of each row in the columns of the local
// tables, the player's own rows underlined, and under them when the rows were fetched, so
// that tables kept from an earlier day say how old they are. The date line names its own
// table and stands right under its last row, well clear of the next heading, and short
// enough for the window ("today's runs as of 3 Jan 07:40 UTC").
void draw_world_table(const WORLD_TABLES *t, int period, const char *own_name, BITMAP *target,
                      FONT *f, int x, int y)
{
  static const char *const whose[WORLD_PERIODS] = { "today's", "this week's", "all-time" };
  int step = text_height(f) - 5;
  int shown = t->rows[period] < HISCORE_ROWS ? t->rows[period] : HISCORE_ROWS;
  for (int i = 0; i < shown; i++) {
    const WORLD_ROW *r = &t->table[period][i];
    int ry = y + (i + 1) * step;
    char floor[16];
    snprintf(floor, sizeof floor, "%d", r->floor);
    // The name ends short of the floor column, cut before a character that would be split.
    char name[sizeof r->name];
    snprintf(name, sizeof name, "%s", r->name);
    int room = 110 - text_length(f, floor) - 6;
    size_t n = strlen(name);
    while (n > 0 && text_length(f, name) > room) {
      // Drops the last whole character: its continuation bytes, then its first byte.
      while (n > 1 && ((unsigned char)name[n - 1] & 0xC0) == 0x80)
        name[--n] = 0;
      name[--n] = 0;
    }
    textout_ex(target, f, name, x - 30, ry, -1, -1);
    textout_right_ex(target, f, floor, x + 80, ry, -1, -1);
    textprintf_right_ex(target, f, x + 140, ry, -1, -1, "%d", r->combo);
    textprintf_right_ex(target, f, x + 230, ry, -1, -1, "%d", r->score);
    if (own_name && own_name[0] && strcmp(own_name, r->name) == 0)
      hline(target, x - 30, ry + step - 1, x + 230, 15);
  }
  FONT *small = data_font(ITEM_FONT_SMALL);
  // Clear of the last row's text, which reaches 5 pixels past its step.
  int dy = y + ((shown > 0 ? shown : 1) + 1) * step + 6;
  if (t->rows[period] == 0)
    textout_centre_ex(target, f, "no runs yet", x + 110, y + step, -1, -1);
  static const char *const months[12] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
  int year, month, day, hour, minute;
  char when[32];
  if (sscanf(t->fetched, "%4d-%2d-%2d %2d:%2d", &year, &month, &day, &hour, &minute) == 5 &&
      month >= 1 && month <= 12)
    snprintf(when, sizeof when, "%d %s %02d:%02d", day, months[month - 1], hour, minute);
  else
    snprintf(when, sizeof when, "%s", t->fetched);
  textprintf_centre_ex(target, small, x + 110, dy, 15, -1, "%s runs as of %s UTC",
                       whose[period], when);
}

// Today's daily climb: each player's best attempt today, the day under them.
static void draw_daily_table(BITMAP *target, FONT *f, int x, int y)
{
  const ONLINE_DAILY *d = &online.daily;
  int step = text_height(f) - 5;
  for (int i = 0; i < d->rows && i < HISCORE_ROWS; i++) {
    const WORLD_ROW *r = &d->table[i];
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
  if (d->rows == 0)
    textout_centre_ex(target, f, "nobody yet today", x + 110, y + step, -1, -1);
  textprintf_centre_ex(target, small, x + 110, dy, 15, -1, "%s UTC", d->day);
}

// Blocks of the highscore window: the three local tables; with world tables at hand the
// three world periods; with today's daily climb announced, its table.
static int title_blocks(void)
{
  if (!online_available() || !online.registered)
    return 3;
  if (!online.tables.present)
    return online.daily.present ? 4 : 3;
  return online.daily.present ? 7 : 6;
}

// The highscore window: the three tables one below the other, combos again at the end so
// the list wraps round without a seam. Moves up one pixel every second frame. With world
// tables at hand (online play), today's, this week's and the all-time best scores follow
// the three local tables before the list wraps round.
static void draw_highscore_list(BITMAP *target, int blocks, int x, int y)
{
  FONT *font44 = data_font(ITEM_FONT_TITLE);
  static const char *const headings[] = {
      "BEST COMBOS", "BEST SCORES", "BEST FLOORS", "WORLD TODAY", "WORLD THIS WEEK",
      "WORLD ALL TIME",
  };
  const HISCORE_TABLE *tables[] = { combo_table, score_table, floor_table };
  // The daily climb's table comes right after the local ones, beside the world tables.
  int daily_block = online.daily.present && blocks > 3 ? 3 : -1;
  for (int i = 0; i <= blocks; i++) {
    int k = i % blocks;
    int top = y + 160 * i;
    if (k == daily_block) {
      textout_centre_ex(target, font44, "DAILY CLIMB", x + 110, top, -1, -1);
      draw_daily_table(target, font44, x, top + 10);
      continue;
    }
    int shown = daily_block >= 0 && k > daily_block ? k - 1 : k;
    textout_centre_ex(target, font44, headings[shown], x + 110, top, -1, -1);
    if (shown < 3)
      draw_highscore_table(tables[shown], target, font44, x, top + 10);
    else
      draw_world_table(&online.tables, shown - 3, online.registered ? online.account.name : nullptr,
                       target, font44, x, top + 10);
  }
}

static int highscore_blocks(void)
{
  return title_blocks();
}

static void draw_highscore_window(BITMAP *target, int f)
{
  int blocks = highscore_blocks();
  int o = (f / 2) % (160 * blocks);
  int cl, ct, cr, cb;
  get_clip_rect(target, &cl, &ct, &cr, &cb);
  add_clip_rect(target, 370, 280, 639, 460);
  draw_highscore_list(target, blocks, 400, 310 - o);
  set_clip_rect(target, cl, ct, cr, cb);
}

// The whole list drawn once, over mask colour, from the window's left edge and 30 rows
// above its first heading: the window shows a band of it, which costs one masked copy
// instead of drawing every row's text again. Text drawn over the title only ever adds its
// own pixels (mask colour is transparent in both), so the copy gives the same pixels.
static BITMAP *highscore_strip = nullptr;
static uint64_t strip_tables = 0;
static int strip_ready = 0;

static void draw_kept_highscore_window(BITMAP *target, int f, int blocks, uint64_t tables)
{
  int o = (f / 2) % (160 * blocks);
  int h = 160 * blocks + 220;
  if (!strip_ready || strip_tables != tables || !highscore_strip || highscore_strip->h != h) {
    if (highscore_strip && highscore_strip->h != h) {
      destroy_bitmap(highscore_strip);
      highscore_strip = nullptr;
    }
    if (!highscore_strip)
      highscore_strip = create_bitmap_ex(8, 270, h);
    if (!highscore_strip) {
      draw_highscore_window(target, f);
      return;
    }
    clear_to_color(highscore_strip, bitmap_mask_color(highscore_strip));
    draw_highscore_list(highscore_strip, blocks, 30, 30);
    strip_tables = tables;
    strip_ready = 1;
  }
  int cl, ct, cr, cb;
  get_clip_rect(target, &cl, &ct, &cr, &cb);
  add_clip_rect(target, 370, 280, 639, 460);
  masked_blit(highscore_strip, target, 0, o, 370, 280, 270, 181);
  set_clip_rect(target, cl, ct, cr, cb);
}

// The title as it was last drawn, before the menu went over it. While the still layer can
// be kept apart from the mascot, a frame redraws only the parts that move: the mascot
// (where it was and where it is now), the highscore window when its list has moved or its
// tables have changed, and the bottom edge with the ticker. Each part is drawn whole, every
// layer in the order of a full frame but clipped to the part, so every pixel comes out as
// a full frame would draw it; every pixel outside the parts is as the frame before left it.
static BITMAP *title_picture = nullptr;
static int title_picture_ready = 0;
// The bottom edge as the title draws it without the ticker (rows 448 to 479 of it kept up):
// only the ticker moves there in most frames, so a frame copies the edge and draws the
// ticker over it instead of darkening the edge again.
static BITMAP *without_ticker = nullptr;
static int parts_apart = 0;  // no mascot box reaches the highscore window or the bottom edge
static int shown_bob, shown_mascot, shown_offset;
static fixed shown_tilt;
static uint64_t shown_tables;
static int shown_ticker;  // where the ticker stood in the last frame
// The last frame was drawn from the still layer and the shown_ values describe it.
static int last_frame_kept = 0;

// A part of the title, edges inclusive.
struct TITLE_PART {
  int left, top, right, bottom;
};

static const TITLE_PART whole_title = { 0, 0, 639, 479 };
static const TITLE_PART highscore_part = { 370, 280, 639, 460 };
static const TITLE_PART bottom_part = { 0, 448, 639, 479 };

static int parts_meet(const TITLE_PART &a, const TITLE_PART &b)
{
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Everything the mascot can cover with its corner at (40, 10 + bob): it tilts by at most a
// fiftieth of a turn about its centre (a sixteenth of its height adds more than that to its
// half width), and a few pixels more for the rounding of the rotation.
static TITLE_PART mascot_box(const BITMAP *m, int bob)
{
  int cx = 40 + m->w / 2, cy = 10 + bob + m->h / 2;
  int hw = m->w / 2 + m->h / 16 + 4, hh = m->h / 2 + m->w / 16 + 4;
  return { cx - hw, cy - hh, cx + hw, cy + hh };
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
  parts_apart = 1;
  for (int i = 0; i < 3; i++)
    for (int bob : { -10, 10 }) {
      TITLE_PART box = mascot_box(data_bitmap(ITEM_MASCOT + i), bob);
      if (parts_meet(box, highscore_part) || parts_meet(box, bottom_part))
        parts_apart = 0;
    }
  still_title_ready = 1;
  return still_title;
}

void forget_still_title(void)
{
  still_title_ready = 0;
  title_picture_ready = 0;
  last_frame_kept = 0;
  strip_ready = 0;
}

// What the highscore window shows besides its offset: the rows of the tables.
static uint64_t tables_digest(int blocks)
{
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      h ^= ((const unsigned char *)p)[i];
      h *= 1099511628211ull;
    }
  };
  add(&blocks, sizeof blocks);
  for (const HISCORE_TABLE *t : { combo_table, score_table, floor_table })
    add(t->rows, sizeof t->rows);
  if (blocks > 3) {
    add(&online.tables, sizeof online.tables);
    add(&online.daily, sizeof online.daily);
  }
  return h;
}

// One part of the title into target: every layer over the still layer, clipped to the part,
// the ticker too when asked. The ticker clips itself to its own area, so only a part that
// holds all of that area draws it (in a frame of parts the ticker is drawn last, over the
// whole bottom edge). Returns what the ticker's drawing returned (0 when it has left the
// screen), or -1 when it was not drawn.
static int draw_title_part(BITMAP *target, BITMAP *still, const TITLE_PART &part, BITMAP *mascot,
                           int bob, fixed tilt, int f, int with_ticker, int blocks, uint64_t tables)
{
  int l = part.left < 0 ? 0 : part.left, t = part.top < 0 ? 0 : part.top;
  int r = part.right > 639 ? 639 : part.right, b = part.bottom > 479 ? 479 : part.bottom;
  set_clip_rect(target, l, t, r, b);
  blit(still, target, l, t, l, t, r - l + 1, b - t + 1);
  if (parts_meet(part, mascot_box(mascot, bob)))
    rotate_sprite(target, mascot, 40, 10 + bob, tilt);
  if (parts_meet(part, highscore_part))
    draw_kept_highscore_window(target, f, blocks, tables);

  // The bottom edge darkens towards the ticker; a higher level keeps more of the picture.
  COLOR_MAP *old_map = color_map;
  color_map = &light_table;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  hline(target, 0, 448, 639, 200);
  hline(target, 0, 449, 639, 150);
  rectfill(target, 0, 450, 639, 479, 100);
  int ticker = -1;
  if (with_ticker && l == 0 && r == 639 && t <= 450 && b == 479) {
    ticker = draw_scroller(&greeting_scroller, target, 0, 450);
    set_clip_rect(target, l, t, r, b);
  }
  solid_mode();
  color_map = old_map;

  FONT *font45 = data_font(ITEM_FONT_SMALL);
  const char *fun = fun_mode ? " FUN MODE" : "";
  textprintf_right_ex(target, font45, 638, 3, 0, -1, "v%s %s", VANTREL_VERSION, fun);
  textprintf_right_ex(target, font45, 637, 2, 105, -1, "v%s %s", VANTREL_VERSION, fun);
  set_clip_rect(target, 0, 0, 639, 479);
  return ticker;
}

// The title without the still layer (the fun modes, or a mascot too large to keep apart),
// drawn whole into back_buffer.
static void draw_whole_title(BITMAP *mascot, int bob, fixed tilt, int f)
{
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
  draw_highscore_window(back_buffer, f);

  COLOR_MAP *old_map = color_map;
  color_map = &light_table;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  hline(back_buffer, 0, 448, 639, 200);
  hline(back_buffer, 0, 449, 639, 150);
  rectfill(back_buffer, 0, 450, 639, 479, 100);
  if (!draw_scroller(&greeting_scroller, back_buffer, 0, 450))
    reset_scroller(&greeting_scroller);
  solid_mode();
  color_map = old_map;

  FONT *font45 = data_font(ITEM_FONT_SMALL);
  const char *fun = fun_mode ? " FUN MODE" : "";
  textprintf_right_ex(back_buffer, font45, 638, 3, 0, -1, "v%s %s", VANTREL_VERSION, fun);
  textprintf_right_ex(back_buffer, font45, 637, 2, 105, -1, "v%s %s", VANTREL_VERSION, fun);
}

// The state channel hears which daily leader the title's window holds, as it changes.
static void announce_daily_leader(void)
{
  static char announced[64];
  char now[64] = "";
  if (title_blocks() > 3 && online.daily.present && online.daily.rows > 0)
    snprintf(now, sizeof now, "%s %d", online.daily.table[0].name, online.daily.table[0].score);
  if (strcmp(now, announced) == 0)
    return;
  snprintf(announced, sizeof announced, "%s", now);
  if (now[0])
    state_line("title daily day=%s leader=%s score=%d", online.daily.day,
               online.daily.table[0].name, online.daily.table[0].score);
}

void draw_title_screen(void)
{
  announce_daily_leader();
  title_frame++;
  int f = title_frame;
  if (shown_game && game_random(shown_game) % 198 == 1) {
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
  move_scroller(&greeting_scroller, -2);
  BITMAP *still = fun_level >= 1 ? nullptr : still_title_layer();
  if (still && !title_picture)
    title_picture = create_bitmap_ex(8, 640, 480);
  if (still && !without_ticker)
    without_ticker = create_bitmap_ex(8, 640, 480);
  if (!still || !title_picture || !without_ticker) {
    title_picture_ready = 0;
    last_frame_kept = 0;
    draw_whole_title(mascot, bob, tilt, f);
    return;
  }

  int blocks = highscore_blocks();
  int offset = (f / 2) % (160 * blocks);
  uint64_t tables = tables_digest(blocks);
  // A frame whose changes are reported is drawn straight over the last one in back_buffer,
  // where the menu is drawn again over the parts redrawn; title_picture is then left behind
  // and drawn whole the next time it is wanted.
  int reported = report_frame_changes();
  int over_last = reported && last_frame_kept;
  BITMAP *into = over_last ? back_buffer : title_picture;
  TITLE_PART parts[3];
  int count = 0;
  if (!(over_last || title_picture_ready) || !parts_apart) {
    parts[count++] = whole_title;
  } else {
    BITMAP *was = data_bitmap(ITEM_MASCOT + shown_mascot);
    if (bob != shown_bob || tilt != shown_tilt || mascot != was) {
      TITLE_PART a = mascot_box(was, shown_bob), b = mascot_box(mascot, bob);
      parts[count++] = { a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                         a.right > b.right ? a.right : b.right,
                         a.bottom > b.bottom ? a.bottom : b.bottom };
    }
    if (offset != shown_offset || tables != shown_tables)
      parts[count++] = highscore_part;
  }
  int ticker = -1;
  for (int i = 0; i < count; i++) {
    int whole = parts[i].top == 0 && parts[i].bottom == 479;
    int shown = draw_title_part(into, still, parts[i], mascot, bob, tilt, f, whole, blocks, tables);
    if (shown != -1)
      ticker = shown;
    // The bottom edge without the ticker follows what was redrawn there.
    if (whole)
      draw_title_part(without_ticker, still, bottom_part, mascot, bob, tilt, f, 0, blocks, tables);
    else if (parts_meet(parts[i], bottom_part))
      draw_title_part(without_ticker, still,
                      { parts[i].left, bottom_part.top, parts[i].right, parts[i].bottom }, mascot,
                      bob, tilt, f, 0, blocks, tables);
  }
  if (ticker == -1) {
    // The ticker over the bottom edge, darkened as in a whole frame.
    blit(without_ticker, into, 0, 448, 0, 448, 640, 32);
    COLOR_MAP *old_map = color_map;
    color_map = &light_table;
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    ticker = draw_scroller(&greeting_scroller, into, 0, 450);
    solid_mode();
    color_map = old_map;
  }
  shown_ticker = greeting_scroller.position;
  if (!ticker)
    reset_scroller(&greeting_scroller);
  int whole = count > 0 && parts[0].top == 0 && parts[0].bottom == 479;
  if (over_last) {
    for (int i = 0; i < count; i++)
      frame_changed(parts[i].left, parts[i].top, parts[i].right, parts[i].bottom);
    frame_changed(bottom_part.left, bottom_part.top, bottom_part.right, bottom_part.bottom);
    title_picture_ready = 0;
  } else {
    if (reported && whole) {
      blit(title_picture, back_buffer, 0, 0, 0, 0, 640, 480);
      frame_changed(0, 0, 639, 479);
    } else if (reported) {
      // title_picture is up to date but back_buffer is not known to hold the last frame:
      // the whole picture is compared.
      copy_changed_rows(title_picture, back_buffer);
      frame_changed(0, 0, 639, 479);
    } else {
      copy_changed_rows(title_picture, back_buffer);
    }
    title_picture_ready = 1;
  }
  last_frame_kept = 1;
  shown_bob = bob;
  shown_tilt = tilt;
  shown_mascot = mascot_state;
  shown_offset = offset;
  shown_tables = tables;
}

int draw_title_whole(BITMAP *target)
{
  if (!last_frame_kept || fun_level >= 1 || !still_title)
    return 0;
  int blocks = highscore_blocks();
  int position = greeting_scroller.position;
  greeting_scroller.position = shown_ticker;
  draw_title_part(target, still_title, whole_title, data_bitmap(ITEM_MASCOT + shown_mascot),
                  shown_bob, shown_tilt, title_frame, 1, blocks, tables_digest(blocks));
  greeting_scroller.position = position;
  return 1;
}
