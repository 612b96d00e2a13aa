// The check a WAV, VOC or MIDI file passes before Allegro's loaders see it: they allocate
// what the headers declare, so a damaged length asks for gigabytes, and Allegro's MIDI player
// trusts the events of every track.
#include "content/content.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/base.h"

namespace {

// Walks the chunks as Allegro's WAV loader does: to the end of the file, with no pad byte after
// a chunk of odd size, and making a sample for every data chunk it meets. Refused: any chunk
// longer than what follows it, a format Allegro cannot play, a data chunk before the format or
// a second one, and a format or data header cut short, which Allegro reads as a length of -1.
bool wav_fits(const unsigned char *p, size_t n) {
  if (n < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) return false;
  size_t pos = 12;
  int channels = 0, bits = 0, data_chunks = 0;
  while (n - pos >= 4) {
    const unsigned char *id = p + pos;
    bool is_format = memcmp(id, "fmt ", 4) == 0, is_data = memcmp(id, "data", 4) == 0;
    if (n - pos < 8) return !is_format && !is_data && data_chunks == 1;
    uint32_t size = le32(p + pos + 4);
    pos += 8;
    if (size > n - pos) return !is_format && !is_data && data_chunks == 1;
    const unsigned char *chunk = p + pos;
    if (is_format) {
      if (size < 16) return false;
      int format = le16(chunk);
      uint32_t rate = le32(chunk + 4);
      channels = le16(chunk + 2);
      bits = le16(chunk + 14);
      if (format != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16) ||
          rate < 1 || rate > 192000)
        return false;
    } else if (is_data) {
      if (channels == 0 || ++data_chunks > 1 || size == 0) return false;
      if (bits == 16) {
        // Allegro reads whole frames of 16-bit words; for odd sizes that can be a byte more.
        size_t frames = (channels == 2 ? ((size_t)size + 1) / 2 : size) / 2;
        if (frames * channels * 2 > n - pos) return false;
        size = (uint32_t)(frames * channels * 2);
      }
    }
    pos += size;
  }
  return data_chunks == 1;
}

// Allegro's VOC loader reads the version words and then one sound block at offset 26, whatever
// the header's own offset field says, and makes a sample of the length that block declares.
bool voc_fits(const unsigned char *p, size_t n) {
  static const char magic[] = "Creative Voice File\x1a";
  if (n < 30 || memcmp(p, magic, sizeof magic - 1) != 0) return false;
  int version = le16(p + 22), subversion = le16(p + 24);
  if ((version != 0x010A && version != 0x0114) || (subversion != 0x1129 && subversion != 0x111f))
    return false;
  const size_t pos = 26;
  int type = p[pos];
  uint32_t size = (uint32_t)p[pos + 1] | (uint32_t)p[pos + 2] << 8 | (uint32_t)p[pos + 3] << 16;
  const unsigned char *block = p + pos + 4;
  if (size > n - pos - 4) return false;
  if (type == 1) return size > 2 && block[1] == 0;  // 8-bit samples, unpacked
  if (type == 9) {
    if (size <= 12) return false;
    int bits = block[4], channels = block[5];
    return le16(block) >= 1 && (bits == 8 || bits == 16) && channels == 1;
  }
  return false;
}

// A standard MIDI file, read as Allegro's loader reads it: a RIFF wrapper skipped up to its
// "RMID" chunk, a header whose own length is passed over (six bytes are read whatever it
// says), then as many tracks as the header counts, each allocated at the length it declares.
bool midi_file_fits(const unsigned char *p, size_t n) {
  size_t pos = 0;
  if (n >= 8 && memcmp(p, "RIFF", 4) == 0) {
    pos = 8;
    for (;;) {
      if (n - pos < 8) return false;
      bool found = memcmp(p + pos, "RMID", 4) == 0;
      pos += 4;
      if (found) break;
      uint32_t skip = le32(p + pos);
      pos += 4;
      if (skip > n - pos) return false;
      pos += skip;
    }
    pos += 8;
  }
  if (n < pos || n - pos < 14 || memcmp(p + pos, "MThd", 4) != 0) return false;
  int type = be16(p + pos + 8), tracks = be16(p + pos + 10), divisions = be16(p + pos + 12);
  if ((type != 0 && type != 1) || tracks < 1 || tracks > 32 || divisions == 0) return false;
  pos += 14;
  uint64_t song = 0;
  for (int t = 0; t < tracks; t++) {
    if (n - pos < 8 || memcmp(p + pos, "MTrk", 4) != 0) return false;
    uint32_t size = be32(p + pos + 4);
    pos += 8;
    uint64_t ticks = 0;
    if (size == 0 || size > n - pos || !midi_track_fits(p + pos, size, &ticks)) return false;
    song += ticks;
    pos += size;
  }
  return song > 0;
}

}  // namespace

int sound_file_bytes_fit(const char *extension, const void *bytes, size_t size) {
  const unsigned char *p = (const unsigned char *)bytes;
  if (ustricmp(extension, "wav") == 0) return wav_fits(p, size) ? -1 : 0;
  if (ustricmp(extension, "voc") == 0) return voc_fits(p, size) ? -1 : 0;
  if (ustricmp(extension, "mid") == 0) return midi_file_fits(p, size) ? -1 : 0;
  return 0;
}

// The file's bytes, read once from a regular file of at most the size a sound may have.
static unsigned char *read_sound_file(const char *path, size_t *size) {
  return read_regular_file(path, SOUND_FILE_MAX_BYTES, size);
}

int sound_file_fits(const char *path) {
  size_t size = 0;
  unsigned char *bytes = read_sound_file(path, &size);
  if (!bytes) return 0;
  int fits = sound_file_bytes_fit(get_extension(path), bytes, size);
  free(bytes);
  return fits;
}

// Allegro reads the bytes that were checked, from a private copy in memory: the file at
// path may change after the check, the copy cannot.
static void *load_checked_sound(const char *path, int midi) {
  size_t size = 0;
  unsigned char *bytes = read_sound_file(path, &size);
  if (!bytes) return NULL;
  const char *extension = get_extension(path);
  void *loaded = NULL;
  char name[64];
  int fd = sound_file_bytes_fit(extension, bytes, size) ? memory_file_with(bytes, size, name, sizeof name) : -1;
  free(bytes);
  if (fd < 0) return NULL;
  if (midi)
    loaded = ustricmp(extension, "mid") == 0 ? (void *)load_midi(name) : NULL;
  else if (ustricmp(extension, "wav") == 0)
    loaded = load_wav(name);
  else if (ustricmp(extension, "voc") == 0)
    loaded = load_voc(name);
  close(fd);
  return loaded;
}

SAMPLE *load_checked_sample(const char *path) { return (SAMPLE *)load_checked_sound(path, 0); }

MIDI *load_checked_midi(const char *path) { return (MIDI *)load_checked_sound(path, -1); }
