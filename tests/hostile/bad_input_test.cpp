// Damaged and hostile files against every loader of the game, one table: each row names the
// loader, the file and the outcome the player must see. Every row runs in a child process
// under a time limit, so a crash or a hang fails its row instead of the whole run, and
// (outside sanitizer builds) the largest single allocation is measured against the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base.h"
#include "content/content.h"
#include "content/content_fixtures.h"
#include "game/game.h"
#include "online/online.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "shell/shell.h"
#include "support/test_support.h"
#include "ui/ui.h"

// ---- The largest allocation a loader asks for ----
// The test program's own malloc family takes the place of the C library's for every shared
// library too, so Allegro's and libvorbis's requests are seen. Sanitizers bring their own.
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
static size_t largest_request;
void *malloc(size_t n)
{
  if (n > largest_request)
    largest_request = n;
  return __libc_malloc(n);
}
void *calloc(size_t count, size_t n)
{
  if (n && count <= SIZE_MAX / n && count * n > largest_request)
    largest_request = count * n;
  return __libc_calloc(count, n);
}
void *realloc(void *p, size_t n)
{
  if (n > largest_request)
    largest_request = n;
  return __libc_realloc(p, n);
}
}
#define MEASURES_ALLOCATIONS 1
#else
static size_t largest_request;
#define MEASURES_ALLOCATIONS 0
#endif

