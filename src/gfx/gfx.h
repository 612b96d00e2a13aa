// Presentation: drawing the play screen into the back buffer, presenting frames with the
// view modes and palette effects, the after-game backdrop, and screenshots.
#pragma once
#include <allegro.h>
#include <cstdint>

struct GAME;

// ---- Play screen (play_screen.cpp, background.cpp) ----
// Set to 0 by draw_play_screen and to 1 when it draws something coloured from the cycling
// range 224-239; the play loop then rotates that range once.
extern int colour_cycle_flag;

// Fills background_strip with one seamless 64-row period of the brick wall, built in the
// top 128 rows of back_buffer from data item 1. Draws exactly 81,920 game_random numbers.
// Called at every game set-up, after the floors and before the character is loaded; the
// numbers come from g's game_random.
void build_background_strip(GAME *g);
// Draws the whole play screen of game g into target (back_buffer, or a test's picture).
// Adds 1 to frames_this_second and wraps the player's anim_counter; reads everything else.
void draw_play_screen(BITMAP *target, GAME *g);
struct GHOST;
struct PLAY_CANVAS;
// The ghost in view's picture (ghost_draw.cpp): see-through, its name over it, an arrow at
// the edge while it is above or below the view, fading where it fell. Called by
// draw_play_screen behind the player of a live game.
void draw_ghost(BITMAP *target, const GHOST *ghost, const GAME *view);
// One shown frame of the play screen, as the play loop presents it: draw_play_screen, one
// step of the cycling colours when the picture shows any (on the screen's palette, or on
// pal when it is given), and the shake, which moves the picture up and leaves the rows
// below as they were. The video renderer makes its frames with the same drawing on a canvas
// of its own (draw_canvas_frame, below).
void draw_play_frame(BITMAP *target, RGB *pal, GAME *g);
// Draws g's combo rating picture as eye_candy asks; called by draw_play_screen.
void draw_reward_message(BITMAP *target, const GAME *g);
void draw_canvas_reward_message(const PLAY_CANVAS *c, BITMAP *target, const GAME *g);
// ---- A play screen drawn with what its owner holds (play_screen.cpp) ----
// The functions above draw the window's game with the game's shared buffers and flags
// (background_strip, back_buffer as the strip's workspace, colour_cycle_flag,
// replay_panel_shown, the options' start floor and eye candy, fun mode's keys). A canvas is
// the same drawing with all of that in one record its owner keeps, so that a second game
// can be drawn on another thread (the browser's video export) while the game draws its own:
// what a canvas drawing reads besides the canvas and its GAME is only read, never written
// (the main data file's pictures and fonts, the character's frames), and it calls no
// Allegro function that reads or writes Allegro's shared drawing state (the drawing mode
// and colour map, or the one set of stretching state every stretch_blit shares): solid
// fills and stretches are done here, straight into 8-bit memory bitmaps. Only what the
// window's game alone shows (the ghost's edge arrows, the viewer's panel, fun mode's
// numbers) still draws with Allegro's lines and triangles.
struct PLAY_CANVAS {
  BITMAP *strip;          // the wall's 64-row period (640x64, 8-bit)
  BITMAP *work;           // where the strip is built: 640x128 or larger, 8-bit
  BITMAP *ghost_figure;   // the ghost's scratch picture, made when first needed
  const GHOST *ghost;     // drawn behind a live game's player when set
  int start_floor;        // added to the floors' style (the options' start floor)
  int eye_candy;          // EYE_CANDY_*
  int replay_panel;       // -1 draws the replay viewer's panel while a replay plays
  int diagnostics;        // -1 draws fun mode's numbers (only the window's game)
  int ticks;              // ticks in the running second, for the ghost's pose
  int cycled;             // set by a drawing: 1 when it showed the cycling range 224-239
  long frames;            // pictures drawn
};
// A canvas with its own strip and workspace, the eye candy given, the start floor 0 (a
// replay shows its floors as they were) and no panel, diagnostics or ghost. -1, or 0 when
// out of memory (nothing is left to free).
int init_play_canvas(PLAY_CANVAS *c, int eye_candy);
void free_play_canvas(PLAY_CANVAS *c);
// build_background_strip, draw_play_screen and draw_play_frame on a canvas. The frame's
// cycling colours step on pal (required).
void build_canvas_strip(PLAY_CANVAS *c, GAME *g);
void draw_canvas_screen(PLAY_CANVAS *c, BITMAP *target, GAME *g);
void draw_canvas_frame(PLAY_CANVAS *c, BITMAP *target, RGB *pal, GAME *g);
// The cycling range's step on a palette in memory for that eye candy.
void cycle_canvas_palette(const PLAY_CANVAS *c, RGB *pal);
// stretch_sprite's picture, pixel for pixel, between 8-bit memory bitmaps without Allegro's
// shared stretching state (any other bitmaps go to stretch_sprite itself).
void stretch_sprite_own(BITMAP *dest, BITMAP *sprite, int x, int y, int w, int h);
// A solid rectangle (x0, y0)-(x1, y1) inclusive, clipped, whatever the drawing mode; an
// 8-bit memory bitmap is written directly (others through rectfill).
void fill_solid(BITMAP *b, int x0, int y0, int x1, int y1, int colour);
// The ghost on a canvas: draw_ghost with the canvas's scratch picture and tick count.
void draw_canvas_ghost(PLAY_CANVAS *c, BITMAP *target, const GHOST *ghost, const GAME *view);

