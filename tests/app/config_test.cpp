#include "app/app.h"
#include "scores/scores.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <cstring>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A fresh start-up's view of the tables, the bindings and the options.
static void startup_defaults()
{
  for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 1000, 0);
  }
  init_controls(&player_controls);
  reset_options(&game_options);
  memset(last_player_name, 0, sizeof last_player_name);
}

// The uncompressed bytes of "vantrel.cfg" in the working directory.
static std::string config_bytes()
{
  std::string bytes;
  PACKFILE *f = pack_fopen("vantrel.cfg", "rp");
  if (!f)
    return bytes;
  int c;
  while ((c = pack_getc(f)) != EOF)
    bytes.push_back((char)c);
  pack_fclose(f);
  return bytes;
}

static void write_config_bytes(const std::string &bytes)
{
  PACKFILE *f = pack_fopen("vantrel.cfg", "wp");
  ASSERT_NE(f, nullptr);
  pack_fwrite(bytes.data(), (long)bytes.size(), f);
  pack_fclose(f);
}

static void put_int(std::string &bytes, size_t at, int v)
{
  for (int i = 0; i < 4; i++)
    bytes[at + i] = (char)((unsigned)v >> (8 * i));
}

// Saves a configuration that differs from every default.
static void save_custom_config()
{
  startup_defaults();
  game_options.music_volume = 50;
  game_options.eye_candy = EYE_CANDY_SOME;
  game_options.start_floor_limit = 4;
  game_options.reserved = 5;
  strcpy(game_options.character_name, "kessa");
  HISCORE_ENTRY e = {};
  strcpy(e.name, "ABC");
  e.score = 9000;
  e.floor = 800;
  e.combo = 60;
  hiscore_insert(score_table, e, HISCORE_BY_SCORE);
  hiscore_sort(score_table, HISCORE_BY_SCORE);
  player_controls.key_jump = KEY_LCONTROL;
  strcpy(last_player_name, "Robin");
  save_config();
}

TEST(Config, RoundTripKeepsEverythingIncludingReserved)
{
  ScopedChdir cd(make_scratch_dir("cfg"));
  save_custom_config();
  std::string bytes = config_bytes();
  ASSERT_EQ(bytes.size(), 564u);
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.music_volume, 50);
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_SOME);
  EXPECT_EQ(game_options.start_floor_limit, 4);
  EXPECT_EQ(game_options.reserved, 5);
  EXPECT_STREQ(game_options.character_name, "kessa");
  EXPECT_EQ(score_table->rows[0].score, 9000u);
  EXPECT_EQ(player_controls.key_jump, KEY_LCONTROL);
  EXPECT_STREQ(last_player_name, "Robin");
}

TEST(Config, EditedOptionsAloneFallBackToDefaults)
{
  ScopedChdir cd(make_scratch_dir("cfgedit"));
  save_custom_config();
  std::string bytes = config_bytes();
  put_int(bytes, 0, 200); // music_volume changed by hand, checksum left as it was
  write_config_bytes(bytes);
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.music_volume, 150);
  EXPECT_EQ(game_options.reserved, 0);
  EXPECT_STREQ(game_options.character_name, "dorvik");
  EXPECT_EQ(score_table->rows[0].score, 9000u) << "the highscores are still read";
  EXPECT_EQ(player_controls.key_jump, KEY_LCONTROL);
  EXPECT_STREQ(last_player_name, "Robin");
}

TEST(Config, ShortFileKeepsWhatIsCompleteAndDefaultsTheRest)
{
  ScopedChdir cd(make_scratch_dir("cfgshort"));
  save_custom_config();
  std::string bytes = config_bytes();
  // Cut inside the bindings: options and tables are whole, the rest is not trusted.
  write_config_bytes(bytes.substr(0, 480));
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.music_volume, 50);
  EXPECT_EQ(score_table->rows[0].score, 9000u);
  CONTROLS defaults;
  init_controls(&defaults);
  EXPECT_EQ(player_controls.key_jump, defaults.key_jump);
  EXPECT_STREQ(last_player_name, "");

  // Cut inside the options: everything falls back.
  write_config_bytes(bytes.substr(0, 60));
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.music_volume, 150);
  EXPECT_EQ(score_table->rows[0].score, 1000u / 53 * (1000u / 53) + 10 * (1000u / 17));
}

TEST(Config, MissingFileMeansDefaultsAndALogLine)
{
  std::string dir = make_scratch_dir("cfgnone");
  ScopedChdir cd(dir);
  create_log();
  startup_defaults();
  game_options.music_volume = 7;
  strcpy(last_player_name, "old");
  load_config();
  EXPECT_EQ(game_options.music_volume, 150);
  EXPECT_STREQ(last_player_name, "");
  EXPECT_NE(read_file("log.txt").find(" *** failed\nResetting to default config\n"), std::string::npos);
}

TEST(Config, FailedSaveLeavesTheOldFile)
{
  std::string dir = make_scratch_dir("cfgfail");
  ScopedChdir cd(dir);
  create_log();
  save_custom_config();
  std::string before = read_file("vantrel.cfg");
  // The new file cannot be made: a folder stands where it would be written.
  mkdir("vantrel.cfg.new", 0755);
  game_options.music_volume = 250;
  save_config();
  EXPECT_EQ(read_file("vantrel.cfg"), before);
  EXPECT_NE(read_file("log.txt").find("  saving config and scores\n    *** failed\n"), std::string::npos);
}

TEST(Config, ChecksumCoversTheEightIntegersOnly)
{
  GAME_OPTIONS a;
  reset_options(&a);
  int base = options_checksum(&a);
  GAME_OPTIONS b = a;
  strcpy(b.character_name, "other");
  b.replay_sort = 3;
  EXPECT_EQ(options_checksum(&b), base);
  b.start_floor = 1;
  EXPECT_NE(options_checksum(&b), base);
  b = a;
  b.music_volume = 0x7fffffff; // sums wrap instead of overflowing
  b.sound_volume = 0x7fffffff;
  (void)options_checksum(&b);
}
