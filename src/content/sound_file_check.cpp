// The check a WAV or VOC file passes before Allegro's sample loaders see it: they make a
// sample of the length the header declares, so a damaged length asks for gigabytes.
#include "content/content.h"

#include <stdint.h>
#include <string.h>

#include <string>

namespace {

uint32_t le32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
int le16(const unsigned char *p) { return p[0] | p[1] << 8; }

bool wav_fits(const unsigned char *p, size_t n) {
  if (n < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) return false;
  size_t pos = 12;
  bool format_seen = false;
  while (n - pos >= 8) {
    uint32_t size = le32(p + pos + 4);
    const unsigned char *chunk = p + pos + 8;
    if (memcmp(p + pos, "fmt ", 4) == 0) {
      if (size < 16 || size > n - pos - 8) return false;
      int format = le16(chunk), channels = le16(chunk + 2), bits = le16(chunk + 14);
      uint32_t rate = le32(chunk + 4);
      if (format != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) ||
          rate < 1 || rate > 192000)
        return false;
      format_seen = true;
    } else if (memcmp(p + pos, "data", 4) == 0) {
      return format_seen && size <= n - pos - 8;
    } else if (size > n - pos - 8) {
      return false;
    }
    pos += 8 + (size_t)size + (size & 1);
    if (pos > n) return false;
  }
  return false;
}

bool voc_fits(const unsigned char *p, size_t n) {
  static const char magic[] = "Creative Voice File\x1a";
  if (n < 26 || memcmp(p, magic, sizeof magic - 1) != 0) return false;
  size_t pos = (size_t)le16(p + 20);
  if (pos < 26 || n - 4 < pos) return false;
  int type = p[pos];
  uint32_t size = (uint32_t)p[pos + 1] | (uint32_t)p[pos + 2] << 8 | (uint32_t)p[pos + 3] << 16;
  const unsigned char *block = p + pos + 4;
  if (size > n - pos - 4) return false;
  if (type == 1) return size > 2 && block[1] == 0;  // 8-bit samples, unpacked
  if (type == 9) {
    if (size <= 12) return false;
    int bits = block[4], channels = block[5];
    return le32(block) >= 1 && (bits == 8 || bits == 16) && (channels == 1 || channels == 2);
  }
  return false;
}

}  // namespace

int sound_file_bytes_fit(const char *extension, const void *bytes, size_t size) {
  const unsigned char *p = (const unsigned char *)bytes;
  if (ustricmp(extension, "wav") == 0) return wav_fits(p, size) ? -1 : 0;
  if (ustricmp(extension, "voc") == 0) return voc_fits(p, size) ? -1 : 0;
  return 0;
}

int sound_file_fits(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  std::string bytes;
  char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, f)) > 0 && bytes.size() <= SOUND_FILE_MAX_BYTES)
    bytes.append(block, got);
  fclose(f);
  if (bytes.size() > SOUND_FILE_MAX_BYTES) return 0;
  return sound_file_bytes_fit(get_extension(path), bytes.data(), bytes.size());
}
