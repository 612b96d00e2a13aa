// The check a character's frames picture passes before Allegro's picture loaders see it.
// Those loaders believe the header: a width x height that wraps their allocation overflows
// the heap, a negative height crashes, and a tiny file can ask for a gigabyte or minutes of
// scanning. So the header is read here first, for every format load_bitmap accepts.
#include "content/content.h"

#include "base/base.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

bool size_fits(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= FRAMES_SHEET_MAX_W && h <= FRAMES_SHEET_MAX_H;
}

bool bmp_fits(const unsigned char *p, size_t n) {
  if (n < 26 || p[0] != 'B' || p[1] != 'M') return false;
  uint32_t pixels_at = le32(p + 10);
  uint32_t header = le32(p + 14);
  int64_t w, h;
  int bits, compression = 0;
  uint32_t colours_used = 0;
  size_t entry;  // bytes per palette entry
  if (header == 12) {  // the old OS/2 layout
    w = le16(p + 18);
    h = le16(p + 20);
    bits = le16(p + 24);
    entry = 3;
  } else if (header >= 40 && header <= 124) {
    if (n < 54) return false;
    w = (int32_t)le32(p + 18);
    h = (int32_t)le32(p + 22);  // negative means top-down, which Allegro cannot read
    bits = le16(p + 28);
    compression = (int32_t)le32(p + 30);
    colours_used = le32(p + 46);
    entry = 4;
  } else {
    return false;
  }
  if (!size_fits(w, h)) return false;
  // Allegro's run-length decoders for BMP write wherever the stream says, rows and columns
  // beyond the picture included: a run-length BMP is refused.
  bool known = (compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 ||
                                     bits == 24 || bits == 32)) ||
               (compression == 3 && (bits == 16 || bits == 32));
  if (!known) return false;
  // Allegro takes the palette's length from the gap before the pixels: at most 256 colours.
  uint64_t palette_at = 14 + (uint64_t)header;
  if (pixels_at < palette_at || pixels_at > n) return false;
  if (bits <= 8 && ((pixels_at - palette_at) / entry > 256 || colours_used > 256)) return false;
  if (compression == 0) {
    uint64_t row = ((uint64_t)w * bits + 31) / 32 * 4;
    if (row * (uint64_t)h > n - pixels_at) return false;
  }
  return true;
}

bool pcx_fits(const unsigned char *p, size_t n) {
  if (n < 128 || p[0] != 10 || p[2] != 1 || p[3] != 8) return false;
  int64_t w = (int64_t)le16(p + 8) - le16(p + 4) + 1;
  int64_t h = (int64_t)le16(p + 10) - le16(p + 6) + 1;
  int planes = p[65];
  int64_t line = le16(p + 66);
  // Allegro writes each decoded line of bytes_per_line bytes into a row of the picture.
  return size_fits(w, h) && (planes == 1 || planes == 3) && line >= w && line <= w + 16;
}

bool tga_fits(const unsigned char *p, size_t n) {
  if (n < 18) return false;
  int palette_type = p[1], image_type = p[2];
  int first_colour = le16(p + 3), colours = le16(p + 5), entry_bits = p[7];
  int64_t w = le16(p + 12), h = le16(p + 14);
  int bits = p[16];
  if (!size_fits(w, h)) return false;
  if (image_type != 1 && image_type != 2 && image_type != 3 && image_type != 9 &&
      image_type != 10 && image_type != 11)
    return false;
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  if (palette_type > 1) return false;
  // Allegro reads the colour map into a table of 256 entries.
  if (palette_type == 1 &&
      (first_colour + colours > 256 ||
       (entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32)))
    return false;
  if ((image_type == 1 || image_type == 9) && (palette_type != 1 || bits != 8)) return false;
  if (image_type < 9) return true;
  // Allegro decodes a run-length row until it has the row's width, writing each packet whole:
  // a packet that runs past the end of its row, or a stream that ends early (a missing byte
  // reads as a packet of 128), writes past the picture. Every row must end on a packet.
  int entry_bytes = entry_bits == 16 ? 2 : entry_bits == 24 ? 3 : entry_bits == 32 ? 4 : 0;
  size_t pos = 18 + (size_t)p[0] + (palette_type == 1 ? (size_t)colours * entry_bytes : 0);
  size_t pixel = image_type == 10 ? (size_t)(bits + 7) / 8 : 1;
  for (int64_t y = 0; y < h; y++) {
    for (int64_t c = 0; c < w;) {
      if (pos >= n) return false;
      int packet = p[pos++];
      int count = (packet & 0x7F) + 1;
      if (c + count > w) return false;
      size_t bytes = (packet & 0x80) ? pixel : (size_t)count * pixel;
      if (bytes > n - pos) return false;
      pos += bytes;
      c += count;
    }
  }
  return true;
}