// The game the window shows, set by the shell at start-up to the play loop's game: the
// view modes follow its player, and the title's decoration draws from its game_random.
extern GAME *shown_game;
// -1 (the default) draws the replay viewer's panel while a replay is watched; 0 leaves it
// out (the video renderer's clips show the game alone).
extern int replay_panel_shown;

// ---- Light table (light_table.cpp) ----
enum { LIGHT_OWN_FIRST = 192, LIGHT_CYCLE_LAST = 239 };
// Fills table (Allegro's COLOR_MAP, level by colour) with every colour of pal darkened
// towards black, level 255 keeping each colour, keeping hue; calls callback (may be null)
// once per level. Never maps to the characters' band 192-223, the cycling range 224-239 or
// 255. About 30 ms.
void build_light_table(COLOR_MAP *table, const RGB *pal, void (*callback)(int pos));
// Whether the light table may map a darkened colour to palette index `index`.
int light_table_may_use(int index);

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
// A frame whose changes were reported (below) copies, scales and sends only those parts.
void present_frame(BITMAP *source);

// ---- What a frame changed (present.cpp) ----
// A screen that draws each frame over the last one in back_buffer can say which parts it
// changed. Its loop allows it for a frame that follows one it drew and presented with
// nothing else drawn between (allow_frame_changes); the drawer that takes it up reports
// every rectangle it may have changed (frame_changed), and present_frame then compares,
// copies, scales and sends only inside them. Any other frame is compared whole.
struct FRAME_RECT {
  int left, top, right, bottom;  // edges inclusive
};
enum { FRAME_RECTS_MAX = 16 };
struct FRAME_CHANGES {
  int allowed;  // back_buffer holds the frame last presented, the menu over the title
  int active;   // the frame's drawer reports its changes: only the rectangles count
  int count;
  FRAME_RECT rects[FRAME_RECTS_MAX];
};
extern FRAME_CHANGES frame_changes;
// Every frame compared and sent whole, as with no reports (VANTREL_WHOLE_FRAMES=1): the
// picture each frame is the same either way.
extern int whole_frames_only;
// Starts a frame: allowed or not, with nothing reported yet.
void allow_frame_changes(int allowed);
// Takes up an allowed frame: non-zero when the drawer is to report its changes.
int report_frame_changes(void);
// A rectangle of back_buffer (edges inclusive, clipped to the picture) this frame changed.
// Past FRAME_RECTS_MAX the last rectangle grows to hold the new one.
void frame_changed(int left, int top, int right, int bottom);
// Set by a present_frame of reported changes: the window shows the frame, and the wait for
// the next tick need not compare it again. Cleared by the next show_game_screen.
extern int frame_shown;
// blit of the whole of source onto dest (of the same size), writing only the rows that
// differ where both are 8-bit memory bitmaps.
void copy_changed_rows(BITMAP *source, BITMAP *dest);
// The copy of present_frame for one view mode, onto any 640x480 destination. Player x, y
// and floor place the zooms, wave and roll; t is ticks_this_second. Mode 4 (roll)
// blackens the top and bottom rows of the source.
void copy_by_view_mode(BITMAP *source, BITMAP *dest, int mode, double x, double y, int floor,
                       int t);
