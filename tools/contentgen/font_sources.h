// Where the game's three fonts come from: the DejaVu file and pixel size each is rasterised
// at. The glyph check in the tests renders the same files at the same sizes and compares.
#pragma once

struct FONT_SOURCE {
  int item;            // number in the main data file
  const char *file;    // in the DejaVu folder
  int pixel_size;
  const char *drawn;   // glyphs replaced by pixel art (symbols, not letters)
};

static const FONT_SOURCE font_sources[3] = {
  { 43, "DejaVuSans-Bold.ttf", 20, "{}" },
  { 44, "DejaVuSans-Bold.ttf", 19, "%" },
  { 45, "DejaVuSansCondensed-Bold.ttf", 12, "{}" },
};
