// The one loaded character: reading a character folder's definition file, its frames,
// sounds and music, and releasing them after the game.
#include "content/content.h"

#include <string.h>

#include "app/app.h"

static CHARACTER empty_character(void) {
  CHARACTER c = CHARACTER();
  strcpy(c.name, "none");
  return c;
}

CHARACTER current_character = empty_character();