// Allegro's fade_from, fade_in and fade_out, with the same steps at the same moments, but
// asleep between the steps instead of spinning on the retrace count.
void fade_between(const RGB *source, const RGB *dest, int speed);
void fade_palette_in(const RGB *p, int speed);
void fade_palette_out(int speed);
// Rotates hardware palette entries first..last by one step (only with eye candy "Lots").
void cycle_palette_range(int first, int last);
// The same rotation on a palette in memory (only with eye candy "Lots").
void cycle_palette_copy(RGB *pal, int first, int last);
// Puts hardware palette entries 224-239 back to saved_game_palette.
void restore_cycled_colours(void);
// Darkens a picture with a black mesh: every even column and every even row in colour 0.
void darken_with_mesh(BITMAP *bmp);
// Background of the after-game menu: the last play screen in back_buffer under the mesh,
// with the dialog picture stretched to 380x170 at (120, 140).
void draw_after_game_backdrop(void);

// ---- The game window (window.cpp) ----
// Every screen draws at 640x480: while a graphics mode is set, `screen` is a 640x480 memory
// picture (SCREEN_W and SCREEN_H say 640 and 480) and show_game_screen puts what changed on
// the real window at a whole-number scale, nearest-neighbour, centred on black; or, where no
// whole scale of 2 or more fits, at the largest 4:3 size that does, sharp-bilinear.
// SCALE_FIT is what read_scale_setting gives for "fit".
enum { SCALE_AUTOMATIC = 0, SCALE_MAX = 4, SCALE_FIT = -1 };
// The scale of the graphics mode now set (1 without one; the whole part when fitted).
extern int window_scale;
// The size of the picture on the display now (640x480 without a graphics mode).
extern int picture_w, picture_h;
// The player's window scale: SCALE_AUTOMATIC, SCALE_FIT or 1-4; read from the settings file.
extern int scale_setting;
// The size of the picture for a setting in a room (the desktop, or the full screen): a fixed
// 1-4 as set; SCALE_FIT the largest 4:3 size that fits (at least 640x480); automatic the
// largest whole scale up to 4 when that is 2 or more, else as SCALE_FIT.
void choose_picture_size(int setting, int room_w, int room_h, int *w, int *h);
// One axis of a sharp-bilinear scaling of n game pixels to m screen pixels: the picture is
// first thought scaled up to the next whole multiple with nearest pixels, then down smoothly.
// For screen pixel i: the two game pixels first[i], second[i] and the weight (0-256) of the
// second. Game pixels meet within one screen pixel, never smeared over more.
void sharp_bilinear_axis(int n, int m, int *first, int *second, int *weight);
// The window scale for a setting: a fixed 1-4 as set, automatic the largest up to 4 whose
// window fits the room (the desktop), at least 1.
int choose_scale(int setting, int room_w, int room_h);
// Full screen shows the picture at the largest whole number that fits, at least 1.
int full_screen_scale(int w, int h);
// Sets the graphics mode: a window at the chosen scale (or at 1 when the server refuses the
// larger one), or full screen at the desktop's own size. -1 on success; 0 when refused,
// with no graphics mode left set.
int open_game_screen(int fullscreen, int desktop_w, int desktop_h);
// Leaves the graphics mode for text mode (before a message box or at shutdown).
void close_game_screen(void);
int game_screen_is_open(void);
// Asked while Allegro's own dialogs (alert, file selector) run: non-zero when the window's
// close button should close them as Esc would. Set by the shell.
extern int (*close_button_escapes)(void);
// Puts the rows of the 640x480 picture that changed since the last call on the display.
// Cheap when nothing changed; does nothing without a graphics mode.
void show_game_screen(void);
// The same, looking for changes only inside the given rectangles of the picture: the rest
// of it is known to be what the window shows already.
void show_game_screen_within(const FRAME_RECT *areas, int count);
// Pixels of the picture sent to the window since start (at the picture's 640x480 size).
extern long window_pixels_sent;
// Non-zero when what the window holds now (at its scale, in its colours) is picture drawn
// whole through the window's own scaling: the check of the tests' frame comparison.
int window_shows(BITMAP *picture);
// Draws the part of the 8-bit src from (left, top) to (right, bottom) inclusive on dest with
// each pixel a scale-by-scale block, src's (0, 0) at (x0, y0). An 8-bit dest gets the colour
// indices; a 32-bit dest gets colours[index] (a colour for each of the 256 indices).
void scale_picture(BITMAP *src, BITMAP *dest, int scale, int x0, int y0, int left, int top,
                   int right, int bottom, const uint32_t *colours);

