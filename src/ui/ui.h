// Menus and input: controls and their polling, the menu system, dialogs and text entry.
#pragma once
#include <allegro.h>

// ---- Menu value records shared with the shell and the character loader ----
struct MENU_CHOICE {
  int index;
  int count;
  const char *names[3];
};

struct MENU_CHARACTER {
  int index;
  int max;          // number of characters - 1
  BITMAP *picture;  // the chosen character's picture
  PALETTE palette;  // the chosen character's colours
};

extern MENU_CHOICE eye_candy_choice;
extern MENU_CHARACTER character_choice;
