// Small drawing helpers shared by the pictures and the characters.
#pragma once
#include "contentgen.h"

// A 5x8 pixel font for labels inside pictures (capitals, digits and a few signs); y is the
// top of the capitals.
enum { LABEL_HEIGHT = 8 };
void label_text(BITMAP *b, const char *s, int x, int y, int colour);
void label_text_centre(BITMAP *b, const char *s, int cx, int y, int colour);
int label_width(const char *s);
// Panel with an ink outline, a lit top-left edge, a shaded bottom-right edge and a vertical
// gradient inside, all from one 16-entry ramp.
void bevel_panel(BITMAP *b, int x1, int y1, int x2, int y2, int ramp, int top_shade, int bottom_shade);
// Draws pixel art given as rows of characters; legend maps a character to a palette index
// ('.' and ' ' are left alone).
void draw_rows(BITMAP *b, int x, int y, const std::vector<std::string> &rows, const std::map<char, int> &legend);
// Outlines every non-zero pixel region of b with colour (8-neighbour dilation into zeros).
void outline_sprite(BITMAP *b, int colour);
// Rounds a fractional shade up or down by an ordered-dither pattern at (x, y).
int dither_shade(double shade, int x, int y);
// Vertical ramp fill: rows from lo to hi shade of the ramp.
void vgradient(BITMAP *b, int x1, int y1, int x2, int y2, int ramp, int from, int to);
// Thick line (filled circles along the segment).
void thick_line(BITMAP *b, double x1, double y1, double x2, double y2, double r, int colour);
