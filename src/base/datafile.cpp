// The main data file: its password (kept scrambled, built at run time) and the check that a
// loaded file holds every item the game draws from, with the type and size it relies on.
#include "base/base.h"
#include "data_password.h"

#include <cstdio>
#include <cstring>

DATAFILE *main_data = nullptr;

static char data_password[sizeof data_password_scrambled + 1];

void set_data_password(void)
{
  // Unscrambled in place for each load and wiped again by clear_data_password, so the
  // plain text is in memory only while a data file is being read.
  for (size_t i = 0; i < sizeof data_password_scrambled; i++)
    data_password[i] = (char)(data_password_scrambled[i] ^ (unsigned char)((data_password_key + i) & 255));
  data_password[sizeof data_password_scrambled] = 0;
  packfile_password(data_password);
}

void clear_data_password(void)
{
  packfile_password(nullptr);
  volatile char *p = data_password;
  for (size_t i = 0; i < sizeof data_password; i++)
    p[i] = 0;
}

static int item_type(int item)
{
  if (item == ITEM_PALETTE)
    return DAT_PALETTE;
  if (item >= ITEM_FONT_LARGE && item <= ITEM_FONT_SMALL)
    return DAT_FONT;
  return DAT_BITMAP;
}

const char *check_main_data(const DATAFILE *data)
{
  static char problem[128];
  int count = 0;
  while (data[count].type != DAT_END)
    count++;
  if (count != ITEM_COUNT) {
    snprintf(problem, sizeof problem, "holds %d items instead of %d", count, (int)ITEM_COUNT);
    return problem;
  }
  for (int i = 0; i < ITEM_COUNT; i++) {
    if (data[i].type != item_type(i) || !data[i].dat) {
      snprintf(problem, sizeof problem, "item %d is not a %s", i,
               item_type(i) == DAT_FONT ? "font" : item_type(i) == DAT_PALETTE ? "palette" : "bitmap");
      return problem;
    }
    if (item_type(i) == DAT_BITMAP && bitmap_color_depth((BITMAP *)data[i].dat) != 8) {
      snprintf(problem, sizeof problem, "item %d is not an 8-bit picture", i);
      return problem;
    }
  }
  struct { int item, w, min_h; } sizes[] = {
    { ITEM_COMBO_FILL, 16, 100 }, { ITEM_INSTRUCTIONS, 640, 480 }, { ITEM_TITLE_BACKGROUND, 640, 480 },
  };
  for (const auto &s : sizes) {
    BITMAP *b = (BITMAP *)data[s.item].dat;
    if (b->w < s.w || b->h < s.min_h) {
      snprintf(problem, sizeof problem, "item %d is %dx%d, too small", s.item, b->w, b->h);
      return problem;
    }
  }
  return nullptr;
}
