// The after-game menu over the darkened last picture of the game: play again, watch the
// game just played, save it under a name, or go back to the main menu.
#include "screens/screens.h"

#include "base/base.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"
#include "online/online.h"
#include "ui/ui.h"

#include <stdio.h>
#include <string.h>

// The last picture of the game, kept apart: dialogs and watching reuse the back buffer.
static BITMAP *last_picture = nullptr;

// The finished game's result, for the save dialog's proposed file name: kept when the menu
// opens, because current_replay changes hands while it is open.
static int result_score, result_floor, result_combo;

// The band below the menu in the box's picture (draw_after_game_backdrop stretches it to
// (120, 140), 380 x 170): its divider lies at 78 % of the height.
enum { BAND_LEFT = 130, BAND_RIGHT = 490, BAND_TOP = 274, BAND_BOTTOM = 308 };

// The line of a ranked run in the band, centred: each sentence ("World rank: ...", then
// what the run changed) on a line of its own when the whole does not fit on one, and a
// sentence too wide for the band broken at the last ", " (or blank) that lets it fit. At
// most two lines: the band holds no more. A race's line is one sentence whatever it holds
// (a ghost's name may have ". " in it): by_sentence 0.
enum { ONLINE_LINES = 2 };
static int wrap_online_line(FONT *f, const char *text, int room, int by_sentence,
                            char lines[][200])
{
  int count = 0;
  if (text_length(f, text) <= room) {
    snprintf(lines[count++], 200, "%s", text);
    return count;
  }
  const char *sentence = text;
  while (*sentence && count < ONLINE_LINES) {
    const char *stop = by_sentence ? strstr(sentence, ". ") : nullptr;
    int length = stop ? (int)(stop - sentence) : (int)strlen(sentence);
    const char *rest = stop ? stop + 2 : sentence + length;
    // The sentence, or as much of it as fits on each line.
    const char *at = sentence;
    int left = length;
    while (left > 0 && count < ONLINE_LINES) {
      int take = left;
      char try_line[200];
      snprintf(try_line, sizeof try_line, "%.*s", take, at);
      if (text_length(f, try_line) > room) {
        for (int k = left - 1; k > 0; k--) {
          if (at[k] != ' ')
            continue;
          snprintf(try_line, sizeof try_line, "%.*s", at[k - 1] == ',' ? k - 1 : k, at);
          if (text_length(f, try_line) <= room) {
            take = k;
            break;
          }
        }
      }
      snprintf(lines[count++], 200, "%s", try_line);
      at += take;
      left -= take;
      while (left > 0 && *at == ' ') {
        at++;
        left--;
      }
    }
    sentence = rest;
  }
  return count;
}

// ranked: the ranked run's line (announced on the state channel), else a race's.
static void draw_online_line(const char *text, int ranked = 1)
{
  FONT *f = data_font(ITEM_FONT_SMALL);
  char lines[ONLINE_LINES][200];
  int count = wrap_online_line(f, text, BAND_RIGHT - BAND_LEFT, ranked, lines);
  int h = text_height(f);
  int y = (BAND_TOP + BAND_BOTTOM) / 2 - count * h / 2;
  int widest = 0;
  for (int i = 0; i < count; i++) {
    textout_centre_ex(back_buffer, f, lines[i], 321, y + i * h + 1, 0, -1);
    textout_centre_ex(back_buffer, f, lines[i], 320, y + i * h, 15, -1);
    widest = MAX(widest, text_length(f, lines[i]));
  }
  static char shown[200];
  if (ranked && strcmp(shown, text) != 0) {
    snprintf(shown, sizeof shown, "%s", text);
    state_line("after-game online x=%d y=%d w=%d h=%d lines=%d text=%s", 320 - widest / 2, y,
               widest, count * h, count, text);
  }
}

static void draw_backdrop(void)
{
  if (last_picture)
    blit(last_picture, back_buffer, 0, 0, 0, 0, 640, 480);
  draw_after_game_backdrop();
  // A ranked run: how its way to the world tables goes, in the band under the menu.
  char line[200];
  int online_line = online_run_text(line, sizeof line);
  if (online_line)
    draw_online_line(line);
  // A race: whether the ghost was beaten, and by how much; in the band too unless the
  // ranked run's line holds it, then right under the box.
  if (current_ghost.active) {
    ghost_race_text(&current_ghost, result_score, result_floor, line, sizeof line);
    if (!online_line) {
      draw_online_line(line, 0);
    } else {
      FONT *f = data_font(ITEM_FONT_SMALL);
      textout_centre_ex(back_buffer, f, line, 321, 313, 0, -1);
      textout_centre_ex(back_buffer, f, line, 320, 312, 15, -1);
    }
  }
}

// Watches the game that just ended, if "replays/last_game.kvl" still is that game.
void watch_last_game(void)
{
  game_log("  view replay selected");
  REPLAY *r = load_replay(LAST_GAME_PATH);
  if (!r || last_game_checksum == 0 || replay_checksum(r) != last_game_checksum) {
    destroy_replay(r);
    message_box("Cannot show the replay.", "The last game was not saved.", 0);
    return;
  }
  fade_palette_out(8);
  // The finished game lets go of its character before the replay loads it again, and
  // gets its own state back afterwards: the after-game menu still belongs to it.
  end_game();
  GAME was = live_game;
  int was_hint = fun_hint;
  destroy_replay(current_replay);
  current_replay = r;
  watch_replay(nullptr);
  // The finished game comes back whole, but for its random sources, which run on from the
  // replay as they always have, and its log, which is the replay now kept.
  uint32_t crt_state = live_game.crt_state;
  double random_state = live_game.random_state;
  live_game = was;
  live_game.crt_state = crt_state;
  live_game.random_state = random_state;
  live_game.log = current_replay;
  live_game.replay = current_replay;
  fun_hint = was_hint;
  fade_palette_out(8);
  set_palette_range(saved_game_palette, 0, 255, FALSE);
}


void open_after_game_menu(void)
{
  game_log(" replay_menu launched");
  restore_cycled_colours();
  result_score = current_replay ? current_replay->score : current_score(&live_game);
  result_floor = current_replay ? current_replay->floor : live_game.player.floor;
  result_combo = current_replay ? current_replay->combo : live_game.player.best_combo;
  last_picture = create_bitmap(640, 480);
  if (last_picture)
    blit(back_buffer, last_picture, 0, 0, 0, 0, 640, 480);
  main_menu_state.cursor_index = 0;
}

int run_after_game_menu(void)
{
  for (;;) {
    // Jump held as the game ended, or as a watched replay was left, would play again.
    main_menu_state.wait_for_release = -1;
    int code = handle_menu(after_game_menu, &main_menu_state, &player_controls,
                           back_buffer, draw_backdrop, 180, 160);
    if (code == MC_START) {  // "Play Again"
      game_log("  play again selected");
      return AFTER_PLAY_AGAIN;
    }
    if (code == MC_BACK)  // "Main Menu"
      return AFTER_MAIN_MENU;
    if (code == MC_WATCH_REPLAY)
      return AFTER_WATCH;
    if (code == MC_SAVE_REPLAY)
      save_replay_dialog(result_score, result_floor, result_combo);
  }
}

void close_after_game_menu(void)
{
  if (last_picture)
    destroy_bitmap(last_picture);
  last_picture = nullptr;
}