namespace {

// ---- Building files ----

void put_be32(std::string &s, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    s += (char)((v >> shift) & 255);
}
void put_be16(std::string &s, int v)
{
  s += (char)((v >> 8) & 255);
  s += (char)(v & 255);
}
void put_le32(std::string &s, uint32_t v)
{
  for (int shift = 0; shift < 32; shift += 8)
    s += (char)((v >> shift) & 255);
}
void put_le16(std::string &s, int v)
{
  s += (char)(v & 255);
  s += (char)((v >> 8) & 255);
}

struct OBJECT {
  uint32_t type;
  std::string body;
  std::string properties;  // already encoded
  long declared_unpacked;  // -1: the body's size; other negative sizes mark packed objects
};

// An unpacked data file, as pack_fopen reads it without a password.
std::string datafile(const std::vector<OBJECT> &objects, bool nested = false)
{
  std::string b = nested ? "" : "slh.ALL.";
  put_be32(b, (uint32_t)objects.size());
  for (const OBJECT &o : objects) {
    b += o.properties;
    put_be32(b, o.type);
    put_be32(b, (uint32_t)o.body.size());
    put_be32(b, (uint32_t)(o.declared_unpacked == -1 ? (long)o.body.size() : o.declared_unpacked));
    b += o.body;
  }
  return b;
}

OBJECT object(const DATAFILE_ITEM &item) { return { (uint32_t)item.type, item.bytes, "", -1 }; }

// A data file packed with the game's password, as the main and sound data files are.
std::string with_password(const std::vector<DATAFILE_ITEM> &items)
{
  std::string path = make_scratch_dir("packed") + "/p.dat";
  write_datafile(path, items, VANTREL_TEST_DATA_PASSWORD);
  return read_file(path);
}

std::string bitmap_body(int bits, int w, int h, size_t pixel_bytes)
{
  std::string b;
  put_be16(b, bits);
  put_be16(b, w);
  put_be16(b, h);
  return b + std::string(pixel_bytes, '\1');
}

// A character data file: palette, 15 frames, then `extra`.
std::string character_file(const std::vector<OBJECT> &extra, OBJECT palette = object(palette_item()))
{
  std::vector<OBJECT> list = { palette };
  for (int k = 0; k < 15; k++)
    list.push_back(object(bitmap_item(8, 20, 1 + k)));
  list.insert(list.end(), extra.begin(), extra.end());
  return datafile(list);
}

std::string bmp(int32_t w, int32_t h, int bits, size_t pixel_bytes, int compression = 0)
{
  std::string info;
  put_le32(info, 40);
  put_le32(info, (uint32_t)w);
  put_le32(info, (uint32_t)h);
  put_le16(info, 1);
  put_le16(info, bits);
  put_le32(info, (uint32_t)compression);
  put_le32(info, 0);
  put_le32(info, 2835);
  put_le32(info, 2835);
  put_le32(info, 0);
  put_le32(info, 0);
  std::string palette(bits <= 8 ? 1024 : 0, '\0');
  std::string b = "BM";
  put_le32(b, (uint32_t)(14 + info.size() + palette.size() + pixel_bytes));
  put_le32(b, 0);
  put_le32(b, (uint32_t)(14 + info.size() + palette.size()));
  return b + info + palette + std::string(pixel_bytes, '\xff');
}

std::string pcx(int w, int h, int bytes_per_line)
{
  std::string b(128, '\0');
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8;
  b[8] = (char)((w - 1) & 255), b[9] = (char)((w - 1) >> 8);
  b[10] = (char)((h - 1) & 255), b[11] = (char)((h - 1) >> 8);
  b[65] = 1;
  b[66] = (char)(bytes_per_line & 255), b[67] = (char)(bytes_per_line >> 8);
  for (int i = 0; i < w * h; i++)
    b += (char)0xC1, b += (char)0xFF;
  b += '\x0c';
  return b + std::string(768, '\0');
}

std::string tga(int w, int h, int palette_colours)
{
  std::string b;
  b += '\0', b += '\1', b += '\1';
  put_le16(b, 0);
  put_le16(b, palette_colours);
  b += (char)24;
  put_le16(b, 0);
  put_le16(b, 0);
  put_le16(b, w);
  put_le16(b, h);
  b += (char)8, b += (char)0x20;
  return b + std::string((size_t)palette_colours * 3, '\0') + std::string((size_t)w * h, '\0');
}

// A colour-mapped run-length TGA (type 9) of 256 colours with the given packets.
std::string rle_tga(int w, int h, const std::string &packets)
{
  std::string b;
  b += '\0', b += '\1', b += '\x09';
  put_le16(b, 0);
  put_le16(b, 256);
  b += (char)24;
  put_le16(b, 0);
  put_le16(b, 0);
  put_le16(b, w);
  put_le16(b, h);
  b += (char)8, b += (char)0x20;
  return b + std::string(256 * 3, '\0') + packets;
}

// An IFF picture with 8 planes: chunky ("PBM ") or planar ("ILBM"), with the given body
// (by default w * h bytes of 0xFF).
std::string lbm(int w, int h, uint32_t cmap_bytes, bool planar = false, int compression = 0,
                std::string pixels = "")
{
  std::string body = "BMHD";
  put_be32(body, 20);
  put_be16(body, w);
  put_be16(body, h);
  body += std::string(4, '\0');
  body += (char)8, body += '\0', body += (char)compression, body += '\0';
  body += std::string(4, '\0');  // transparent colour, aspect ratio
  put_be16(body, w);
  put_be16(body, h);
  body += "CMAP";
  put_be32(body, cmap_bytes);
  body += std::string(cmap_bytes, '\0');
  if (pixels.empty())
    pixels = std::string((size_t)w * h, '\xff');
  body += "BODY";
  put_be32(body, (uint32_t)pixels.size());
  body += pixels;
  if (pixels.size() & 1)
    body += '\0';
  std::string b = "FORM";
  put_be32(b, (uint32_t)(4 + body.size()));
  return b + (planar ? "ILBM" : "PBM ") + body;
}

// The Ogg page checksum, so that an edited header still reaches libvorbis.
uint32_t ogg_crc(const std::string &page)
{
  uint32_t crc = 0;
  for (unsigned char c : page) {
    crc ^= (uint32_t)c << 24;
    for (int k = 0; k < 8; k++)
      crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

void refresh_ogg_page(std::string &ogg, size_t at)
{
  size_t segments = (unsigned char)ogg[at + 26], length = 27 + segments;
  for (size_t i = 0; i < segments; i++)
    length += (unsigned char)ogg[at + 27 + i];
  for (int i = 22; i < 26; i++)
    ogg[at + i] = 0;
  std::string page = ogg.substr(at, length);
  uint32_t crc = ogg_crc(page);
  for (int i = 0; i < 4; i++)
    ogg[at + 22 + i] = (char)((crc >> (8 * i)) & 255);
}

std::string ogg_with_rate(uint32_t rate)
{
  std::string ogg = make_ogg(1, 22050, 2000);
  size_t id = ogg.find("\x01vorbis");
  for (int i = 0; i < 4; i++)
    ogg[id + 12 + i] = (char)((rate >> (8 * i)) & 255);
  refresh_ogg_page(ogg, 0);
  return ogg;
}

// The length comes from the last page's position less the first audio page's start, so the
// stream needs more than one audio page: the default character's death sound has several.
std::string ogg_with_length(uint64_t samples)
{
  std::string ogg = read_file(std::string(VANTREL_RUN_DIR) + "/characters/dorvik/death.ogg");
  if (ogg.empty())
    return ogg;
  size_t last = ogg.rfind("OggS");
  for (int i = 0; i < 8; i++)
    ogg[last + 6 + i] = (char)((samples >> (8 * i)) & 255);
  refresh_ogg_page(ogg, last);
  return ogg;
}

// A stream of its own serial number, so that two streams in a row form two links.
std::string ogg_with_serial(std::string ogg, uint32_t serial)
{
  for (size_t at = ogg.find("OggS"); at != std::string::npos; at = ogg.find("OggS", at + 1)) {
    for (int i = 0; i < 4; i++)
      ogg[at + 14 + i] = (char)((serial >> (8 * i)) & 255);
    refresh_ogg_page(ogg, at);
  }
  return ogg;
}

// A standard MIDI file of the given tracks (their events, each after its delta time).
std::string midi_file(int divisions, const std::vector<std::string> &tracks, int type = 1)
{
  std::string b = "MThd";
  put_be32(b, 6);
  put_be16(b, type);
  put_be16(b, (int)tracks.size());
  put_be16(b, divisions);
  for (const std::string &t : tracks) {
    b += "MTrk";
    put_be32(b, (uint32_t)t.size());
    b += t;
  }
  return b;
}

// A track that plays a note for a beat of 96 ticks and ends.
const std::string a_beat("\0\x90\x3c\x40\x60\x80\x3c\x40\0\xff\x2f\0", 12);

// A RIFF chunk: its name, the size it declares and the bytes that follow.
std::string riff_chunk(const char *id, uint32_t size, const std::string &payload)
{
  std::string c = id;
  put_le32(c, size);
  return c + payload;
}

std::string replay_header(int32_t count)
{
  std::string b = std::string("KVL130", 6);
  put_le32(b, (uint32_t)count);
  b += std::string(32 + 32, '\0');
  for (int i = 0; i < 6; i++)
    put_le32(b, 0);
  return b;
}

// ---- Running one loader on one file ----

enum LOADER {
  MAIN_DATAFILE, SOUND_DATAFILE, CHARACTER_DATAFILE, FRAMES_PICTURE, CHARACTER_SOUND, OGG_STREAM,
  GAMEPAD_MAP, CONFIG_FILE, REPLAY_FILE, CHARACTER_MIDI,
  // A replay file made as long as its header's count says, all of it past the header a hole
  // that takes no room on disk.
  SPARSE_REPLAY_FILE,
  // The frames picture's header check alone, for files that Allegro refuses as well but
  // only after a long time.
  PICTURE_CHECK
};

std::string last_alert(void) { return recorded_alerts.empty() ? "" : recorded_alerts.back(); }

// Returns what the player sees, as a short text.
std::string run_loader(LOADER loader, const std::string &file_name, const std::string &bytes)
{
  mkdir("data", 0755);
  mkdir("characters", 0755);
  mkdir("characters/c", 0755);
  content_alert = record_alert;
  recorded_alerts.clear();
  create_log();
  switch (loader) {
    case MAIN_DATAFILE:
      write_file("data/data.dat", bytes);
      return load_main_data() ? "loaded" : "Failed to load datafile.";
    case SOUND_DATAFILE: {
      write_file("data/sfx13.dat", bytes);
      load_sound_set();
      std::string log = read_file("log.txt");
      bool fallback = log.find(" could not load data/sfx13.dat\n no sounds loaded\n") != std::string::npos;
      SAMPLE **slots = (SAMPLE **)&sound_set;
      int loaded = 0;
      for (size_t i = 0; i < sizeof sound_set / sizeof *slots; i++)
        loaded += slots[i] != nullptr;
      destroy_sound_set();
      if (fallback)
        return "WAV files instead: " + std::to_string(recorded_alerts.size()) + " alerts";
      return std::to_string(loaded) + " of 22 sounds loaded";
    }
    case CHARACTER_DATAFILE:
    case FRAMES_PICTURE: {
      write_file("characters/c/c.txt", (loader == FRAMES_PICTURE ? "[frames] " : "[datafile] ") + file_name + "\n");
      write_file("characters/c/" + file_name, bytes);
      int from_datafile = 0;
      PALETTE pal;
      BITMAP *preview = load_character_preview("c", &from_datafile, pal);
      if (preview) {
        destroy_bitmap(preview);
        CHARACTER c;
        init_character(&c, "c", from_datafile);
        int loaded = load_character_frames(&c);
        destroy_character(&c);
        return loaded ? "loaded" : "game refused: " + last_alert();
      }
      return "skipped: " + last_alert();
    }
    case PICTURE_CHECK:
      return frames_picture_bytes_fit(get_extension(file_name.c_str()), bytes.data(), bytes.size())
                 ? "passes the check"
                 : "refused by the check";
    case CHARACTER_SOUND: {
      write_file(file_name, bytes);
      SAMPLE *s = load_character_sound("[edge]", file_name.c_str());
      if (s)
        destroy_sample(s);
      return s ? "loaded" : "silent";
    }
    case OGG_STREAM: {
      OGG_DECODER *d = ogg_open_memory(bytes.data(), (long)bytes.size());
      if (!d)
        return "not an ogg";
      SAMPLE *s = ogg_decode_sample(d);
      ogg_close(d);
      if (s)
        destroy_sample(s);
      return s ? "decoded" : "no sample";
    }
    case GAMEPAD_MAP: {
      for (int &m : gamepad_map)
        m = 99;
      int used = load_gamepad_map(bytes.data(), (long)bytes.size());
      return used ? "used, up = " + std::to_string(gamepad_map[0]) : "ignored";
    }
    case CONFIG_FILE: {
      write_file("vantrel.cfg", bytes);
      for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table })
        if (!*t)
          *t = create_hiscore_table();
      init_controls(&player_controls);
      game_options.music_volume = 77;
      load_config();
      return game_options.music_volume == 77 ? "options kept" : "defaults";
    }
    case CHARACTER_MIDI: {
      write_file("characters/c/c.txt", "[bgmusic] m.mid\n");
      write_file("characters/c/m.mid", bytes);
      CHARACTER c;
      init_character(&c, "c", 0);
      load_character_sounds(&c);
      std::string outcome = c.bg_midi ? "music" : "no music";
      destroy_character(&c);
      return outcome;
    }
    case SPARSE_REPLAY_FILE:
    case REPLAY_FILE: {
      write_file("r.kvl", bytes);
      if (loader == SPARSE_REPLAY_FILE && bytes.size() >= 10) {
        long long count = (int32_t)((uint8_t)bytes[6] | (uint8_t)bytes[7] << 8 |
                                    (uint8_t)bytes[8] << 16 | (uint32_t)(uint8_t)bytes[9] << 24);
        if (truncate("r.kvl", REPLAY_HEADER_BYTES + count * REPLAY_ENTRY_BYTES) != 0)
          return "no sparse file";
      }
      REPLAY *r = load_replay("r.kvl");
      if (r)
        destroy_replay(r);
      return std::string(r ? "loaded" : "refused") + ", peek " +
             std::to_string(peek_replay_value("r.kvl", 2));
    }
  }
  return "?";
}

struct RESULT {
  std::string outcome;
  int signal;  // 0, or the signal that ended the child (SIGALRM for a hang)
  size_t largest;
};

RESULT run_isolated(const std::function<std::string()> &work)
{
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return { "no pipe", 0, 0 };
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    alarm(20);
    largest_request = 0;
    std::string outcome = work();
    size_t largest = largest_request;
    std::string report = std::string((const char *)&largest, sizeof largest) + outcome;
    if (write(pipe_fds[1], report.data(), report.size()) < 0)
      _exit(3);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  char block[4096];
  ssize_t got;
  while ((got = read(pipe_fds[0], block, sizeof block)) > 0)
    report.append(block, (size_t)got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  RESULT r = { "", WIFSIGNALED(status) ? WTERMSIG(status) : 0, 0 };
  if (report.size() >= sizeof r.largest) {
    memcpy(&r.largest, report.data(), sizeof r.largest);
    r.outcome = report.substr(sizeof r.largest);
  }
  return r;
}

RESULT run_isolated(LOADER loader, const std::string &file_name, const std::string &bytes)
{
  return run_isolated([&] { return run_loader(loader, file_name, bytes); });
}

struct ROW {
  const char *what;
  LOADER loader;
  const char *file_name;
  std::function<std::string()> bytes;
  std::string expected;
};

const std::string skipped = "skipped: CUSTOM CHARACTER|failed loading: characters/c/";

std::string bad_utf8_gamepad(const char *tail) { return std::string("up = jump\nb1 = ") + tail + "\n"; }

std::vector<ROW> rows(void)
{
  // A good WAV file as the sound fixtures write it: 36 bytes of headers, then its data chunk.
  std::string wav_dir = make_scratch_dir("wavfile");
  write_wav(wav_dir + "/w.wav");
  const std::string good_wav = read_file(wav_dir + "/w.wav");
  OBJECT short_palette = object(palette_item());
  short_palette.body.resize(600);
  OBJECT bright_palette = object(palette_item());
  bright_palette.body[4 * 200] = (char)200;  // six-bit colours only
  OBJECT named_bitmap = object(bitmap_item(8, 8, 1));
  put_be32(named_bitmap.properties, (uint32_t)DAT_PROPERTY);
  put_be32(named_bitmap.properties, (uint32_t)DAT_ID('N', 'A', 'M', 'E'));
  put_be32(named_bitmap.properties, 4);
  named_bitmap.properties += "\xc0\xafxy";
  OBJECT packed_alone = object(bitmap_item(8, 8, 1));
  packed_alone.declared_unpacked = -64;
  std::string font_huge_range;
  put_be16(font_huge_range, 0);
  put_be16(font_huge_range, 1);
  font_huge_range += '\1';
  put_be32(font_huge_range, 32);
  put_be32(font_huge_range, 0x7fffffff);
  // One range of 1-bit glyphs and one of 8-bit glyphs, a glyph each.
  std::string font_mixed;
  put_be16(font_mixed, 0);
  put_be16(font_mixed, 2);
  font_mixed += '\1';
  put_be32(font_mixed, 32);
  put_be32(font_mixed, 32);
  put_be16(font_mixed, 8);
  put_be16(font_mixed, 1);
  font_mixed += '\xff';
  font_mixed += '\x08';
  put_be32(font_mixed, 33);
  put_be32(font_mixed, 33);
  put_be16(font_mixed, 1);
  put_be16(font_mixed, 1);
  font_mixed += '\x05';
  std::string font_plain = font_mixed;
  font_plain[4 + 9 + 5] = '\1';  // the second range's kind
  std::string sample_huge;
  put_be16(sample_huge, 16);
  put_be16(sample_huge, 22050);
  put_be32(sample_huge, 0x40000000);
  sample_huge += std::string(100, '\0');
  std::string midi_huge;
  put_be16(midi_huge, 120);
  put_be32(midi_huge, 0x7ffffff0);
  // A datafile's MIDI item: the divisions and 32 tracks; the first one a beat cut before its end.
  std::string midi_endless;
  put_be16(midi_endless, 96);
  put_be32(midi_endless, 8);
  midi_endless += a_beat.substr(0, 8);
  for (int t = 1; t < 32; t++)
    put_be32(midi_endless, 0);

  return {
    // The main data file, packed with the password, and the sound data file.
    { "main data: a file of another shape", MAIN_DATAFILE, "", [] { return with_password({ palette_item() }); },
      "Failed to load datafile." },
    { "main data: a cut header", MAIN_DATAFILE, "", [] { return std::string("slh.ALL.\0\0", 10); },
      "Failed to load datafile." },
    { "sound data: a bitmap of 0 bytes", SOUND_DATAFILE, "",
      [] { return with_password({ raw_item(make_ogg(1, 8000, 300)), { DAT_BITMAP, "" } }); },
      "WAV files instead: 22 alerts" },
    { "sound data: items that are no Ogg streams", SOUND_DATAFILE, "",
      [] { return with_password({ raw_item("not an ogg") }); }, "0 of 22 sounds loaded" },
    // Character data files: every object measured against its bytes.
    { "character data: a zero-size bitmap", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_BITMAP, "", "", -1 } }); }, skipped + "c.dat|character will be skipped" },
    { "character data: a bitmap of 65535 x 65535 in 900 bytes", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_BITMAP, bitmap_body(8, 65535, 65535, 894), "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a 32-bit bitmap one byte short", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_BITMAP, bitmap_body(-32, 4, 4, 63), "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a bitmap of an unknown depth", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_BITMAP, bitmap_body(12, 2, 2, 100), "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a short palette", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({}, short_palette); }, skipped + "c.dat|character will be skipped" },
    { "character data: a palette colour beyond six bits", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({}, bright_palette); }, skipped + "c.dat|character will be skipped" },
    { "character data: a font whose range asks for two billion glyphs", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ { (uint32_t)DAT_FONT, font_huge_range, "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a font of 1-bit and 8-bit glyphs, drawn with the routines of one kind", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ { (uint32_t)DAT_FONT, font_mixed, "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a font of 1-bit glyphs in two ranges", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ { (uint32_t)DAT_FONT, font_plain, "", -1 } }); }, "loaded" },
    { "character data: a sample longer than its bytes", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ { (uint32_t)DAT_SAMPLE, sample_huge, "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a MIDI track longer than the file", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ { (uint32_t)DAT_MIDI, midi_huge, "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a MIDI track without its end", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ { (uint32_t)DAT_MIDI, midi_endless, "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: an empty raw item", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ object(raw_item("")) }); }, skipped + "c.dat|character will be skipped" },
    { "character data: a nested file that is cut short", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_FILE, datafile({ object(bitmap_item(4, 4, 1)) }, true).substr(0, 20), "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: a name that is no UTF-8", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ named_bitmap }); }, skipped + "c.dat|character will be skipped" },
    { "character data: an object packed on its own", CHARACTER_DATAFILE, "c.dat",
      [=] { return character_file({ packed_alone }); }, skipped + "c.dat|character will be skipped" },
    { "character data: a run-length sprite", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_RLE_SPRITE, bitmap_body(8, 2, 2, 8), "", -1 } }); },
      skipped + "c.dat|character will be skipped" },
    { "character data: an end marker as an item", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_END, "x", "", -1 } }); }, skipped + "c.dat|character will be skipped" },
    { "character data: a good file with a nested file", CHARACTER_DATAFILE, "c.dat",
      [] { return character_file({ { (uint32_t)DAT_FILE, datafile({ object(bitmap_item(4, 4, 1)) }, true), "", -1 } }); },
      "loaded" },
    // Frames pictures: the header is read before Allegro's loader.
    { "picture: 65536 x 65537 wraps 32 bits", FRAMES_PICTURE, "c.bmp", [] { return bmp(65536, 65537, 8, 2000); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: a negative height", FRAMES_PICTURE, "c.bmp", [] { return bmp(40, -20, 8, 800); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: 30000 x 30000 from 2 KB", FRAMES_PICTURE, "c.bmp", [] { return bmp(30000, 30000, 8, 2048); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: a short file with a huge height", FRAMES_PICTURE, "c.bmp", [] { return bmp(4, 1000000, 8, 64); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: a zero height with a huge width", FRAMES_PICTURE, "c.bmp", [] { return bmp(2000000000, 0, 8, 16); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: run-length pixels declaring a huge sheet", FRAMES_PICTURE, "c.bmp", [] { return bmp(8192, 100000, 8, 4, 1); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: uncompressed pixels cut short", FRAMES_PICTURE, "c.bmp", [] { return bmp(64, 64, 8, 64 * 63); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: PCX lines longer than the picture", FRAMES_PICTURE, "c.pcx", [] { return pcx(4, 4, 4000); },
      skipped + "c.pcx|character will be skipped" },
    { "picture: PCX of 65535 columns", FRAMES_PICTURE, "c.pcx", [] { return pcx(65535, 1, 65535); },
      skipped + "c.pcx|character will be skipped" },
    { "picture: TGA with 300 palette colours", FRAMES_PICTURE, "c.tga", [] { return tga(4, 4, 300); },
      skipped + "c.tga|character will be skipped" },
    { "picture: a run-length TGA packet running past its row (found by fuzzing)", FRAMES_PICTURE,
      "c.tga", [] { return rle_tga(4, 2, std::string("\xff\x01\x83\x01", 4)); },
      skipped + "c.tga|character will be skipped" },
    { "picture: a run-length TGA cut short", FRAMES_PICTURE, "c.tga",
      [] { return rle_tga(4, 2, std::string("\x83\x01", 2)); }, skipped + "c.tga|character will be skipped" },
    { "picture: a run-length TGA whose packets end on its rows reaches the frame search", FRAMES_PICTURE, "c.tga",
      [] { return rle_tga(4, 2, std::string("\x83\x01\x01\x01\x02\x81\x01", 7)); },
      "game refused: CUSTOM CHARACTER|failed to load characters/c/c.tga|palette might be messed up or frames are too few or unaligned" },
    { "picture: a run-length BMP", FRAMES_PICTURE, "c.bmp", [] { return bmp(16, 8, 8, 128, 1); },
      skipped + "c.bmp|character will be skipped" },
    { "picture: IFF colour map of 1000 bytes", FRAMES_PICTURE, "c.lbm", [] { return lbm(4, 4, 1000 - 1000 % 3); },
      skipped + "c.lbm|character will be skipped" },
    { "picture: chunky IFF of an odd width, whose padded rows overflow (found by fuzzing)",
      FRAMES_PICTURE, "c.lbm", [] { return lbm(1, 2, 768); }, skipped + "c.lbm|character will be skipped" },
    { "picture: planar IFF 4 wide, whose 2-byte rows unpack to 16 pixels", FRAMES_PICTURE, "c.lbm",
      [] { return lbm(4, 2, 768, true, 0, std::string(2 * 2 * 8, '\0')); },
      skipped + "c.lbm|character will be skipped" },
    { "picture: packed IFF with a packet running past its row", FRAMES_PICTURE, "c.lbm",
      [] { return lbm(2, 2, 768, false, 1, std::string("\x03\x01\x01\x01\x01\x01\x01\x01\x01", 9)); },
      skipped + "c.lbm|character will be skipped" },
    { "picture: packed IFF cut short", FRAMES_PICTURE, "c.lbm",
      [] { return lbm(2, 2, 768, false, 1, std::string("\x01\x01\x01", 3)); },
      skipped + "c.lbm|character will be skipped" },
    { "picture: packed IFF whose packets end on its rows passes the header check", FRAMES_PICTURE,
      "c.lbm", [] { return lbm(2, 2, 768, false, 1, std::string("\x01\x01\x01\xff\x02", 5)); },
      "game refused: CUSTOM CHARACTER|failed to load characters/c/c.lbm|palette might be messed up or frames are too few or unaligned" },
    { "picture: planar IFF 16 wide passes the header check", FRAMES_PICTURE, "c.lbm",
      [] { return lbm(16, 2, 768, true, 0, std::string(2 * 2 * 8, '\0')); },
      "game refused: CUSTOM CHARACTER|failed to load characters/c/c.lbm|palette might be messed up or frames are too few or unaligned" },
    // Allegro reads only whole colours of a palette chunk and then takes the next bytes for
    // the next chunk: the check must walk the chunks as it does.
    { "picture: IFF palette of one byte, after which Allegro skips 1.8 GB a word at a time (found by fuzzing)",
      PICTURE_CHECK, "c.lbm",
      [] {
        return std::string("FORM\0\0\x13\x38PBM BMHD\0\0\0\x14\0\x04\0\x02\0\0\0\0\x02\x02\0\0\0\0\x01\x01"
                           "\0\x04\0\x02" "CMAP\0\0\0\x01\0\x01\xf1\0\x6c\x6f\x91\0", 56);
      },
      "refused by the check" },
    { "picture: a good IFF picture passes the check", PICTURE_CHECK, "c.lbm", [] { return lbm(2, 2, 768); },
      "passes the check" },
    { "picture: IFF palette of four bytes whose last one starts a palette of 341 colours", FRAMES_PICTURE, "c.lbm",
      [] {
        // Walked with its whole length, the palette is followed by a chunk "MAP\0" of 256 KB
        // and a good picture; Allegro reads a palette of 1,024 bytes into 256 colours.
        std::string good = lbm(2, 2, 768);
        return good.substr(0, 40) + "CMAP" + std::string("\0\0\0\x04\0\0\0C", 8) + "MAP" +
               std::string("\0\0\x04\0\0", 5) + std::string(0x40000, '\0') + good.substr(40);
      },
      skipped + "c.lbm|character will be skipped" },
    { "picture: a second IFF body before the palette, whose picture Allegro would leak", FRAMES_PICTURE, "c.lbm",
      [] {
        std::string good = lbm(2, 2, 0);
        std::string body = good.substr(good.find("BODY"));
        return good.substr(0, 40) + body + body + good.substr(40, 8);
      },
      skipped + "c.lbm|character will be skipped" },
    { "picture: chunky IFF of an even width passes the header check", FRAMES_PICTURE, "c.lbm",
      [] { return lbm(2, 2, 768); },
      "skipped: CUSTOM CHARACTER|failed loading: characters/c/c.lbm|transparent color must be index 255 (no such pixel found)" },
    { "picture: an all-transparent sheet passes the header check", FRAMES_PICTURE, "c.bmp", [] { return bmp(16, 8, 8, 128); },
      "skipped: CUSTOM CHARACTER|failed loading: characters/c/c.bmp|transparent color must be index 255 (no such pixel found)" },
    { "definition: a file name that is no UTF-8 names nothing (found by fuzzing)", FRAMES_PICTURE, "c\xd2.bmp",
      [] { return bmp(16, 8, 8, 128); }, "skipped: " },
    // Sounds: Ogg streams whose header makes no sense.
    { "ogg: a rate of 500 Hz", OGG_STREAM, "", [] { return ogg_with_rate(500); }, "no sample" },
    { "ogg: a rate of 4 MHz", OGG_STREAM, "", [] { return ogg_with_rate(4000000); }, "no sample" },
    { "ogg: an edited rate within reason still plays", OGG_STREAM, "", [] { return ogg_with_rate(11025); }, "decoded" },
    { "ogg: a length of 2^40 samples", OGG_STREAM, "", [] { return ogg_with_length(1ull << 40); }, "no sample" },
    { "ogg: a length of 500 million samples from 9 KB", OGG_STREAM, "", [] { return ogg_with_length(500000000); }, "no sample" },
    { "ogg: links with different channel counts", OGG_STREAM, "",
      [] { return make_ogg(1, 22050, 1000) + ogg_with_serial(make_ogg(2, 22050, 1000), 77); }, "no sample" },
    { "ogg: links that agree still play", OGG_STREAM, "",
      [] { return make_ogg(1, 22050, 1000) + ogg_with_serial(make_ogg(1, 22050, 1000), 77); }, "decoded" },
    { "character sound: an ogg file of 4 MHz", CHARACTER_SOUND, "s.ogg", [] { return ogg_with_rate(4000000); }, "silent" },
    { "character sound: a WAV file cut inside its header", CHARACTER_SOUND, "s.wav",
      [=] { return good_wav.substr(0, 30); }, "silent" },
    { "character sound: a WAV data chunk of four gigabytes (found by fuzzing)", CHARACTER_SOUND, "s.wav",
      [=] {
        std::string w = good_wav;
        size_t data = w.find("data");
        w.replace(data + 4, 4, std::string("\xac\x14\xff\xff", 4));
        return w;
      },
      "silent" },
    { "character sound: a good WAV file", CHARACTER_SOUND, "s.wav",
      [=] { return good_wav; }, "loaded" },
    // Allegro reads every chunk to the end of the file and skips no pad byte after one of odd
    // size: the check must meet the same data chunks it does.
    { "character sound: a second WAV data chunk of two gigabytes", CHARACTER_SOUND, "s.wav",
      [=] { return good_wav + riff_chunk("data", 0x7fffffff, ""); }, "silent" },
    { "character sound: a WAV chunk of odd size whose next name is a data chunk of 58 MB", CHARACTER_SOUND, "s.wav",
      [=] {
        // Read with a pad byte, the bytes after the odd chunk are one chunk of 229,120 bytes
        // and then the good data chunk; read as Allegro does, they are a data chunk of 58 MB.
        return good_wav.substr(0, 36) + riff_chunk("junk", 1, std::string(1, '\0')) +
               riff_chunk("data", 0x037f0000, std::string(229121, '\0')) + good_wav.substr(36);
      },
      "silent" },
    { "character sound: a WAV file with a chunk after its data still plays", CHARACTER_SOUND, "s.wav",
      [=] { return good_wav + riff_chunk("LIST", 4, "INFO"); }, "loaded" },
    { "character sound: a VOC block longer than the file", CHARACTER_SOUND, "s.voc",
      [] { return std::string("Creative Voice File\x1a\x1a\x00\x0a\x01\x29\x11\x01\xff\xff\xff\xa6\x00", 32); },
      "silent" },
    // Allegro reads the block at offset 26 whatever the header's offset field says; this one
    // is too short for its own header, and Allegro asks for a sample of -1 bytes.
    { "character sound: a VOC header pointing past the block Allegro reads", CHARACTER_SOUND, "s.voc",
      [] {
        return std::string("Creative Voice File\x1a\x20\x00\x0a\x01\x29\x11", 26) +
               std::string("\x01\x01\x00\x00\x00\x00", 6) + std::string("\x01\x04\x00\x00\xa6\x00\x80\x80", 8);
      },
      "silent" },
    { "character sound: a good VOC file", CHARACTER_SOUND, "s.voc",
      [] {
        return std::string("Creative Voice File\x1a\x1a\x00\x0a\x01\x29\x11", 26) +
               std::string("\x01\x06\x00\x00\xa6\x00\x80\x90\x70\x80", 10) + std::string(1, '\0');
      },
      "loaded" },
    // A character's MIDI music: Allegro allocates every track at its declared length, and its
    // player reads events until an end-of-track event, indexing its tables with data bytes.
    { "music: a good MIDI file", CHARACTER_MIDI, "", [] { return midi_file(96, { a_beat }); }, "music" },
    { "music: tempo, running status, a program change, a sysex and a long delta time", CHARACTER_MIDI, "",
      [] {
        return midi_file(96, { std::string("\0\xff\x51\x03\x07\xa1\x20\0\x90\x3c\x40\x60\x3c\0\0\xff\x2f\0", 18),
                               std::string("\0\xc0\x05\0\xf0\x02\x7e\xf7\0\x91\x40\x50\x81\x80\x80\x00\x81\x40\0\0\xff\x2f\0", 23) });
      },
      "music" },
    { "music: a MIDI file inside a RIFF wrapper", CHARACTER_MIDI, "",
      [] {
        std::string smf = midi_file(96, { a_beat });
        return riff_chunk("RIFF", (uint32_t)(12 + smf.size()), "RMIDdata") + std::string(4, '\0') + smf;
      },
      "music" },
    { "music: a MIDI track of four gigabytes", CHARACTER_MIDI, "",
      [] {
        std::string b = midi_file(96, { a_beat });
        b.replace(18, 4, "\xff\xff\xff\xf0");
        return b;
      },
      "no music" },
    { "music: a MIDI track without its end", CHARACTER_MIDI, "",
      [] { return midi_file(96, { a_beat.substr(0, 8) }); }, "no music" },
    { "music: bytes after a MIDI track's end", CHARACTER_MIDI, "",
      [] { return midi_file(96, { a_beat + std::string("\0\xc0\xc8", 3) }); }, "no music" },
    { "music: a note of 200", CHARACTER_MIDI, "",
      [] { return midi_file(96, { std::string("\0\x90\xc8\x40\x60\xff\x2f\0", 8) }); }, "no music" },
    { "music: a running status before any status", CHARACTER_MIDI, "",
      [] { return midi_file(96, { std::string("\0\x3c\x40\x60\xff\x2f\0", 7) }); }, "no music" },
    { "music: a song that takes no time, which a looping player restarts forever", CHARACTER_MIDI, "",
      [] { return midi_file(96, { std::string("\0\x90\x3c\x40\0\xff\x2f\0", 8) }); }, "no music" },
    { "music: zero beat divisions, which the player divides by", CHARACTER_MIDI, "",
      [] { return midi_file(0, { a_beat }); }, "no music" },
    { "music: a sysex longer than its track", CHARACTER_MIDI, "",
      [] { return midi_file(96, { std::string("\0\xf0\x7f\x01\x60\xff\x2f\0", 8) }); }, "no music" },
    // The joystick map: broken UTF-8 is ignored before Allegro's parser could loop on it.
    { "gamepad: good text", GAMEPAD_MAP, "", [] { return bad_utf8_gamepad("left"); }, "used, up = 16" },
    { "gamepad: eight bytes of broken UTF-8", GAMEPAD_MAP, "", [] { return std::string("\xf8\x88\x80\x80\x80=\xc0\n", 8); }, "ignored" },
    { "gamepad: a lone continuation byte", GAMEPAD_MAP, "", [] { return bad_utf8_gamepad("\x80"); }, "ignored" },
    { "gamepad: an overlong slash", GAMEPAD_MAP, "", [] { return bad_utf8_gamepad("\xc0\xaf"); }, "ignored" },
    { "gamepad: a sequence cut at the end", GAMEPAD_MAP, "", [] { return std::string("b1 = jump\xe2\x82"); }, "ignored" },
    { "gamepad: a surrogate", GAMEPAD_MAP, "", [] { return bad_utf8_gamepad("\xed\xa0\x80"); }, "ignored" },
    { "gamepad: a NUL byte", GAMEPAD_MAP, "", [] { return std::string("up = jump\n\0b1 = left\n", 21); }, "ignored" },
    { "gamepad: over 64 KB", GAMEPAD_MAP, "", [] { return std::string(70000, '#'); }, "ignored" },
    { "gamepad: lines without an equals sign (found by fuzzing)", GAMEPAD_MAP, "",
      [] { return std::string("up uq\nright up"); }, "used, up = 0" },
    { "gamepad: entries inside a section are not the map's", GAMEPAD_MAP, "",
      [] { return std::string("[pad]\nup = jump\n"); }, "used, up = 0" },
    { "gamepad: names ignore case and blanks, comments are skipped", GAMEPAD_MAP, "",
      [] { return std::string("# up = left\r\n  UP\t=  Jump  \r\n"); }, "used, up = 16" },
    { "gamepad: a UTF-8 word is only no action", GAMEPAD_MAP, "", [] { return std::string("up = s\xc3\xa4ule\n"); }, "used, up = 0" },
    // The configuration file and replays: damaged files fall back or are refused.
    { "config: no bytes", CONFIG_FILE, "", [] { return std::string(); }, "defaults" },
    { "config: an unpacked file cut inside the options", CONFIG_FILE, "", [] { return std::string("slh.\1\0\0\0\2", 9); }, "defaults" },
    { "config: garbage with the packed magic", CONFIG_FILE, "", [] { return std::string("slh!") + std::string(300, '\xee'); }, "defaults" },
    { "replay: a count of two billion entries", REPLAY_FILE, "", [] { return replay_header(0x7fffffff); }, "refused, peek 0" },
    { "replay: a negative count", REPLAY_FILE, "", [] { return replay_header(-5); }, "refused, peek -1" },
    // All-zero entries add nothing to the checksum: only the bound on a game's length tells
    // these from a game, before anything is allocated or read.
    { "replay: 2 GiB of zero entries, 4 KB on disk", SPARSE_REPLAY_FILE, "",
      [] { return replay_header((int32_t)((2147483647LL - REPLAY_HEADER_BYTES) / REPLAY_ENTRY_BYTES)); },
      "refused, peek 0" },
    { "replay: 10 GiB of zero entries, the largest count a header holds", SPARSE_REPLAY_FILE, "",
      [] { return replay_header(0x7fffffff); }, "refused, peek 0" },
    { "replay: one entry more than the longest game makes", SPARSE_REPLAY_FILE, "",
      [] { return replay_header(REPLAY_MAX_ENTRIES + 1); }, "refused, peek 0" },
    { "replay: cut inside the count", REPLAY_FILE, "", [] { return replay_header(3).substr(0, 8); }, "refused, peek -1" },
    { "replay: cut inside the name lists by what is there", REPLAY_FILE, "", [] { return replay_header(3).substr(0, 40); },
      "refused, peek 0" },
  };
}

TEST(BadInput, EveryLoaderRefusesCleanly)
{
  std::string dir = make_scratch_dir("badinput");
  ScopedChdir cd(dir);
  for (const ROW &row : rows()) {
    std::string bytes = row.bytes();
    RESULT r = run_isolated(row.loader, row.file_name, bytes);
    EXPECT_EQ(r.signal, 0) << row.what << ": ended by signal " << r.signal << (r.signal == SIGALRM ? " (hang)" : "");
    EXPECT_EQ(r.outcome, row.expected) << row.what;
    // Room for the unpacked file, the loaders' own tables and a decoded sound.
    if (MEASURES_ALLOCATIONS) {
      EXPECT_LE(r.largest, (size_t)(32u << 20) + 16 * bytes.size()) << row.what << ": largest allocation";
    }
  }
}

// What stands at a file's name may be no file at all: a pipe nobody writes to (an open
// would wait for a writer, a read for data), a pipe held open by a writer that never writes,
// a link to an endless device, a folder. Every reader of the game refuses each at once, as a
// file that is not there or does not load; none of them waits.
TEST(BadInput, ReadersTakeOnlyRegularFilesAndNeverWait)
{
  std::string dir = make_scratch_dir("notfiles");
  ScopedChdir cd(dir);
  enum KIND { PIPE, PIPE_WITH_WRITER, DEVICE, FOLDER };
  const struct {
    const char *what;
    KIND kind;
  } kinds[] = {
    {"a pipe", PIPE}, {"a pipe with a silent writer", PIPE_WITH_WRITER},
    {"a link to /dev/zero", DEVICE}, {"a folder", FOLDER},
  };
  const struct {
    const char *reader;
    const char *name;
    std::function<std::string()> read;
    std::string expected;
  } readers[] = {
    {"replay", "r.kvl",
     [] {
       REPLAY *r = load_replay("r.kvl");
       destroy_replay(r);
       return std::string(r ? "loaded" : "refused") + ", peek " +
              std::to_string(peek_replay_value("r.kvl", 0));
     },
     "refused, peek 0"},
    {"configuration", "vantrel.cfg",
     [] {
       for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table })
         if (!*t)
           *t = create_hiscore_table();
       game_options.music_volume = 77;
       load_config();
       return std::string(game_options.music_volume == 77 ? "options kept" : "defaults");
     },
     "defaults"},
    {"saved options", "vantrel.cfg",
     [] {
       GAME_OPTIONS o;
       o.music_volume = 77;
       load_saved_options(&o);
       return std::string(o.music_volume == 77 ? "options kept" : "defaults");
     },
     "defaults"},
    {"settings", "vantrel.ini",
     [] { return std::string(text_file_is_safe("vantrel.ini", 65536) ? "read" : "ignored"); },
     "ignored"},
    {"window scale setting", "vantrel.ini",
     [] { return std::to_string(read_scale_setting("vantrel.ini")); }, "0"},
    {"online server setting", "vantrel.ini",
     [] {
       char server[256];
       return std::string(read_server_setting("vantrel.ini", server, sizeof server) ? "read"
                                                                                  : "ignored");
     },
     "ignored"},
    {"character definition", "characters/c/c.txt",
     [] {
       int from_datafile = 0;
       PALETTE pal;
       BITMAP *preview = load_character_preview("c", &from_datafile, pal);
       if (preview)
         destroy_bitmap(preview);
       return std::string(preview ? "loaded" : "skipped");
     },
     "skipped"},
    {"character sound", "characters/c/s.wav",
     [] {
       SAMPLE *s = load_character_sound("[edge]", "characters/c/s.wav");
       if (s)
         destroy_sample(s);
       return std::string(s ? "loaded" : "silent");
     },
     "silent"},
  };
  mkdir("characters", 0755);
  mkdir("characters/c", 0755);
  create_log();
  for (const auto &k : kinds) {
    for (const auto &r : readers) {
      SCOPED_TRACE(std::string(r.reader) + " from " + k.what);
      switch (k.kind) {
      case PIPE:
      case PIPE_WITH_WRITER:
        ASSERT_EQ(mkfifo(r.name, 0644), 0);
        break;
      case DEVICE:
        ASSERT_EQ(symlink("/dev/zero", r.name), 0);
        break;
      case FOLDER:
        ASSERT_EQ(mkdir(r.name, 0755), 0);
        break;
      }
      const char *name = r.name;
      bool hold = k.kind == PIPE_WITH_WRITER;
      RESULT got = run_isolated([&] {
        // Opened for reading and writing, a pipe does not wait for the other end.
        if (hold && open(name, O_RDWR | O_NONBLOCK) < 0)
          return std::string("no writer");
        return r.read();
      });
      EXPECT_EQ(got.signal, 0) << (got.signal == SIGALRM ? "waited for ever" : "crashed");
      EXPECT_EQ(got.outcome, r.expected);
      if (k.kind == FOLDER)
        rmdir(r.name);
      else
        unlink(r.name);
    }
  }
}

