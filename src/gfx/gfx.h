// Presentation: drawing the play screen into the back buffer, presenting frames with the
// view modes and palette effects, the after-game backdrop, and screenshots.
#pragma once
#include <allegro.h>

// ---- Play screen (play_screen.cpp, background.cpp) ----
// Set to 0 by draw_play_screen and to 1 when it draws something coloured from the cycling
// range 224-239; the play loop then rotates that range once.
extern int colour_cycle_flag;

// Fills background_strip with one seamless 64-row period of the brick wall, built in the
// top 128 rows of back_buffer from data item 1. Draws exactly 81,920 game_random numbers.
// Called at every game set-up, after the floors and before the character is loaded.
void build_background_strip(void);
// Draws the whole play screen of the running game into target (always back_buffer).
// Adds 1 to frames_this_second and wraps the player's anim_counter; reads everything else.
void draw_play_screen(BITMAP *target);
// Draws the current combo rating picture as eye_candy asks; called by draw_play_screen.
void draw_reward_message(BITMAP *target);

// ---- Frame presentation and screen effects (present.cpp) ----
enum {
  VIEW_PLAIN = 0, VIEW_MIRROR = 1, VIEW_UPSIDE_DOWN = 2, VIEW_WAVE = 3, VIEW_ROLL = 4,
  VIEW_ZOOM_2 = 5, VIEW_ZOOM_4 = 6
};
// How present_frame copies; changed only in fun mode with F2-F8, kept for the whole run.
extern int view_mode;
// The loaded character's palette, copied at every game set-up; restore_cycled_colours
// reads back its entries 224-239.
extern PALETTE saved_game_palette;

// The one place where a finished picture reaches the screen. Never waits for the retrace.
void present_frame(BITMAP *source);
// The copy of present_frame for one view mode, onto any 640x480 destination. Player x, y
// and floor place the zooms, wave and roll; t is ticks_this_second. Mode 4 (roll)
// blackens the top and bottom rows of the source.
void copy_by_view_mode(BITMAP *source, BITMAP *dest, int mode, double x, double y, int floor,
                       int t);
// Rotates hardware palette entries first..last by one step (only with eye candy "Lots").
void cycle_palette_range(int first, int last);
// Puts hardware palette entries 224-239 back to saved_game_palette.
void restore_cycled_colours(void);
// Darkens a picture with a black mesh: every even column and every even row in colour 0.
void darken_with_mesh(BITMAP *bmp);
// Background of the after-game menu: the last play screen in back_buffer under the mesh,
// with the dialog picture stretched to 380x170 at (120, 140).
void draw_after_game_backdrop(void);

// ---- Screenshots (screenshot.cpp) ----
// Next number to try for "vantrel%03d.pcx"; 0 at program start, never reset.
extern int screenshot_counter;
// Saves source with the current hardware palette under the first free number (000-998) in
// the working directory, then waits until F1 is released. Silent when the numbers are used
// up or the file cannot be written.
void take_screenshot(BITMAP *source);

// ---- Instructions and credits (screens.cpp) ----
// The instructions picture over the title background, until jump, Esc or Enter (once every
// control held when it opened has been let go).
void show_instructions(void);
// Three seconds of thanks while the menu music fades out; Esc cuts them short.
void show_credits(void);
