// The main data file: its password (kept scrambled, built at run time) and the check that a
// loaded file holds every item the game draws from, with the type and size it relies on.
#include "app/app.h"
#include "data_password.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Walks the object list of an (unpacked) data file: every property and object must lie
// wholly inside what is there. Nested data files are walked too.
static bool objects_fit(const std::vector<unsigned char> &b, size_t &pos, size_t end, int depth)
{
  auto get = [&](size_t at) {
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | (uint32_t)b[at + 3];
  };
  if (depth > 8 || end - pos < 4)
    return false;
  uint32_t count = get(pos);
  pos += 4;
  if (count > (end - pos) / 12)
    return false;
  for (uint32_t i = 0; i < count; i++) {
    for (;;) {
      if (end - pos < 12)
        return false;
      uint32_t type = get(pos);
      if (type != (uint32_t)DAT_PROPERTY)
        break;
      uint32_t size = get(pos + 8);
      pos += 12;
      if (size > end - pos)
        return false;
      pos += size;
    }
    uint32_t type = get(pos);
    uint32_t raw = get(pos + 4);
    int32_t unpacked = (int32_t)get(pos + 8);
    pos += 12;
    if (raw > end - pos)
      return false;
    if (type == (uint32_t)DAT_FILE && unpacked >= 0) {
      size_t inner = pos;
      if (!objects_fit(b, inner, pos + raw, depth + 1))
        return false;
    }
    pos += raw;
  }
  return true;
}

int datafile_is_whole(const char *path)
{
  // Allegro's loader trusts the sizes it reads and crashes on a file cut short, so the
  // structure is walked first. Reads with whatever password is set, like the loader.
  PACKFILE *f = pack_fopen(path, "rp");
  if (!f)
    return 0;
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  const size_t limit = 256u << 20;
  for (;;) {
    long got = pack_fread(block, sizeof block, f);
    if (got <= 0)
      break;
    bytes.insert(bytes.end(), block, block + got);
    if (bytes.size() > limit)
      break;
  }
  pack_fclose(f);
  if (bytes.size() < 8 || bytes.size() > limit)
    return 0;
  uint32_t magic = (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
  if (magic != (uint32_t)DAT_MAGIC)
    return 0;
  size_t pos = 4;
  return objects_fit(bytes, pos, bytes.size(), 0) ? -1 : 0;
}