// Every cut of a sound data file and every single-byte change in it: start-up goes on, with
// the sounds or with the fallback's message. Run in this process: a signal fails the test.
TEST(BadInput, EveryCutAndByteChangeOfTheSoundDataFileStartsCleanly)
{
  std::string dir = make_scratch_dir("sfxcuts");
  ScopedChdir cd(dir);
  std::string whole = with_password({ raw_item(make_ogg(1, 8000, 200)) });
  ASSERT_FALSE(whole.empty());
  const std::string fallback = "WAV files instead: 22 alerts";
  EXPECT_EQ(run_loader(SOUND_DATAFILE, "", whole), "1 of 22 sounds loaded");
  for (size_t keep = 0; keep < whole.size(); keep++)
    ASSERT_EQ(run_loader(SOUND_DATAFILE, "", whole.substr(0, keep)), fallback) << "cut at " << keep;
  int loaded = 0;
  for (size_t at = 0; at < whole.size(); at++) {
    std::string changed = whole;
    changed[at] = (char)(changed[at] ^ (at % 2 ? 0x80 : 0x01));
    loaded += run_loader(SOUND_DATAFILE, "", changed) != fallback;
  }
  EXPECT_GT(loaded, 0) << "some changes only touch the sound's bytes";

  // The game's own file, cut at spread-out points.
  std::string real = read_file(std::string(VANTREL_RUN_DIR) + "/data/sfx13.dat");
  if (real.empty())
    GTEST_SKIP() << "the content generator has not made data/sfx13.dat";
  EXPECT_EQ(run_loader(SOUND_DATAFILE, "", real), "22 of 22 sounds loaded");
  for (size_t k = 0; k < 40; k++) {
    size_t keep = real.size() * k / 40 + k;
    EXPECT_EQ(run_loader(SOUND_DATAFILE, "", real.substr(0, keep)), fallback) << "cut at " << keep;
  }
}

}  // namespace
