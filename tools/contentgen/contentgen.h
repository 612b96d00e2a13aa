// Content generator: builds every picture, font, sound and the default characters of the
// game from the source in this folder and writes them into a run folder. Everything here
// is deterministic: no clock, no unseeded randomness, no file dates in the output.
#pragma once
#include <allegro.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef std::vector<uint8_t> BYTES;

// ---- palette layout (shared by data.dat and every character) ----
// Fixed indices the game draws text and boxes with.
enum {
  PAL_BLACK = 0,       // transparent in sprites, black on screen
  PAL_INK = 1,         // near-black: text shadows and outlines
  PAL_NIGHT = 2,
  PAL_FIELD = 3,       // background of text-entry fields
  PAL_DEEP = 4,
  PAL_DIM = 5,         // unlit yes/no cell
  PAL_NAME = 10,       // names shown in a field
  PAL_WHITE = 15,      // dialog text, sign numbers, lit yes/no cell
  PAL_BRICK = 16,      // 16..31 brick shading ramp, dark to light
  PAL_REPLAY_NAME = 30,
  PAL_GREY = 32,       // 32..47 grey ramp
  PAL_PROGRESS = 41,   // inside the grey ramp: a bright bar on the dark replay panel
  PAL_BLUE = 48,       // 48..63
  PAL_GOLD = 64,       // 64..79
  PAL_GREEN = 80,      // 80..95
  PAL_SKIN = 96,       // 96..103
  PAL_CYAN = 104,      // 104..111 (105: version line)
  PAL_RED = 112,       // 112..127
  PAL_PURPLE = 128,    // 128..143
  PAL_ORANGE = 144,    // 144..159
  PAL_TEAL = 160,      // 160..175
  PAL_WOOD = 176,      // 176..191
  PAL_OWN = 192,       // 192..223 free for a character's own frames
  PAL_CYCLE = 224,     // 224..239 cycling rainbow
  PAL_PINK = 240,      // 240..247
  PAL_STONE = 248,     // 248..254
  PAL_SHEET = 255      // background of a frames sheet
};

void build_palette(PALETTE pal);

// ---- fonts ----
struct GLYPH {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // colour index per pixel, 0 = empty (mono fonts hold 0/1)
};
struct GFONT {
  int height = 0;
  bool colour = false;
  std::map<int, GLYPH> glyphs;
};
// Rasterises printable ASCII from a TrueType file, hinted and without anti-aliasing.
GFONT rasterise_font(const std::string &ttf, int pixel_size, int tracking);
// Replaces one glyph with pixel art given as rows ('#' set, anything else empty).
void set_glyph_rows(GFONT &f, int code, const std::vector<std::string> &rows, int top);
typedef int (*FILL_FN)(int x, int y, int w, int h);
// A colour font from a mono one: gradient fill, outline and drop shadow.
GFONT style_font(const GFONT &mono, FILL_FN fill, int outline_colour, int shadow_colour, int pad);
int text_width(const GFONT &f, const std::string &s);
// Draws text; colour -1 draws a colour font with its own colours, else every set pixel in colour.
void draw_text(BITMAP *b, const GFONT &f, const std::string &s, int x, int y, int colour);
void draw_text_centre(BITMAP *b, const GFONT &f, const std::string &s, int cx, int y, int colour);
// Big styled lettering straight into a picture.
void draw_fancy_text(BITMAP *b, const GFONT &mono, const std::string &s, int x, int y, FILL_FN fill,
                     int outline_colour, int outline_width, int shadow_colour, int shadow_dx, int shadow_dy);
BYTES font_body(const GFONT &f);

struct FONTS {
  GFONT large, title, small;           // items 43, 44, 45
  GFONT mono_large, mono_title;        // their plain shapes
  GFONT huge, grand, big, medium, tiny;  // lettering for pictures
};
void build_fonts(FONTS &fonts, const std::string &font_dir);

// ---- data files ----
#define CG_ID(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))
struct DATA_ITEM {
  uint32_t type;
  std::string name;
  BYTES body;
};
BYTES bitmap_body(BITMAP *b);
BYTES palette_body(const PALETTE pal);
BYTES sample_body(const std::vector<int16_t> &pcm, int rate);
// Writes a packed Allegro data file; password may be null. Returns 0 on success.
int write_datafile(const std::string &path, const std::vector<DATA_ITEM> &items, const char *password);

// ---- pictures ----
// Returns the 98 bitmaps of data.dat (index = item number; entries 0 and 43..45 are null).
std::vector<BITMAP *> build_pictures(const FONTS &fonts, const PALETTE pal);
// A picture that shows every item with its number, for review.
BITMAP *build_contact_sheet(const std::vector<BITMAP *> &pics, const FONTS &fonts);
// Review screens that put the pictures where the game draws them.
void build_previews(const std::vector<BITMAP *> &pics, const FONTS &fonts, const PALETTE pal, const std::string &dir);

// ---- sound ----
struct PCM {
  int rate = 22050;
  int channels = 1;
  std::vector<float> s;  // interleaved, -1..1
};
BYTES encode_ogg(const PCM &p, float quality, int serial);
std::vector<int16_t> to_int16(const PCM &p);
void write_wav(const std::string &path, const PCM &p);
// The 22 built-in sounds in data-file order.
std::vector<PCM> build_sound_set(const std::string &scratch);
struct CHARACTER_SOUNDS {
  PCM jump_lo, jump_med, jump_hi, greeting, pause, death, edge, music;
};
CHARACTER_SOUNDS build_character_sounds(int which, const std::string &scratch);

// ---- characters ----
// Writes both default characters into <run>/characters/.
int build_characters(const std::string &run_dir, const PALETTE pal, const std::string &scratch);
// The 15 frames of a character (0 dorvik, 1 the second one); used by the mascot pictures too.
std::vector<BITMAP *> build_character_frames(int which);
void character_palette(int which, const PALETTE base, PALETTE out);
// One pose of a character drawn at a larger scale, with a finer face (title mascot).
BITMAP *draw_character_big(int which, int pose, int scale);

// ---- desktop icons ----
// Writes <dir>/<N>x<N>/apps/vantrel.png for the hicolor sizes 16 to 256.
int write_icons(const std::string &dir, const PALETTE base);
// The score server's logo, icon, poster and palette colours into dir (web/ of the run folder).
int write_web_files(const std::string &dir, const std::vector<BITMAP *> &pics, const PALETTE pal);

// ---- helpers ----
uint32_t cg_rand(uint32_t &state);
int cg_mkdir(const std::string &path);
int write_bytes(const std::string &path, const BYTES &b);
