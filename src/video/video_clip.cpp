// What makes a clip worth posting: where it starts (the climb, not the idling before it),
// the title card that names the game and the player, and the end card that holds the last
// frame with the run's result.
#include "video/video.h"

#include "base/base.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"

#include <stdio.h>
#include <string.h>

// Colours of the game's palette the cards use (the menus' own).
enum { CARD_INK = 1, CARD_WHITE = 15, CARD_GOLD = 75, CARD_DIM = 61, CARD_RULE = 55 };

struct CLIMB_WATCH {
  long first_floor_pass;
};

static void watch_climb(const GAME *, const PASS_SNAPSHOT *s, void *context)
{
  CLIMB_WATCH *w = (CLIMB_WATCH *)context;
  if (w->first_floor_pass < 0 && s->floor > 0)
    w->first_floor_pass = s->pass;
}

long clip_climb_start(const REPLAY *r)
{
  if (!r)
    return 0;
  CLIMB_WATCH w = {-1};
  GAME g;
  init_game(&g);
  g.rules_decoration = 0;
  GAME_OUTCOME out;
  simulate_replay(&g, r, &out, watch_climb, &w);
  if (w.first_floor_pass < 0)
    return 0;
  long start = w.first_floor_pass - CLIP_LEAD_PASSES;
  return start < 0 ? 0 : start;
}

static void copy_text(char *to, size_t size, const char *from, size_t from_size)
{
  size_t n = 0;
  while (n + 1 < size && n < from_size && from[n]) {
    unsigned char c = (unsigned char)from[n];
    to[n] = c >= 32 && c < 127 ? (char)c : '?';
    n++;
  }
  to[n] = 0;
}

void clip_card_of(const REPLAY *r, const char *server, CLIP_CARD *card)
{
  memset(card, 0, sizeof *card);
  copy_text(card->player, sizeof card->player, r->name, sizeof r->name);
  if (!card->player[0])
    snprintf(card->player, sizeof card->player, "%s", "A PLAYER");
  copy_text(card->date, sizeof card->date, r->date, sizeof r->date);
  card->score = r->score;
  card->floor = r->floor;
  card->combo = r->combo;
  if (server)
    copy_text(card->server, sizeof card->server, server, strlen(server));
}

static void centred(BITMAP *b, FONT *f, const char *text, int y, int colour)
{
  int x = 640 / 2;
  textout_centre_ex(b, f, text, x + 2, y + 2, CARD_INK, -1);
  textout_centre_ex(b, f, text, x, y, colour, -1);
}

void draw_title_card(BITMAP *frame, const CLIP_CARD *card)
{
  blit(data_bitmap(ITEM_TITLE_BACKGROUND), frame, 0, 0, 0, 0, 640, 480);
  BITMAP *logo = data_bitmap(ITEM_LOGO);
  draw_sprite(frame, logo, (640 - logo->w) / 2, 150);
  FONT *large = data_font(ITEM_FONT_LARGE);
  char line[80];
  snprintf(line, sizeof line, "A RUN BY %s", card->player);
  centred(frame, large, line, 150 + logo->h + 24, CARD_WHITE);
  if (card->server[0])
    centred(frame, data_font(ITEM_FONT_SMALL), card->server, 150 + logo->h + 64, CARD_GOLD);
}

void draw_end_card(BITMAP *frame, const CLIP_CARD *card)
{
  // The last frame of play stays, dimmed by a screen of ink, with the result on a panel.
  // Written directly, as the canvas's fills are: a render never reads the drawing mode the
  // game's own thread may be changing.
  for (int y = 0; y < 480; y++)
    for (int x = (y & 1); x < 640; x += 2)
      frame->line[y][x] = CARD_INK;
  BITMAP *logo = data_bitmap(ITEM_LOGO);
  FONT *large = data_font(ITEM_FONT_LARGE), *small = data_font(ITEM_FONT_SMALL);
  int lines = (card->date[0] ? 1 : 0) + (card->server[0] ? 1 : 0);
  int w = 440, h = 12 + logo->h + 10 + 4 * (text_height(large) + 6) + 14 + 6 +
                   lines * (text_height(small) + 6) + 12;
  int x0 = (640 - w) / 2, y0 = (480 - h) / 2;
  fill_solid(frame, x0, y0, x0 + w - 1, y0 + h - 1, CARD_INK);
  int rx0 = x0 + 2, ry0 = y0 + 2, rx1 = x0 + w - 3, ry1 = y0 + h - 3;
  fill_solid(frame, rx0, ry0, rx1, ry0, CARD_RULE);
  fill_solid(frame, rx0, ry1, rx1, ry1, CARD_RULE);
  fill_solid(frame, rx0, ry0, rx0, ry1, CARD_RULE);
  fill_solid(frame, rx1, ry0, rx1, ry1, CARD_RULE);
  draw_sprite(frame, logo, (640 - logo->w) / 2, y0 + 12);
  int y = y0 + 12 + logo->h + 10;
  centred(frame, large, card->player, y, CARD_WHITE);
  y += text_height(large) + 6 + 14;
  char line[96];
  const struct {
    const char *label;
    int value;
  } rows[3] = {{"SCORE", card->score}, {"FLOOR", card->floor}, {"BEST COMBO", card->combo}};
  for (int i = 0; i < 3; i++) {
    textout_ex(frame, large, rows[i].label, x0 + 40, y, CARD_GOLD, -1);
    snprintf(line, sizeof line, "%d", rows[i].value);
    textout_right_ex(frame, large, line, x0 + w - 40, y, CARD_WHITE, -1);
    y += text_height(large) + 6;
  }
  y += 6;
  if (card->date[0]) {
    centred(frame, small, card->date, y, CARD_DIM);
    y += text_height(small) + 6;
  }
  if (card->server[0])
    centred(frame, small, card->server, y, CARD_GOLD);
}