// Allegro unpacks an IFF picture a row at a time (a plane at a time when planar) into a row
// buffer of bpl bytes: the width's bytes rounded up to an even number. A run-length packet
// is written whole, so one that runs past its row overflows that buffer; and the planar
// unpacking writes eight pixels for every byte of the buffer but the last, past the
// picture's width when the rounding added a byte. Returns where Allegro stops reading the
// body, or 0 when the body does not fit.
size_t lbm_body_end(const unsigned char *p, size_t n, size_t pos, int64_t w, int64_t h,
                    int planes, bool chunky, int compression) {
  int64_t bytes = chunky ? w : (w + 7) / 8;
  int64_t bpl = bytes + (bytes & 1);
  if (!chunky && bytes != bpl) return 0;
  int64_t rows = h * (chunky ? 1 : planes);
  if (compression == 0) return (uint64_t)(rows * bpl) <= n - pos ? pos + (size_t)(rows * bpl) : 0;
  for (int64_t row = 0; row < rows; row++) {
    for (int64_t i = 0; i < bpl;) {
      if (pos >= n) return 0;
      int packet = p[pos++];
      if (packet == 128) continue;
      int64_t count = packet < 128 ? packet + 1 : 257 - packet;
      size_t data = packet < 128 ? (size_t)count : 1;
      if (i + count > bpl || data > n - pos) return 0;
      pos += data;
      i += count;
    }
  }
  return pos;
}

// Walks the file as Allegro's IFF loader does: the header chunk first and exactly 20 bytes,
// then chunk after chunk until it has read a palette and a body. It reads only whole colours
// of a palette chunk and not the rest, skips no length after a body's name, and skips other
// chunks rounded up to an even length; a walk that pads differently would check other chunks
// than Allegro reads. Refused: a palette of more than 256 colours (Allegro writes them all
// into the palette), a chunk longer than the file (Allegro reads on past its end, a word at a
// time, for up to two gigabytes), a second body, or no palette and body at all.
bool lbm_fits(const unsigned char *p, size_t n) {
  if (n < 40 || memcmp(p, "FORM", 4) != 0 || memcmp(p + 12, "BMHD", 4) != 0 ||
      be32(p + 16) != 20)
    return false;
  bool chunky = memcmp(p + 8, "PBM ", 4) == 0;
  if (memcmp(p + 8, "ILBM", 4) != 0 && !chunky) return false;
  const unsigned char *header = p + 20;
  int64_t w = be16(header), h = be16(header + 2);
  int planes = header[8], compression = header[10];
  // A chunky row is stored padded to an even length, and Allegro copies all of it into the
  // picture's row: one byte past the picture's end for an odd width.
  if (!size_fits(w, h) || planes < 1 || planes > 8 || compression > 1 || (chunky && w % 2 != 0))
    return false;
  size_t pos = 40;
  bool palette = false, body = false;
  while (!(palette && body) && pos < n) {
    if (n - pos < 8) return false;
    uint32_t size = be32(p + pos + 4);
    const unsigned char *id = p + pos;
    pos += 8;
    if (memcmp(id, "CMAP", 4) == 0) {
      if (size > 768 || size > n - pos) return false;
      pos += size / 3 * 3;
      palette = true;
    } else if (memcmp(id, "BODY", 4) == 0) {
      if (body) return false;
      pos = lbm_body_end(p, n, pos, w, h, planes, chunky, compression);
      if (pos == 0) return false;
      body = true;
    } else {
      uint64_t skip = (uint64_t)size + (size & 1);
      if (skip > n - pos) return false;
      pos += (size_t)skip;
    }
  }
  return palette && body;
}

}  // namespace

int frames_picture_bytes_fit(const char *extension, const void *bytes, size_t size) {
  const unsigned char *p = (const unsigned char *)bytes;
  bool fits = false;
  if (ustricmp(extension, "bmp") == 0)
    fits = bmp_fits(p, size);
  else if (ustricmp(extension, "pcx") == 0)
    fits = pcx_fits(p, size);
  else if (ustricmp(extension, "tga") == 0)
    fits = tga_fits(p, size);
  else if (ustricmp(extension, "lbm") == 0)
    fits = lbm_fits(p, size);
  return fits ? -1 : 0;
}

// The largest sheet at four bytes a pixel, plus room for headers and palettes.
static const size_t picture_file_limit = (size_t)FRAMES_SHEET_MAX_W * FRAMES_SHEET_MAX_H * 4 + 65536;

int frames_picture_fits(const char *path) {
  size_t size = 0;
  unsigned char *bytes = read_regular_file(path, picture_file_limit, &size);
  if (!bytes) return 0;
  int fits = frames_picture_bytes_fit(get_extension(path), bytes, size);
  free(bytes);
  return fits;
}

BITMAP *load_checked_picture(const char *path, RGB *pal) {
  size_t size = 0;
  unsigned char *bytes = read_regular_file(path, picture_file_limit, &size);
  if (!bytes) return NULL;
  const char *extension = get_extension(path);
  char name[64];
  // Allegro reads the checked bytes from a private copy in memory, not the file again.
  int fd = frames_picture_bytes_fit(extension, bytes, size) ? memory_file_with(bytes, size, name, sizeof name) : -1;
  free(bytes);
  if (fd < 0) return NULL;
  BITMAP *b = NULL;
  if (ustricmp(extension, "bmp") == 0)
    b = load_bmp(name, pal);
  else if (ustricmp(extension, "pcx") == 0)
    b = load_pcx(name, pal);
  else if (ustricmp(extension, "tga") == 0)
    b = load_tga(name, pal);
  else if (ustricmp(extension, "lbm") == 0)
    b = load_lbm(name, pal);
  close(fd);
  return b;
}
