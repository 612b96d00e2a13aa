// A small stand-in for the main data file and the play-screen state, so drawing can be
// checked pixel by pixel in memory bitmaps without a display or the real data file.
#pragma once
#include <allegro.h>

#include "game/game.h"
#include "screens/screens.h"

// The game the fake play screen shows: the play loop's own.
inline GAME &game = live_game;

// Every bitmap item n is a solid block of colour item_colour(n); fonts are Allegro's own.
int item_colour(int item);
// Colour of character frame f in the fake character.
int frame_colour(int f);

// Installs the fake main_data, back_buffer, background_strip and character frames, and
// puts the game into a quiet state: no floors, no particles, banner hidden, live game,
// player standing at (200, 431), scroll 0, eye candy "Lots", start floor 0.
void install_fake_play_screen(void);
void remove_fake_play_screen(void);
