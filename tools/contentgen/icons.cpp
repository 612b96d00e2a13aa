// The desktop icons: Dorvik standing, drawn large and sampled down to each size of the
// hicolor theme, written as RGBA PNG files (colour 0 transparent).
#include "contentgen.h"

#include <cstdio>

// Filled by the first crc32_of call. Entry 1 is nonzero once filled, so a zero there means the
// table is still empty.
static uint32_t crc_table[256];

// Checksums b from offset from to its end, so a caller can leave out the bytes already in the
// buffer.
static uint32_t crc32_of(const BYTES &b, size_t from)
{
  if (!crc_table[1])
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      crc_table[n] = c;
    }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < b.size(); i++)
    c = crc_table[(c ^ b[i]) & 255] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

static void put32(BYTES &b, uint32_t v)
{
  for (int s = 24; s >= 0; s -= 8)
    b.push_back((uint8_t)(v >> s));
}

static void chunk(BYTES &png, const char *type, const BYTES &data)
{
  put32(png, (uint32_t)data.size());
  // Taken after the length is written: a PNG chunk's CRC covers its type and data but not its
  // length field.
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, crc32_of(png, start));
}

// A PNG of RGBA rows; the image data is a zlib stream of stored (uncompressed) blocks.
static BYTES png_of(int size, const BYTES &rgba)
{
  BYTES raw;
  for (int y = 0; y < size; y++) {
    // Each PNG row starts with a filter byte; 0 means the pixels follow unfiltered.
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + (size_t)y * size * 4, rgba.begin() + (size_t)(y + 1) * size * 4);
  }
  BYTES z = { 0x78, 0x01 };
  // A stored block holds at most 65535 bytes because its length has 16 bits. The 256-pixel icon
  // has 256 * (1 + 1024) = 262400 raw bytes, giving four full blocks and a last one of 260.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back((uint8_t)n);
    z.push_back((uint8_t)(n >> 8));
    // The length is repeated as its ones' complement, low byte first, which a decoder checks.
    z.push_back((uint8_t)~n);
    z.push_back((uint8_t)(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    if (at + n == raw.size())
      break;
  }
  // Adler-32 over the raw rows, filter bytes included. Unlike the block lengths, it is stored high
  // byte first.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  BYTES png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
  BYTES head;
  put32(head, (uint32_t)size);
  put32(head, (uint32_t)size);
  // Eight bits per channel, colour type 6 (RGBA), standard compression and filtering, no
  // interlace.
  head.insert(head.end(), { 8, 6, 0, 0, 0 });
  chunk(png, "IHDR", head);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", BYTES());
  return png;
}

int write_icons(const std::string &dir, const PALETTE base)
{
  static const int sizes[] = { 16, 32, 48, 64, 128, 256 };
  PALETTE pal;
  character_palette(0, base, pal);
  BITMAP *big = draw_character_big(0, 0, 8);
  // The figure's own bounds, so that it fills the icon's height.
  int x0 = big->w, y0 = big->h, x1 = -1, y1 = -1;
  // The bounds start inside out, so x1 is still -1 afterwards if the figure has no visible pixel.
  for (int y = 0; y < big->h; y++)
    for (int x = 0; x < big->w; x++)
      if (getpixel(big, x, y) != 0) {
        x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
      }
  if (x1 < 0) {
    destroy_bitmap(big);
    return -1;
  }
  int fw = x1 - x0 + 1, fh = y1 - y0 + 1, side = fw > fh ? fw : fh;
  cg_mkdir(dir);
  for (int size : sizes) {
    BYTES rgba((size_t)size * size * 4, 0);
    // Nearest-neighbour sampling of the square around the figure.
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        // Centres the figure along its shorter axis. With x0 = 20, fw = 40 and side = 100, a
        // 16-pixel icon's column 0 maps to -10, which is outside the figure and stays transparent,
        // while column 8 maps to 40, its middle.
        int sx = x0 - (side - fw) / 2 + x * side / size;
        int sy = y0 - (side - fh) / 2 + y * side / size;
        int c = (sx >= 0 && sy >= 0 && sx < big->w && sy < big->h) ? getpixel(big, sx, sy) : 0;
        if (c == 0)
          continue;
        uint8_t *p = &rgba[((size_t)y * size + x) * 4];
        // Allegro palette channels run from 0 to 63; this stretches them to 0 to 255, so 63 gives
        // 255 and 32 gives 129.
        p[0] = (uint8_t)(pal[c].r * 255 / 63);
        p[1] = (uint8_t)(pal[c].g * 255 / 63);
        p[2] = (uint8_t)(pal[c].b * 255 / 63);
        p[3] = 255;
      }
    std::string folder = dir + "/" + std::to_string(size) + "x" + std::to_string(size);
    cg_mkdir(folder);
    cg_mkdir(folder + "/apps");
    if (write_bytes(folder + "/apps/vantrel.png", png_of(size, rgba)) != 0) {
      destroy_bitmap(big);
      return -1;
    }
  }
  destroy_bitmap(big);
  return 0;
}
