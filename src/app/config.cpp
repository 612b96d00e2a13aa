// "vantrel.cfg": options, the three highscore tables, the player's bindings and the last
// player name in one packed file. A damaged block falls back to its defaults on its own.
#include "app/app.h"
#include "scores/scores.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstring>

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

void save_config(void)
{
  game_log("  saving config and scores");
  // Written beside the old file and renamed over it, so a crash while writing leaves the
  // previous options and highscores intact.
  PACKFILE *f = pack_fopen(config_temp_name, "wp");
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
  int failed = pack_ferror(f);
  if (pack_fclose(f) != 0 || failed || rename(config_temp_name, config_name) != 0) {
    remove(config_temp_name);
    game_log("    *** failed");
  }
}
