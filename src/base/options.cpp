// The options record, its defaults and its ranges. The configuration file stores it
// (game/config.cpp); the shell exchanges it with the option menus.
#include "base/base.h"

#include <cstring>

GAME_OPTIONS game_options;
int windowed_now = 0;

void reset_options(GAME_OPTIONS *o)
{
  o->music_volume = 150;
  o->sound_volume = 150;
  o->eye_candy = EYE_CANDY_LOTS;
  o->rejump = 1;
  o->fullscreen = 0;
  o->start_floor = 0;
  o->start_floor_limit = 0;
  o->reserved = 0;
  memset(o->character_name, 0, sizeof o->character_name);
  strcpy(o->character_name, "dorvik");
  o->replay_sort = 1;
}

static int clamp_int(int v, int lo, int hi)
{
  return v < lo ? lo : v > hi ? hi : v;
}

void clamp_options(GAME_OPTIONS *o)
{
  // The checksum only shows an edit made without recomputing it; values that pass it can
  // still index past the menus' names and the data file's floor pictures.
  o->music_volume = clamp_int(o->music_volume, 0, 250);
  o->sound_volume = clamp_int(o->sound_volume, 0, 250);
  o->eye_candy = clamp_int(o->eye_candy, EYE_CANDY_LOTS, EYE_CANDY_NONE);
  o->start_floor_limit = clamp_int(o->start_floor_limit, 0, 9);
  o->start_floor = clamp_int(o->start_floor, 0, o->start_floor_limit);
  o->replay_sort = clamp_int(o->replay_sort, 1, 4);
  o->character_name[sizeof o->character_name - 1] = 0;
}
