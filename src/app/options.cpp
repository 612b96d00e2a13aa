// The options record and its defaults. The configuration file that stores it is read and
// written by the shell at start-up and shutdown.
#include "app/app.h"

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
