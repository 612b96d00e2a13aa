// The after-game save dialog: the player's name and a file name, and the copy of the last
// game into the replays folder under that name. The file name typed is cleaned so that
// the copy can only ever land in the replays folder.
#include "replay/replay.h"

#include "app/app.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "ui/ui.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <string>

static int in_file_alphabet(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void propose_replay_file_name(const char *name, int score, int floor, int combo, char *out,
                              int size)
{
  if (size <= 0)
    return;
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
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep))
    s.erase(dot);
  // "_" stays as well: the proposed names are made with it.
  std::string stem;
  for (char c : s) {
    if (in_file_alphabet(c) || c == '_')
      stem += c;
  }
  if (stem.empty() || strcasecmp(stem.c_str(), "last_game") == 0)
    return 0;
  int n = snprintf(path, (size_t)size, "replays/%s.kvl", stem.c_str());
  return n > 0 && n < size ? -1 : 0;
}

int commit_replay_save(const char *name, const char *file_name, int overwrite, char *path,
                       int path_size)
{
  if (!name[0])
    return SAVE_NO_NAME;
  if (!file_name[0])
    return SAVE_NO_FILE_NAME;
  REPLAY *r = load_replay(LAST_GAME_PATH);
  if (!r)
    return SAVE_NOT_FOUND;
  if (replay_checksum(r) != last_game_checksum) {
    destroy_replay(r);
    return SAVE_MISMATCH;
  }
  if (!replay_save_path(file_name, path, path_size)) {
    destroy_replay(r);
    return SAVE_BAD_FILE_NAME;
  }
  if (exists(path) && !overwrite) {
    destroy_replay(r);
    return SAVE_EXISTS;
  }
  memset(r->name, 0, sizeof r->name);
  strncpy(r->name, name, 30);
  if (save_replay(path, r, r->count, -1) != 0) {
    destroy_replay(r);
    return SAVE_WRITE_FAILED;
  }
  destroy_replay(current_replay);
  current_replay = r;
  return SAVE_DONE;
}
