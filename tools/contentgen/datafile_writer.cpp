// Writes Allegro data files: every object is serialised into memory first, then the
// whole file goes through a packed (compressed, optionally password-scrambled) packfile.
#include "contentgen.h"

#include <cstring>

// Turns bitmaps, palettes, samples and glyphs into byte vectors, then writes those vectors out as
// one file. put16 and put32 append the high byte first, and everything except the sample words
// goes through that order. The body functions only fill memory; write_datafile puts the magic
// number and item count first, then the items in vector order. The item type and body are written
// as given, so the caller must pair them correctly.
static void put16(BYTES &o, int v)
{
  o.push_back((uint8_t)((v >> 8) & 255));
  o.push_back((uint8_t)(v & 255));
}

static void put32(BYTES &o, uint32_t v)
{
  o.push_back((uint8_t)(v >> 24));
  o.push_back((uint8_t)(v >> 16));
  o.push_back((uint8_t)(v >> 8));
  o.push_back((uint8_t)v);
}

BYTES bitmap_body(BITMAP *b)
{
  BYTES o;
  put16(o, 8);
  put16(o, b->w);
  put16(o, b->h);
  for (int y = 0; y < b->h; y++)
    for (int x = 0; x < b->w; x++)
      o.push_back((uint8_t)getpixel(b, x, y));
  return o;
}

BYTES palette_body(const PALETTE pal)
{
  BYTES o;
  for (int i = 0; i < 256; i++) {
    o.push_back(pal[i].r);
    o.push_back(pal[i].g);
    o.push_back(pal[i].b);
    // A filler byte makes each entry four bytes long, so the body is 256 * 4 = 1024 bytes.
    o.push_back(0);
  }
  return o;
}

// 16-bit mono sample; the data file keeps Allegro's unsigned little-endian words.
BYTES sample_body(const std::vector<int16_t> &pcm, int rate)
{
  BYTES o;
  put16(o, 16);
  put16(o, rate);
  put32(o, (uint32_t)pcm.size());
  for (int16_t v : pcm) {
    // Shifts the signed range up to start at zero: -32768 becomes 0, and silence becomes 32768,
    // stored as bytes 0 and 128.
    unsigned u = (unsigned)(v + 32768);
    o.push_back((uint8_t)(u & 255));
    o.push_back((uint8_t)(u >> 8));
  }
  return o;
}

BYTES font_body(const GFONT &f)
{
  // Consecutive codes form one range each; a gap starts a new range.
  std::vector<std::pair<int, int>> ranges;
  // The map iterates in ascending code order, which this merge relies on: codes 32 to 126 plus 164
  // give the two ranges 32..126 and 164..164.
  for (auto &g : f.glyphs) {
    if (!ranges.empty() && ranges.back().second + 1 == g.first)
      ranges.back().second = g.first;
    else
      ranges.push_back({g.first, g.first});
  }
  BYTES o;
  put16(o, 0);
  put16(o, (int)ranges.size());
  for (auto &r : ranges) {
    o.push_back(f.colour ? 8 : 1);
    put32(o, (uint32_t)r.first);
    put32(o, (uint32_t)r.second);
    for (int c = r.first; c <= r.second; c++) {
      const GLYPH &g = f.glyphs.at(c);
      put16(o, g.w);
      put16(o, g.h);
      if (f.colour) {
        o.insert(o.end(), g.px.begin(), g.px.end());
      } else {
        // Rows are padded to whole bytes, leftmost pixel in the top bit. A glyph 9 pixels wide
        // takes 2 bytes per row, with x = 8 in bit 0x80 of the second.
        int stride = (g.w + 7) / 8;
        for (int y = 0; y < g.h; y++)
          for (int bx = 0; bx < stride; bx++) {
            uint8_t byte = 0;
            for (int k = 0; k < 8; k++) {
              int x = bx * 8 + k;
              if (x < g.w && g.px[y * g.w + x])
                byte |= (uint8_t)(0x80 >> k);
            }
            o.push_back(byte);
          }
      }
    }
  }
  return o;
}

int write_datafile(const std::string &path, const std::vector<DATA_ITEM> &items, const char *password)
{
  // The password stays set until the file is closed: the packer scrambles as it flushes.
  packfile_password(password);
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
  if (!f) {
    packfile_password(nullptr);
    return -1;
  }
  BYTES head;
  put32(head, DAT_MAGIC);
  put32(head, (uint32_t)items.size());
  pack_fwrite(head.data(), (long)head.size(), f);
  for (const DATA_ITEM &it : items) {
    BYTES o;
    if (!it.name.empty()) {
      put32(o, DAT_PROPERTY);
      put32(o, DAT_NAME);
      put32(o, (uint32_t)it.name.size());
      o.insert(o.end(), it.name.begin(), it.name.end());
    }
    put32(o, it.type);
    // Both size fields hold the same number because the body is stored as it is; compression
    // applies to the file as a whole.
    put32(o, (uint32_t)it.body.size());
    put32(o, (uint32_t)it.body.size());
    o.insert(o.end(), it.body.begin(), it.body.end());
    pack_fwrite(o.data(), (long)o.size(), f);
  }
  int err = pack_ferror(f);
  // Closing flushes buffered data, so a write can still fail here.
  if (pack_fclose(f) != 0)
    err = 1;
  packfile_password(nullptr);
  return err ? -1 : 0;
}
