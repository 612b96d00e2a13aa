// "vantrel.cfg": options, the three highscore tables, the player's bindings and the last
// player name in one packed file. A damaged block falls back to its defaults on its own.
#include "game/game.h"

#include "base/base.h"
#include "input/input.h"
#include "scores/scores.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

char last_player_name[64];

static const char config_name[] = "vantrel.cfg";

// The check value's constants; changing them invalidates every stored options block.
static const unsigned int options_addend = 3517;
static const unsigned int options_multiplier = 29;

int options_checksum(const GAME_OPTIONS *o)
{
  unsigned int sum = (unsigned int)o->music_volume + (unsigned int)o->sound_volume +
                     (unsigned int)o->eye_candy + (unsigned int)o->rejump +
                     (unsigned int)o->fullscreen + (unsigned int)o->start_floor +
                     (unsigned int)o->start_floor_limit + (unsigned int)o->reserved;
  return (int)((sum + options_addend) * options_multiplier);
}

void read_options(GAME_OPTIONS *o, PACKFILE *f)
{
  GAME_OPTIONS in;
  int *fields[] = { &in.music_volume, &in.sound_volume, &in.eye_candy, &in.rejump,
                    &in.fullscreen, &in.start_floor, &in.start_floor_limit, &in.reserved };
  for (int *field : fields)
    *field = pack_igetl(f);
  pack_fread(in.character_name, sizeof in.character_name, f);
  in.checksum = pack_igetl(f);
  in.replay_sort = pack_igetl(f);
  // A block cut short by the end of the file cannot be trusted even if the sum matches.
  if (pack_feof(f) || options_checksum(&in) != in.checksum) {
    reset_options(o);
    return;
  }
  in.character_name[sizeof in.character_name - 1] = 0;
  *o = in;
}

void write_options(GAME_OPTIONS *o, PACKFILE *f)
{
  o->checksum = options_checksum(o);
  const int fields[] = { o->music_volume, o->sound_volume, o->eye_candy, o->rejump,
                         o->fullscreen, o->start_floor, o->start_floor_limit, o->reserved };
  for (int v : fields)
    pack_iputl(v, f);
  pack_fwrite(o->character_name, sizeof o->character_name, f);
  pack_iputl(o->checksum, f);
  pack_iputl(o->replay_sort, f);
}

// A PACKFILE that appends to a byte vector, for composing the file in memory.
static int memory_close(void *) { return 0; }
static int memory_getc(void *) { return EOF; }
static int memory_ungetc(int, void *) { return EOF; }
static long memory_read(void *, long, void *) { return 0; }
static int memory_putc(int c, void *out)
{
  ((std::vector<unsigned char> *)out)->push_back((unsigned char)c);
  return c;
}
static long memory_write(const void *p, long n, void *out)
{
  const unsigned char *b = (const unsigned char *)p;
  ((std::vector<unsigned char> *)out)->insert(((std::vector<unsigned char> *)out)->end(), b, b + n);
  return n;
}
static int memory_seek(void *, int) { return -1; }
static int memory_eof(void *) { return 1; }
static int memory_error(void *) { return 0; }
static const PACKFILE_VTABLE memory_vtable = {memory_close, memory_getc, memory_ungetc,
                                              memory_read, memory_putc, memory_write,
                                              memory_seek, memory_eof, memory_error};

// A PACKFILE that reads a byte block, for parsing the file from the bytes that were read.
struct MEMORY_IN {
  const unsigned char *bytes;
  size_t size, at;
};
static int in_close(void *) { return 0; }
static int in_getc(void *m)
{
  MEMORY_IN *in = (MEMORY_IN *)m;
  return in->at < in->size ? in->bytes[in->at++] : EOF;
}
static int in_ungetc(int c, void *m)
{
  MEMORY_IN *in = (MEMORY_IN *)m;
  if (in->at == 0)
    return EOF;
  in->at--;
  return c;
}
static long in_read(void *p, long n, void *m)
{
  MEMORY_IN *in = (MEMORY_IN *)m;
  size_t left = in->size - in->at;
  size_t take = n < 0 ? 0 : (size_t)n < left ? (size_t)n : left;
  // An empty file has no bytes at all (a null block), which memcpy may not be given.
  if (take > 0)
    memcpy(p, in->bytes + in->at, take);
  in->at += take;
  return (long)take;
}
static int in_putc(int, void *) { return EOF; }
static long in_write(const void *, long, void *) { return 0; }
static int in_seek(void *m, int offset)
{
  MEMORY_IN *in = (MEMORY_IN *)m;
  if (offset < 0 || (size_t)offset > in->size - in->at)
    return -1;
  in->at += (size_t)offset;
  return 0;
}
static int in_eof(void *m)
{
  MEMORY_IN *in = (MEMORY_IN *)m;
  return in->at >= in->size;
}
static int in_error(void *) { return 0; }
static const PACKFILE_VTABLE memory_in_vtable = {in_close, in_getc,  in_ungetc, in_read, in_putc,
                                                 in_write, in_seek, in_eof,    in_error};

// Largest "vantrel.cfg" read: the file packs 564 bytes, so anything near this is not ours.
enum { CONFIG_MAX_FILE_BYTES = 1 << 16, CONFIG_MAX_CONTENT_BYTES = 4096 };

