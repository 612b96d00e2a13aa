// The check every data file passes before Allegro's loader sees it: the loader trusts the
// sizes a file declares (it allocates what a header asks for and calls through tables a
// damaged object leaves empty), so every object is walked here and measured against the
// bytes it really has.
#include "base/base.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

struct BYTES_VIEW {
  const unsigned char *p;
  size_t n;
};

int signed16(const unsigned char *p) { return (int16_t)(uint16_t)be16(p); }

// Bytes per pixel a stored picture of this depth takes (the file keeps 32-bit pictures as
// three bytes, 32-bit pictures with alpha, stored as depth -32, as four); 0 for no depth.
int stored_pixel_bytes(int bits)
{
  switch (bits) {
    case 8: return 1;
    case 15: case 16: return 2;
    case 24: case 32: return 3;
    case -32: return 4;
    default: return 0;
  }
}

bool bitmap_fits(BYTES_VIEW o)
{
  if (o.n < 6)
    return false;
  uint64_t bytes = (uint64_t)stored_pixel_bytes(signed16(o.p));
  uint64_t w = (uint64_t)be16(o.p + 2), h = (uint64_t)be16(o.p + 4);
  return bytes > 0 && w > 0 && h > 0 && w * h * bytes <= o.n - 6;
}

bool sample_fits(BYTES_VIEW o)
{
  if (o.n < 8)
    return false;
  int bits = signed16(o.p);
  uint64_t channels = bits < 0 ? 2 : 1;
  if (bits < 0)
    bits = -bits;
  if (bits != 8 && bits != 16)
    return false;
  uint64_t freq = (uint64_t)be16(o.p + 2), length = be32(o.p + 4);
  return freq > 0 && length > 0 && length * channels * (uint64_t)(bits / 8) <= o.n - 8;
}

// Allegro's palette item is the file's 256 colours of four bytes; its colours are six-bit
// and used as table indices, so a larger value would read past Allegro's tables.
bool palette_fits(BYTES_VIEW o)
{
  if (o.n < sizeof(PALETTE))
    return false;
  for (size_t i = 0; i < 256; i++)
    if (o.p[4 * i] > 63 || o.p[4 * i + 1] > 63 || o.p[4 * i + 2] > 63)
      return false;
  return true;
}

// Only the current font layout (size field 0): ranges of one- or eight-bit glyphs.
bool font_fits(BYTES_VIEW o)
{
  if (o.n < 4 || signed16(o.p) != 0)
    return false;
  int ranges = be16(o.p + 2);
  if (ranges == 0)
    return false;
  size_t pos = 4;
  for (int r = 0; r < ranges; r++) {
    if (o.n - pos < 9)
      return false;
    int kind = o.p[pos];
    uint32_t first = be32(o.p + pos + 1), last = be32(o.p + pos + 5);
    pos += 9;
    // Allegro keeps one kind of glyph per font: its drawing routines are those of the last
    // range read, and would take the glyphs of a range of the other kind for their own.
    if ((kind != 1 && kind != 8) || (r > 0 && kind != o.p[4]) || first > last || last > 0x10FFFF)
      return false;
    // Each glyph has at least its four-byte size: this bounds the glyph table Allegro makes.
    if ((uint64_t)(last - first + 1) > (o.n - pos) / 4)
      return false;
    for (uint32_t c = first; c <= last; c++) {
      if (o.n - pos < 4)
        return false;
      uint64_t w = (uint64_t)be16(o.p + pos), h = (uint64_t)be16(o.p + pos + 2);
      pos += 4;
      uint64_t bytes = kind == 1 ? (w + 7) / 8 * h : w * h;
      if (kind == 8 && (w == 0 || h == 0))
        return false;
      if (bytes > o.n - pos)
        return false;
      pos += (size_t)bytes;
    }
  }
  return true;
}

// A datafile's MIDI item: the beat divisions, then 32 tracks of a length and their bytes.
bool midi_fits(BYTES_VIEW o)
{
  if (o.n < 2 || be16(o.p) == 0)
    return false;
  size_t pos = 2;
  uint64_t song = 0;
  for (int t = 0; t < 32; t++) {
    if (o.n - pos < 4)
      return false;
    int32_t len = (int32_t)be32(o.p + pos);
    pos += 4;
    if (len < 0 || (uint64_t)len > o.n - pos)
      return false;
    uint64_t ticks = 0;
    if (len > 0 && !midi_track_fits(o.p + pos, (size_t)len, &ticks))
      return false;
    song += ticks;
    pos += (size_t)len;
  }
  return song > 0;
}

