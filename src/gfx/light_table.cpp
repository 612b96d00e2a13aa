// The light table: every palette colour darkened towards black at 256 levels, for the
// translucent shading of dialogs, menus and the title's bottom edge. Each darkened colour
// is the palette entry nearest to it in brightness and, weighted more, in hue and
// saturation: a picture darkens into darker shades of its own colours instead of the
// nearest entries by plain RGB distance, which jump between the ramps (a sky turning into
// green, red and blue stripes, and neighbouring dither shades into a mesh).
#include "gfx/gfx.h"

#include <cmath>

// Colours a darkened pixel may become: not the characters' own band (a character's
// palette recolours it, so the result would change with the character), not the cycling
// range (it would shimmer) and not the frames sheet's background.
int light_table_may_use(int index)
{
  return index < LIGHT_OWN_FIRST || (index > LIGHT_CYCLE_LAST && index < 255);
}

struct SHADE {
  float y, cb, cr;
};

static SHADE shade_of(float r, float g, float b)
{
  SHADE s;
  s.y = 0.299f * r + 0.587f * g + 0.114f * b;
  s.cb = 0.564f * (b - s.y);
  s.cr = 0.713f * (r - s.y);
  return s;
}

void build_light_table(COLOR_MAP *table, const RGB *pal, void (*callback)(int pos))
{
  SHADE shades[PAL_SIZE];
  for (int i = 0; i < PAL_SIZE; i++)
    shades[i] = shade_of(pal[i].r, pal[i].g, pal[i].b);
  for (int level = 0; level < PAL_SIZE; level++) {
    if (callback)
      (*callback)(level);
    for (int c = 0; c < PAL_SIZE; c++) {
      if (level == PAL_SIZE - 1) {
        table->data[level][c] = (unsigned char)c;
        continue;
      }
      float k = level / 255.0f;
      SHADE want = shade_of(pal[c].r * k, pal[c].g * k, pal[c].b * k);
      // The chroma error split along the wanted hue (more or less colourful) and across it
      // (another hue): the second weighs most, so a pale colour may darken into a fuller
      // or a greyer shade of its own hue, but not into a neighbouring ramp.
      float len = sqrtf(want.cb * want.cb + want.cr * want.cr);
      float ub = len > 0.01f ? want.cb / len : 0.0f, ur = len > 0.01f ? want.cr / len : 0.0f;
      int best = 0;
      float best_d = 1e30f;
      for (int i = 0; i < PAL_SIZE; i++) {
        if (!light_table_may_use(i))
          continue;
        float dy = shades[i].y - want.y, db = shades[i].cb - want.cb, dr = shades[i].cr - want.cr;
        float along = db * ub + dr * ur, across = len > 0.01f ? db * ur - dr * ub : 0.0f;
        float chroma2 = len > 0.01f ? 2.0f * along * along + 24.0f * across * across : 4.0f * (db * db + dr * dr);
        float d = dy * dy + chroma2;
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      table->data[level][c] = (unsigned char)best;
    }
  }
}