// ---- Screenshots (screenshot.cpp) ----
// Next number to try for "vantrel%03d.pcx"; 0 at program start, never reset.
extern int screenshot_counter;
// Saves source with the current hardware palette under the first free number (000-998) in
// the working directory, then waits until F1 is released. Silent when the numbers are used
// up or the file cannot be written.
void take_screenshot(BITMAP *source);

// ---- Title screen, highscore display and scroller (title.cpp) ----
struct HISCORE_ENTRY;
struct HISCORE_TABLE;

enum { SCROLLER_MAX_LINES = 512, SCROLLER_TEXT_SIZE = 8192 };
enum { SCROLLER_VERTICAL = 0, SCROLLER_HORIZONTAL = -1 };

// A small text ticker. It keeps its own copy of the text (cut to SCROLLER_TEXT_SIZE - 1
// bytes at a character boundary), so the caller's text is never written to. `lines` point
// into that copy: initialise a SCROLLER in place with init_scroller and never copy one.
struct SCROLLER {
  int mode;         // 0: lines scroll vertically, centred; non-zero: one line runs across
  char text[SCROLLER_TEXT_SIZE];
  FONT *font;
  int line_height;  // text_height of the font
  int width;        // the area, in pixels
  int height;
  int position;     // x offset (horizontal) or y offset (vertical) of the text in the area
  int line_count;   // vertical: number of lines
  int text_length;  // horizontal: pixel length of the whole text
  char *lines[SCROLLER_MAX_LINES];  // vertical: start of each line
};

// The greeting along the bottom of the title screen; set up at start-up.
extern SCROLLER greeting_scroller;
extern const char greeting_text[];
// Frames drawn by draw_title_screen since start; never reset.
extern int title_frame;
// Which of the three mascot pictures shows (0-2).
extern int mascot_state;
// Angle of the fun-mode zoom, kept within one turn (0-255).
extern int title_zoom_angle;

// One frame of the title screen into back_buffer: background (zoomed in fun mode), logo,
// mascot, the scrolling highscore window, the darkened bottom edge with the greeting and
// the version line. F1 saves the previous frame as a screenshot.
void draw_title_screen(void);
// Drops the still parts of the title that draw_title_screen keeps from the data file's
// pictures; call it after those pictures change (the game never changes them).
void forget_still_title(void);
// The title's last frame drawn again whole into target, as a frame without anything kept
// from the one before would draw it. 0 (nothing drawn) where the title draws every frame
// whole anyway (fun mode) or has drawn none yet.
int draw_title_whole(BITMAP *target);
// The five rows of a table, the first one row step below y.
void draw_highscore_table(const HISCORE_TABLE *t, BITMAP *target, FONT *f, int x, int y);
// One row: name left from x - 30, floor, combo and score right-aligned at x + 80, 140, 230.
struct WORLD_TABLES;
// One period of the world tables as the title shows it; own_name's rows are underlined.
void draw_world_table(const WORLD_TABLES *t, int period, const char *own_name, BITMAP *target,
                      FONT *f, int x, int y);
void draw_highscore_entry(const HISCORE_ENTRY *e, BITMAP *target, FONT *f, int x, int y);
void init_scroller(SCROLLER *s, FONT *f, const char *text, int width, int height, int mode);
// Draws the text at its position inside the area at (x, y). Returns 0 (and draws
// nothing) when the text lies wholly outside the area, else -1. Leaves the target's
// clipping rectangle at the whole bitmap.
int draw_scroller(SCROLLER *s, BITMAP *target, int x, int y);
void move_scroller(SCROLLER *s, int step);
// Puts the text back just beyond the right edge (horizontal) or below the bottom.
void reset_scroller(SCROLLER *s);