// A variable-length number of at most four bytes, as a MIDI file stores times and lengths.
bool read_var_len(const unsigned char *p, size_t n, size_t &pos, uint32_t &value)
{
  value = 0;
  for (int k = 0; k < 4; k++) {
    if (pos >= n)
      return false;
    unsigned char c = p[pos++];
    value = value << 7 | (c & 0x7F);
    if (!(c & 0x80))
      return true;
  }
  return false;
}

// UTF-8 without overlong forms, surrogates or NUL: Allegro's text routines walk property
// strings and configuration texts as UTF-8 and can run past a broken sequence.
bool is_utf8(const unsigned char *p, size_t n)
{
  size_t i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c == 0)
      return false;
    if (c < 0x80) {
      i++;
      continue;
    }
    int more;
    unsigned code, min;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (n - i <= (size_t)more)
      return false;
    for (int k = 1; k <= more; k++) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      code = code << 6 | (p[i + k] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

bool objects_fit(BYTES_VIEW b, size_t &pos, size_t end, int depth);

bool object_fits(BYTES_VIEW b, uint32_t type, size_t pos, size_t size, int depth)
{
  BYTES_VIEW o = { b.p + pos, size };
  switch (type) {
    case DAT_FILE: {
      size_t inner = pos;
      return objects_fit(b, inner, pos + size, depth + 1);
    }
    case DAT_BITMAP: return bitmap_fits(o);
    case DAT_SAMPLE: return sample_fits(o);
    case DAT_PALETTE: return palette_fits(o);
    case DAT_FONT: return font_fits(o);
    case DAT_MIDI: return midi_fits(o);
    // Sprites in Allegro's own run-length and compiled forms: nothing of this game is kept
    // in them, and their contents could not be checked before they are drawn.
    case DAT_RLE_SPRITE: case DAT_C_SPRITE: case DAT_XC_SPRITE: return false;
    case (uint32_t)DAT_END: return false;
    default: return size > 0;  // kept as the file's bytes
  }
}

// Walks one object list: every property and object must lie wholly inside [pos, end) and
// hold what it declares.
bool objects_fit(BYTES_VIEW b, size_t &pos, size_t end, int depth)
{
  if (depth > 8 || end - pos < 4)
    return false;
  uint32_t count = be32(b.p + pos);
  pos += 4;
  if (count > (end - pos) / 12)
    return false;
  for (uint32_t i = 0; i < count; i++) {
    for (;;) {
      if (end - pos < 12)
        return false;
      if (be32(b.p + pos) != (uint32_t)DAT_PROPERTY)
        break;
      uint32_t size = be32(b.p + pos + 8);
      pos += 12;
      if (size > end - pos || !is_utf8(b.p + pos, size))
        return false;
      pos += size;
    }
    uint32_t type = be32(b.p + pos);
    uint32_t raw = be32(b.p + pos + 4);
    uint32_t unpacked = be32(b.p + pos + 8);
    pos += 12;
    // An object packed on its own (a negative unpacked size) could not be measured without
    // unpacking it; the game's files pack the file as a whole instead.
    if (raw != unpacked || raw > end - pos)
      return false;
    if (!object_fits(b, type, pos, raw, depth))
      return false;
    pos += raw;
  }
  return true;
}

}  // namespace