// The content of a configuration file's bytes as pack_fopen mode "rp" reads them: after the
// packed-file signature, Allegro's LZSS; after the plain one, the bytes themselves. 0 for
// anything else.
static int unpack_config(const unsigned char *bytes, size_t size, std::vector<unsigned char> *out)
{
  if (size < 4)
    return 0;
  uint32_t magic = be32(bytes);
  if (magic == (uint32_t)F_NOPACK_MAGIC) {
    size_t n = size - 4 < (size_t)CONFIG_MAX_CONTENT_BYTES ? size - 4 : (size_t)CONFIG_MAX_CONTENT_BYTES;
    out->assign(bytes + 4, bytes + 4 + n);
    return -1;
  }
  if (magic != (uint32_t)F_PACK_MAGIC)
    return 0;
  MEMORY_IN in = {bytes + 4, size - 4, 0};
  PACKFILE *f = pack_fopen_vtable(&memory_in_vtable, &in);
  LZSS_UNPACK_DATA *unpacker = create_lzss_unpack_data();
  int ok = f && unpacker;
  if (ok) {
    out->resize(CONFIG_MAX_CONTENT_BYTES);
    int n = lzss_read(f, unpacker, (int)out->size(), out->data());
    out->resize(n > 0 ? (size_t)n : 0);
  }
  if (unpacker)
    free_lzss_unpack_data(unpacker);
  if (f)
    pack_fclose(f);
  return ok;
}

// The content of "vantrel.cfg", read once as a regular file (never through a pipe) and
// unpacked; 0 when it is missing or unreadable (logged unless missing).
static int read_config_content(std::vector<unsigned char> *content)
{
  size_t size = 0;
  unsigned char *bytes = read_regular_file(config_name, CONFIG_MAX_FILE_BYTES, &size);
  int readable = bytes && unpack_config(bytes, size, content);
  if (!bytes && errno != ENOENT)
    game_log(" %s: %s", config_name, read_problem_text(errno));
  free(bytes);
  return readable;
}

void load_saved_options(GAME_OPTIONS *o)
{
  reset_options(o);
  std::vector<unsigned char> content;
  if (!read_config_content(&content))
    return;
  MEMORY_IN in = {content.data(), content.size(), 0};
  PACKFILE *f = pack_fopen_vtable(&memory_in_vtable, &in);
  if (!f)
    return;
  read_options(o, f);
  pack_fclose(f);
  clamp_options(o);
}

void load_config(void)
{
  std::vector<unsigned char> content;
  int readable = read_config_content(&content);
  MEMORY_IN in = {content.data(), content.size(), 0};
  PACKFILE *f = readable ? pack_fopen_vtable(&memory_in_vtable, &in) : nullptr;
  if (!f) {
    game_log(" *** failed");
    game_log("Resetting to default config");
    reset_options(&game_options);
    memset(last_player_name, 0, sizeof last_player_name);
    return;
  }
  read_options(&game_options, f);
  clamp_options(&game_options);
  HISCORE_TABLE *tables[] = { score_table, floor_table, combo_table };
  for (HISCORE_TABLE *t : tables) {
    if (!read_hiscore_table(t, f) || pack_feof(f))
      reset_hiscore_table(t, "QMX", 1000, 0);
  }
  // The bindings and the name carry no check value: take them only when complete.
  CONTROLS stored = player_controls;
  read_controls(&stored, f);
  if (!pack_feof(f))
    player_controls = stored;
  char name[sizeof last_player_name];
  memset(name, 0, sizeof name);
  long got = pack_fread(name, sizeof name, f);
  memset(last_player_name, 0, sizeof last_player_name);
  if (got == (long)sizeof name) {
    name[sizeof name - 1] = 0;
    strcpy(last_player_name, name);
  }
  pack_fclose(f);
}

// The packed file exactly as pack_fopen mode "wp" writes it without a password: the
// packed-file signature, then the content through Allegro's LZSS packer in one piece.
static int pack_bytes(std::vector<unsigned char> &content, std::vector<unsigned char> *out)
{
  PACKFILE *f = pack_fopen_vtable(&memory_vtable, out);
  LZSS_PACK_DATA *packer = create_lzss_pack_data();
  int ok = f && packer;
  if (ok) {
    pack_mputl(F_PACK_MAGIC, f);
    ok = lzss_write(f, packer, (int)content.size(), content.data(), 1) == 0;
  }
  if (packer)
    free_lzss_pack_data(packer);
  if (f)
    pack_fclose(f);
  return ok;
}

// Whether the packed bytes unpack to exactly this content, as load_config will read them.
static int unpacks_to(const std::vector<unsigned char> &packed,
                      const std::vector<unsigned char> &content)
{
  std::vector<unsigned char> got;
  return unpack_config(packed.data(), packed.size(), &got) && got == content;
}

void save_config(void)
{
  game_log("  saving config and scores");
  std::vector<unsigned char> content, packed;
  PACKFILE *f = pack_fopen_vtable(&memory_vtable, &content);
  if (!f) {
    game_log("    *** failed");
    return;
  }
  write_options(&game_options, f);
  write_hiscore_table(score_table, f);
  write_hiscore_table(floor_table, f);
  write_hiscore_table(combo_table, f);
  write_controls(&player_controls, f);
  pack_fwrite(last_player_name, sizeof last_player_name, f);
  pack_fclose(f);
  // Unpacked again as the loader reads it, then written beside the old file, checked,
  // synced, read back and only then renamed over it: a full disk or a crash leaves the previous options and
  // highscores intact.
  if (!pack_bytes(content, &packed) || !unpacks_to(packed, content)) {
    game_log("    *** failed");
    return;
  }
  if (!replace_file(config_name, packed.data(), packed.size())) {
    game_log("    %s: %s", config_name, save_file_problem);
    game_log("    *** failed");
  }
}
