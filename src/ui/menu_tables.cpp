// The game's menus as static tables: the main menu and its submenus, and the after-game
// menu. Value items point straight at the records and fields they edit.
#include "ui/ui.h"
#include "base/base.h"
#include "content/content.h"

MENU_ACTION online_play_action = { nullptr, 0 };

MENU_ITEM options_menu[] = {
  { "Game Options", MC_SUBMENU, 0, 0, 0, game_options_menu },
  { "GFX OPTIONS", MC_SUBMENU, 0, 0, 0, gfx_menu },
  { "Sound Options", MC_SUBMENU, 0, 0, 0, sound_menu },
  { "Controls", MC_SUBMENU, 0, 0, 0, controls_menu },
  { "Back", MC_BACK, 0, 0, MI_LAST, nullptr },
};

MENU_ITEM main_menu[MAIN_MENU_ROOM] = {
  { "Start Game", MC_START, 0, 0, 0, nullptr },
  { "Load Replay", MC_LOAD_REPLAY, 0, 0, 0, nullptr },
  { "Instructions", MC_INSTRUCTIONS, 0, 0, 0, nullptr },
  { "Options", MC_SUBMENU, 0, 0, 0, options_menu },
  { "Exit", MC_EXIT, 0, 0, MI_LAST, nullptr },
};

MENU_ITEM game_options_menu[] = {
  { "Character", 0, MC_CHARACTER_DOWN, MC_CHARACTER_UP, MI_CHARACTER, &character_choice },
  { "Start floor", 0, MC_FLOOR_DOWN, MC_FLOOR_UP, MI_PICTURES, &start_floor_range },
  // Without a score server set, turning it on asks for the server's address first.
  { "Online Play", MC_ACTION, 0, 0, MI_ACTION, &online_play_action },
  { "Back", MC_BACK, 0, 0, MI_LAST, nullptr },
};

// LEFT moves the eye candy towards "None", RIGHT towards "Lots".
MENU_ITEM gfx_menu[] = {
  { "Eye Candy", 0, MC_CHOICE_UP, MC_CHOICE_DOWN, MI_CHOICE, &eye_candy_choice },
  // Left and Right switch it too, as they change every other value here.
  { "Fullscreen", MC_TOGGLE, MC_TOGGLE, MC_TOGGLE, MI_TOGGLE, &game_options.fullscreen },
  { "Back", MC_BACK, 0, 0, MI_LAST, nullptr },
};

MENU_ITEM sound_menu[] = {
  { "Sound", 0, MC_SLIDER_DOWN, MC_SLIDER_UP, MI_SLIDER, &sound_slider },
  { "Music", 0, MC_SLIDER_DOWN, MC_SLIDER_UP, MI_SLIDER, &music_slider },
  { "Back", MC_BACK, 0, 0, MI_LAST, nullptr },
};

MENU_ITEM controls_menu[] = {
  { "LEFT", MC_REDEFINE_KEY, 0, 0, MI_KEY, &player_controls.key_left },
  { "RIGHT", MC_REDEFINE_KEY, 0, 0, MI_KEY, &player_controls.key_right },
  { "JUMP", MC_REDEFINE_KEY, 0, 0, MI_KEY, &player_controls.key_jump },
  { "PAUSE", MC_REDEFINE_KEY, 0, 0, MI_KEY, &player_controls.key_pause },
  { "ReJump", MC_TOGGLE, 0, 0, MI_TOGGLE, &game_options.rejump },
  { "Back", MC_BACK, 0, 0, MI_LAST, nullptr },
};

MENU_ITEM after_game_menu[] = {
  { "Play Again", MC_START, 0, 0, 0, nullptr },
  { "Watch Replay", MC_WATCH_REPLAY, 0, 0, 0, nullptr },
  { "Save Replay", MC_SAVE_REPLAY, 0, 0, 0, nullptr },
  { "Main Menu", MC_BACK, 0, 0, MI_LAST, nullptr },
};