int midi_track_fits(const unsigned char *t, size_t n, uint64_t *ticks)
{
  // Walked as Allegro's player and its patch scan walk it: a data byte where a status byte
  // belongs repeats the last status (any but sysex and meta), and the system messages other
  // than sysex, song position and song select carry no data.
  size_t pos = 0;
  uint32_t delta;
  uint64_t total = 0;
  unsigned char running = 0;
  if (!read_var_len(t, n, pos, delta))
    return 0;
  for (;;) {
    total += delta;
    if (pos >= n)
      return 0;
    unsigned char event = t[pos];
    if (event & 0x80) {
      pos++;
      if (event != 0xF0 && event != 0xF7 && event != 0xFF)
        running = event;
    } else if (running) {
      event = running;
    } else {
      return 0;
    }
    size_t data = 0;
    switch (event >> 4) {
      case 0x8: case 0x9: case 0xA: case 0xB: case 0xE: data = 2; break;
      case 0xC: case 0xD: data = 1; break;
      default:
        if (event == 0xF2) data = 2;
        if (event == 0xF3) data = 1;
        break;
    }
    if (event == 0xF0 || event == 0xF7) {
      uint32_t len;
      if (!read_var_len(t, n, pos, len) || len > n - pos)
        return 0;
      pos += len;
    } else if (event == 0xFF) {
      if (pos >= n)
        return 0;
      unsigned char type = t[pos++];
      uint32_t len;
      if (!read_var_len(t, n, pos, len) || len > n - pos)
        return 0;
      pos += len;
      // The end of the track must be its last bytes: the patch scan reads on to the length.
      if (type == 0x2F) {
        if (pos != n)
          return 0;
        *ticks = total;
        return -1;
      }
      // A tempo change reads three bytes.
      if (type == 0x51 && len < 3)
        return 0;
    } else {
      if (data > n - pos)
        return 0;
      for (size_t k = 0; k < data; k++)
        if (t[pos + k] & 0x80)
          return 0;
      pos += data;
    }
    if (!read_var_len(t, n, pos, delta))
      return 0;
  }
}

int text_is_utf8(const void *bytes, size_t size)
{
  return is_utf8((const unsigned char *)bytes, size) ? -1 : 0;
}

int datafile_bytes_are_whole(const void *bytes, size_t size)
{
  BYTES_VIEW b = { (const unsigned char *)bytes, size };
  if (size < 8 || be32(b.p) != (uint32_t)DAT_MAGIC)
    return 0;
  size_t pos = 4;
  return objects_fit(b, pos, size, 0) ? -1 : 0;
}

// The unpacked content of the data file at path, read as the loader reads it (with
// whatever password is set) but from one read of a regular file: a pipe named like a data
// file is never opened, and a file that changes afterwards changes nothing here.
static int unpack_datafile(const char *path, std::vector<unsigned char> *bytes)
{
  size_t size = 0;
  unsigned char *raw = read_regular_file(path, DATAFILE_MAX_BYTES, &size);
  if (!raw)
    return 0;
  char name[64];
  int fd = memory_file_with(raw, size, name, sizeof name);
  free(raw);
  if (fd < 0)
    return 0;
  PACKFILE *f = pack_fopen(name, "rp");
  if (f) {
    static unsigned char block[65536];
    for (;;) {
      long got = pack_fread(block, sizeof block, f);
      if (got <= 0)
        break;
      bytes->insert(bytes->end(), block, block + got);
      if (bytes->size() > DATAFILE_MAX_BYTES)
        break;
    }
    pack_fclose(f);
  }
  close(fd);
  return f && bytes->size() <= DATAFILE_MAX_BYTES;
}

int datafile_is_whole(const char *path)
{
  std::vector<unsigned char> bytes;
  return unpack_datafile(path, &bytes) && datafile_bytes_are_whole(bytes.data(), bytes.size());
}

DATAFILE *load_checked_datafile(const char *path, void (*callback)(DATAFILE *))
{
  std::vector<unsigned char> bytes;
  int whole = unpack_datafile(path, &bytes) && datafile_bytes_are_whole(bytes.data(), bytes.size());
  packfile_password(nullptr);
  if (!whole)
    return nullptr;
  // Allegro reads the checked content, unpacked behind the plain packed-file signature, from
  // a private copy in memory.
  std::vector<unsigned char> plain(4);
  plain[0] = (unsigned char)((uint32_t)F_NOPACK_MAGIC >> 24);
  plain[1] = (unsigned char)((uint32_t)F_NOPACK_MAGIC >> 16);
  plain[2] = (unsigned char)((uint32_t)F_NOPACK_MAGIC >> 8);
  plain[3] = (unsigned char)(uint32_t)F_NOPACK_MAGIC;
  plain.insert(plain.end(), bytes.begin(), bytes.end());
  std::vector<unsigned char>().swap(bytes);
  char name[64];
  int fd = memory_file_with(plain.data(), plain.size(), name, sizeof name);
  if (fd < 0)
    return nullptr;
  std::vector<unsigned char>().swap(plain);
  DATAFILE *df = callback ? load_datafile_callback(name, callback) : load_datafile(name);
  close(fd);
  return df;
}
