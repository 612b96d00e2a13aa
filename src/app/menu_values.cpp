// The options menu's value records that start-up prepares and the character scan fills.
#include "ui/ui.h"

MENU_CHOICE eye_candy_choice;
MENU_CHARACTER character_choice;
