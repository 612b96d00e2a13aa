// The after-game save dialog: the player's name and a file name, and the copy of the last
// game into the replays folder under that name. The file name typed is cleaned so that
// the copy can only ever land in the replays folder.
#include "screens/screens.h"

#include "base/base.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"
#include "ui/ui.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <string>

// Copies at most max bytes of text and a terminator, never ending inside a UTF-8 sequence.
static void copy_text(char *dest, const char *text, size_t max)
{
  // text must end in a zero or have max + 1 readable bytes, as text[max] is looked at when the
  // limit is reached; dest needs max + 1 bytes.
  size_t n = strnlen(text, max);
  if (n == max) {
    // A continuation byte at the cut means that its character began earlier, so n goes back to the
    // lead byte and the whole character is dropped. With max 30 and a two-byte character at 29 and
    // 30, n ends at 29.
    while (n > 0 && ((unsigned char)text[n] & 0xc0) == 0x80)
      n--;
  }
  memcpy(dest, text, n);
  dest[n] = 0;
}

void remember_player_name(const char *name)
{
  copy_text(last_player_name, name, sizeof last_player_name - 1);
}

static int in_file_alphabet(char c)
{
  // Plain ASCII ranges do not depend on the locale, and they leave out every byte of a multi-byte
  // UTF-8 character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void propose_replay_file_name(const char *name, int score, int floor, int combo, char *out,
                              int size)
{
  if (size <= 0)
    return;
  // "Ann B." with 1200, 45 and 3 gives "Ann B._1200_45_3", which the loop turns into
  // "Ann_B__1200_45_3". A name too long for out pushes the numbers off the end.
  snprintf(out, (size_t)size, "%s_%d_%d_%d", name, score, floor, combo);
  for (char *c = out; *c; c++) {
    if (!in_file_alphabet(*c))
      *c = '_';
  }
}

int replay_save_path(const char *typed, char *path, int size)
{
  std::string s = typed;
  size_t start = s.find_first_not_of("./\\");
  if (start == std::string::npos)
    return 0;
  s.erase(0, start);
  // Whatever extension was typed becomes ".kvl".
  size_t sep = s.find_last_of("/\\");
  // Only a dot after the last separator starts an extension: "../a.b/run.old.txt" is cut to
  // "a.b/run.old" and ends as "replays/abrunold.kvl", while "a.b/run" loses nothing here and gives
  // "abrun".
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    s.erase(dot);
  // "_" stays as well: the proposed names are made with it.
  std::string stem;
  for (char c : s) {
    if (in_file_alphabet(c) || c == '_')
      stem += c;
  }
  // Tested on the cleaned stem, so that "Last_Game.txt" or "./last_game" is refused as well.
  if (stem.empty() || strcasecmp(stem.c_str(), "last_game") == 0)
    return 0;
  int n = snprintf(path, (size_t)size, "replays/%s.kvl", stem.c_str());
  // A path that did not fit has lost its end, perhaps the extension too, so it counts as refused.
  return n > 0 && n < size ? -1 : 0;
}

int commit_replay_save(const char *name, const char *file_name, int overwrite, char *path,
                       int path_size)
{
  if (!name[0])
    return SAVE_NO_NAME;
  if (!file_name[0])
    return SAVE_NO_FILE_NAME;
  // From here on r belongs to this function, and each failing return has to destroy it.
  REPLAY *r = load_replay(LAST_GAME_PATH);
  if (!r)
    return SAVE_NOT_FOUND;
  if (replay_checksum(r) != last_game_checksum) {
    destroy_replay(r);
    return SAVE_MISMATCH;
  }
  // path is first written here; the results returned above leave the caller's buffer untouched.
  if (!replay_save_path(file_name, path, path_size)) {
    destroy_replay(r);
    return SAVE_BAD_FILE_NAME;
  }
  if (exists(path) && !overwrite) {
    destroy_replay(r);
    return SAVE_EXISTS;
  }
  // Clears the whole field first, so that nothing of the old name stays behind a shorter new one.
  // The limit of 30 below is in bytes.
  memset(r->name, 0, sizeof r->name);
  copy_text(r->name, name, 30);
  if (save_replay(path, r, r->count, -1) != 0) {
    destroy_replay(r);
    return SAVE_WRITE_FAILED;
  }
  // The old replay is given up only once the copy is written, so a failure leaves current_replay
  // usable. It then owns r, which must not be destroyed here.
  destroy_replay(current_replay);
  current_replay = r;
  return SAVE_DONE;
}

// ---- On the screen ----

const char *save_dialog_hint(int field, int pad)
{
  if (field == SAVE_FIELD_NAME)
    return pad ? "A: letter    Down: file name    B: cancel"
               : "Enter: on to the file name    Esc: cancel";
  return pad ? "A: letter    Start: save    Up: name    B: cancel"
             : "Enter: save    Tab: back to the name    Esc: cancel";
}

void saved_replay_line(FONT *f, const char *path, char *out, int size)
{
  std::string full = user_folder;
  while (!full.empty() && full.back() == '/')
    full.pop_back();
  full += "/";
  full += path;
  // The folder as the player knows it: under the home folder, from "~".
  const char *home = getenv("HOME");
  size_t n = home ? strlen(home) : 0;
  // The slash test keeps a home of "/home/ann" from matching "/home/anna/x"; n > 1 leaves out a
  // home that is just "/".
  if (n > 1 && full.compare(0, n, home) == 0 && full[n] == '/')
    full = "~" + full.substr(n);
  fit_path_text(f, full.c_str(), MESSAGE_BOX_TEXT_WIDTH, out, size);
}

