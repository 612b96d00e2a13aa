// The shell, on top of every other floor: program entry, start-up and shutdown, the main
// menu loop that decides which screen comes next, and applying the options.
#pragma once

// ---- Start-up and shutdown (startup.cpp) ----
// Start-up step: loads "data/data.dat" with the password after the whole-file check and
// keeps it in main_data when it has every item the game draws from. 1, or 0 when refused.
int load_main_data(void);
int init_game(int argc, char **argv);
void uninit_game(void);
// The same shutdown for a program that cannot go on: once the screen is gone and before
// Allegro closes, why is logged and shown in a message box.
void uninit_game_saying(const char *why);

// Builds the name of the fun-mode marker file into out (at least 32 bytes).
void fun_marker_name(char *out);
// Sets fun_level and fun_mode from the marker file and "replays/funmode.kvl".
void detect_fun_mode(void);

// ---- The program (shell.cpp) ----
// The whole program: entry steps, start-up, main menu loop, credits and shutdown.
// Returns the process exit code.
int vantrel_main(int argc, char **argv);
// Allegro's close-button callback (runs on Allegro's window thread: only raises the flag).
void on_close_button(void);
// When the X server has gone away: the replay of a game whose player has fallen out (as the
// last game) and, after a complete start-up, the configuration. Touches nothing of X.
void save_what_can_be_saved(void);

// ---- Options and the option menus (apply_options.cpp) ----
// Sets the graphics mode (start-up and the Fullscreen option): full screen at the desktop's
// size, or the window at its scale; falls back from one to the other, logging each try.
// -1 when a mode is set (windowed_now tells which), 0 when none could be.
int set_screen_mode(int fullscreen);
// Set when neither screen mode could be set after the Fullscreen option changed: the shell
// then leaves at its next wait for a tick.
extern int screen_mode_lost;
// Loads the option menus' value records from game_options (start-up).
void options_to_menu(void);
// Copies the option menus' values into game_options and applies what changed: screen mode,
// volumes and menu music, character, start floor, eye candy. Called after every frame of
// the screen behind the main menu.
void menu_to_options(void);
