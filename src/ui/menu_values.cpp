// The options menu's value records, which options_to_menu fills at start-up and
// menu_to_options reads back, and the menu state shared by every menu.
#include "ui/ui.h"

MENU_CHOICE eye_candy_choice;
MENU_SLIDER sound_slider = { 150, 0, 250, 25 };
MENU_SLIDER music_slider = { 150, 0, 250, 25 };
MENU_RANGE start_floor_range = { 0, 0 };
MENU main_menu_state;