static void draw_save_dialog(const char *name, const char *file_name, int field)
{
  FONT *title = data_font(ITEM_FONT_TITLE);
  FONT *text = data_font(ITEM_FONT_SMALL);
  acquire_screen();
  stretch_sprite(screen, data_bitmap(ITEM_DIALOG), SAVE_BOX_X, SAVE_BOX_Y, SAVE_BOX_W,
                 SAVE_BOX_H);
  // The title's shadow, one pixel right and down, has to be drawn before the title itself.
  textout_ex(screen, title, "SAVE REPLAY", 141, 151, 1, -1);
  textout_ex(screen, title, "SAVE REPLAY", 140, 150, -1, -1);
  textout_ex(screen, text, "Your name:", 140, 205, 15, -1);
  // The two field boxes and texts share their positions with the text_entry calls in
  // run_save_dialog; move them together.
  rectfill(screen, 139, 219, 480, 238, 3);
  textout_ex(screen, text, name, 140, 220, 10, -1);
  textout_ex(screen, text, "Filename:", 140, 245, 15, -1);
  rectfill(screen, 139, 259, 480, 278, 3);
  textout_ex(screen, text, file_name, 140, 260, 10, -1);
  // The keys of the field being edited, in the footer band.
  draw_dialog_hint(screen, text, save_dialog_hint(field, gamepad_present()), SAVE_BOX_X,
                   SAVE_BOX_Y, SAVE_BOX_W, SAVE_BOX_H);
  release_screen();
}

// The dialog proper; save_replay_dialog announces it around this.
static void run_save_dialog(int score, int floor, int combo);

void save_replay_dialog(int score, int floor, int combo)
{
  state_line("screen enter=save");
  // run_save_dialog returns from several places; wrapping it here makes each of them reach the
  // leave line.
  run_save_dialog(score, floor, combo);
  state_line("screen leave=save");
}

static void run_save_dialog(int score, int floor, int combo)
{
  game_log("  save replay selected");
  char name[SAVE_TEXT_BYTES];
  char file_name[SAVE_TEXT_BYTES];
  snprintf(name, sizeof name, "%s", last_player_name);
  file_name[0] = 0;
  if (fun_hint) {
    snprintf(name, sizeof name, "threeletters");
    snprintf(file_name, sizeof file_name, "whatdoyouwant");
  }
  FONT *text = data_font(ITEM_FONT_SMALL);
  int field = SAVE_FIELD_NAME;
  for (;;) {
    draw_save_dialog(name, file_name, field);
    if (field == SAVE_FIELD_NAME) {
      // Any answer but -1 moves on, even with an empty name: commit_replay_save reports that later
      // and the loop comes back to this field.
      if (text_entry(screen, name, 340, text, 140, 220, 15, sizeof name) == -1)
        return;
      field = SAVE_FIELD_FILE_NAME;
      continue;
    }
    // Fills only an empty field, so a file name already there survives a trip back to the name,
    // even if the name is then changed.
    if (!file_name[0] && name[0])
      propose_replay_file_name(name, score, floor, combo, file_name, sizeof file_name);
    int answer = text_entry(screen, file_name, 340, text, 140, 260, 15, sizeof file_name);
    if (answer == -1)
      return;
    if (answer == -2) {
      field = SAVE_FIELD_NAME;
      continue;
    }

    // The 16 extra bytes hold "replays/" and ".kvl", 12 in all, around a stem of at most 511 bytes
    // and the terminator.
    char path[SAVE_TEXT_BYTES + 16];
    int done = commit_replay_save(name, file_name, 0, path, sizeof path);
    if (done == SAVE_EXISTS) {
      // Answering no leaves field as it is, so the player returns to the file name to change it.
      if (!message_box("The file exists.", "Do you want to overwrite it?", -1))
        continue;
      // The second call loads and checks everything again, so it can fail in its own way; the
      // switch therefore handles its result too.
      done = commit_replay_save(name, file_name, -1, path, sizeof path);
    }
    switch (done) {
    case SAVE_DONE: {
      char where[MESSAGE_LINE_BYTES];
      saved_replay_line(text, path, where, sizeof where);
      message_box("Replay saved.", where, 0);
      // The name filled in for fun_hint must not replace the player's remembered one.
      if (!fun_hint)
        remember_player_name(name);
      return;
    }
    case SAVE_NO_NAME:
      field = SAVE_FIELD_NAME;
      break;
    // Nothing is said here: the next pass proposes a file name again.
    case SAVE_NO_FILE_NAME:
      break;
    case SAVE_NOT_FOUND:
      message_box("Failed to save replay.", "Temporary file not found.", 0);
      field = SAVE_FIELD_NAME;
      break;
    case SAVE_MISMATCH:
      message_box("Failed to save replay.", "Temporary file mismatch.", 0);
      field = SAVE_FIELD_NAME;
      break;
    case SAVE_BAD_FILE_NAME:
      message_box("Failed to save replay.", "Please choose another file name.", 0);
      break;
    // SAVE_WRITE_FAILED ends here, and path is already filled in by then.
    default:
      message_box("Failed to save replay.", path, 0);
      break;
    }
  }
}
