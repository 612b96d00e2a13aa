// "vantrel.cfg": options, the three highscore tables, the player's bindings and the last
// player name in one packed file. A damaged block falls back to its defaults on its own.
#include "game/game.h"

#include "base/base.h"
#include "input/input.h"
#include "scores/scores.h"

#include <cstdio>
#include <cstring>
#include <vector>

char last_player_name[64];

static const char config_name[] = "vantrel.cfg";
static const char config_temp_name[] = "vantrel.cfg.new";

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

void load_config(void)
{
  PACKFILE *f = pack_fopen(config_name, "rp");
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

// Whether the packed file at path reads back as exactly this content.
static int unpacks_to(const char *path, const std::vector<unsigned char> &content)
{
  PACKFILE *f = pack_fopen(path, "rp");
  if (!f)
    return 0;
  std::vector<unsigned char> got(content.size() + 1);
  long n = pack_fread(got.data(), (long)got.size(), f);
  pack_fclose(f);
  return n == (long)content.size() && memcmp(got.data(), content.data(), content.size()) == 0;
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
  // Written beside the old file, checked, synced, read back through Allegro's own reader
  // and only then renamed over it: a full disk or a crash leaves the previous options and
  // highscores intact.
  int saved = pack_bytes(content, &packed) &&
              write_new_file(config_temp_name, packed.data(), packed.size());
  if (saved && !unpacks_to(config_temp_name, content)) {
    remove(config_temp_name);
    saved = 0;
  }
  if (!saved || !commit_new_file(config_temp_name, config_name))
    game_log("    *** failed");
}
