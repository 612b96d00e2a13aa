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

// How far want lies from candidate c, in the same float steps wherever it is asked, so the
// table does not depend on the order of the search.
static inline float shade_distance(const SHADE &c, const SHADE &want, float len, float ub, float ur)
{
  float dy = c.y - want.y, db = c.cb - want.cb, dr = c.cr - want.cr;
  // The chroma error split along the wanted hue (more or less colourful) and across it
  // (another hue): the second weighs most, so a pale colour may darken into a fuller or a
  // greyer shade of its own hue, but not into a neighbouring ramp.
  float along = db * ub + dr * ur, across = len > 0.01f ? db * ur - dr * ub : 0.0f;
  float chroma2 = len > 0.01f ? 2.0f * along * along + 24.0f * across * across : 4.0f * (db * db + dr * dr);
  return dy * dy + chroma2;
}

void build_light_table(COLOR_MAP *table, const RGB *pal, void (*callback)(int pos))
{
  // The colours a shade may become, in order of brightness. The distance is the brightness
  // error squared plus a chroma term that is never negative, so the search walks out from
  // the wanted brightness on both sides and stops on a side once the brightness error alone
  // is past the best distance found: it finds the entry a search of the whole palette
  // finds (the lowest index among equals) at a small part of the cost.
  SHADE sorted[PAL_SIZE];
  int index_of[PAL_SIZE];
  int n = 0;
  for (int i = 0; i < PAL_SIZE; i++) {
    if (!light_table_may_use(i))
      continue;
    SHADE s = shade_of(pal[i].r, pal[i].g, pal[i].b);
    int at = n++;
    while (at > 0 && sorted[at - 1].y > s.y) {
      sorted[at] = sorted[at - 1];
      index_of[at] = index_of[at - 1];
      at--;
    }
    sorted[at] = s;
    index_of[at] = i;
  }
  // Where each colour's search found its shade one level darker: the shade one level up is
  // mostly the same or next to it, and measuring it first bounds the search from the start.
  int last_at[PAL_SIZE];
  for (int c = 0; c < PAL_SIZE; c++)
    last_at[c] = -1;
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
      float len = sqrtf(want.cb * want.cb + want.cr * want.cr);
      float ub = len > 0.01f ? want.cb / len : 0.0f, ur = len > 0.01f ? want.cr / len : 0.0f;
      int above = 0;  // the first candidate at least as bright as wanted
      for (int step = n; step > 0;) {
        int half = step / 2;
        if (sorted[above + half].y < want.y) {
          above += half + 1;
          step -= half + 1;
        } else {
          step = half;
        }
      }
      int below = above - 1;
      int best = 0, best_at = -1;
      float best_d = 1e30f;
      if (last_at[c] >= 0) {
        best_at = last_at[c];
        best = index_of[best_at];
        best_d = shade_distance(sorted[best_at], want, len, ub, ur);
      }
      while (below >= 0 || above < n) {
        // The nearer side in brightness first, so that a close match bounds the rest soon.
        int take_above = below < 0 || (above < n && sorted[above].y - want.y <= want.y - sorted[below].y);
        int at = take_above ? above : below;
        float dy = sorted[at].y - want.y;
        if (dy * dy > best_d) {
          if (take_above)
            above = n;
          else
            below = -1;
          continue;
        }
        float d = shade_distance(sorted[at], want, len, ub, ur);
        if (d < best_d || (d == best_d && index_of[at] < best)) {
          best_d = d;
          best = index_of[at];
          best_at = at;
        }
        if (take_above)
          above++;
        else
          below--;
      }
      table->data[level][c] = (unsigned char)best;
      last_at[c] = best_at;
    }
  }
}
