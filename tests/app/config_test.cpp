#include "base/base.h"
#include "game/game.h"
#include "scores/scores.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <cerrno>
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

static int int_at(const std::string &bytes, size_t at)
{
  unsigned v = 0;
  for (int i = 0; i < 4; i++)
    v |= (unsigned)(unsigned char)bytes[at + i] << (8 * i);
  return (int)v;
}

// The stored bindings number the modifier and lock keys as the key names do (Left Shift is
// 103, Caps Lock 114), while Allegro's scancodes for them are 115 to 126: a file read and
// written again keeps that numbering, and the names shown are the keys'.
TEST(Config, ModifierKeysKeepTheStoredNumberingAndShowTheirNames)
{
  ScopedChdir cd(make_scratch_dir("cfgkeys"));
  startup_defaults();
  save_config();
  std::string bytes = config_bytes();
  ASSERT_EQ(bytes.size(), 564u);
  const struct {
    size_t at;            // the binding's place in the file
    int CONTROLS::*field;
    int stored, scancode;
    const char *name;
    int stored_again;
  } cases[] = {
    {468, &CONTROLS::key_left, 103, KEY_LSHIFT, "L Shift", 103},
    {472, &CONTROLS::key_right, 114, KEY_CAPSLOCK, "Caps Lock", 114},
    {476, &CONTROLS::key_up, 107, KEY_ALT, "Alt", 107},
    // Written before the numbering was translated: still Left Shift, stored as 103 from now.
    {480, &CONTROLS::key_down, 115, KEY_LSHIFT, "L Shift", 103},
    // A key Allegro could not place, kept apart from the modifiers.
    {484, &CONTROLS::key_jump, 131, KEY_UNKNOWN1, "undefined", 131},
    {492, &CONTROLS::key_pause, 16, KEY_P, "P", 16},
  };
  for (const auto &c : cases)
    put_int(bytes, c.at, c.stored);
  write_config_bytes(bytes);

  startup_defaults();
  load_config();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(player_controls.*c.field, c.scancode);
    char name[16];
    key_name(player_controls.*c.field, name);
    EXPECT_STREQ(name, c.name);
  }
  save_config();
  std::string again = config_bytes();
  ASSERT_EQ(again.size(), 564u);
  for (const auto &c : cases)
    EXPECT_EQ(int_at(again, c.at), c.stored_again) << c.stored;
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
  // The new file cannot be made: the disk is full.
  SAVE_FILE_CALLS no_room = save_file_system_calls;
  no_room.open = [](const char *, mode_t) { errno = ENOSPC; return -1; };
  save_file_calls = no_room;
  game_options.music_volume = 250;
  save_config();
  save_file_calls = save_file_system_calls;
  EXPECT_EQ(read_file("vantrel.cfg"), before);
  std::string log = read_file("log.txt");
  size_t saving = log.find("  saving config and scores\n");
  ASSERT_NE(saving, std::string::npos) << log;
  EXPECT_NE(log.find("    vantrel.cfg: No space left on device\n    *** failed\n", saving),
            std::string::npos)
      << log;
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

// The stored options block, edited as someone with the checksum's constants would.
static void edit_stored_options(std::string &bytes, void (*edit)(GAME_OPTIONS &o), bool fix_checksum)
{
  GAME_OPTIONS o;
  int *fields[] = { &o.music_volume, &o.sound_volume, &o.eye_candy, &o.rejump,
                    &o.fullscreen, &o.start_floor, &o.start_floor_limit, &o.reserved };
  auto get_int = [&](size_t at) {
    unsigned v = 0;
    for (int i = 0; i < 4; i++)
      v |= (unsigned)(unsigned char)bytes[at + i] << (8 * i);
    return (int)v;
  };
  for (int i = 0; i < 8; i++)
    *fields[i] = get_int(4 * i);
  memcpy(o.character_name, bytes.data() + 32, 64);
  o.checksum = get_int(96);
  o.replay_sort = get_int(100);
  edit(o);
  if (fix_checksum)
    o.checksum = options_checksum(&o);
  for (int i = 0; i < 8; i++)
    put_int(bytes, 4 * i, *fields[i]);
  memcpy(&bytes[32], o.character_name, 64);
  put_int(bytes, 96, o.checksum);
  put_int(bytes, 100, o.replay_sort);
}

TEST(Config, OutOfRangeOptionsWithAMatchingChecksumAreClamped)
{
  const struct {
    const char *what;
    void (*edit)(GAME_OPTIONS &o);
    int music, sound, eye_candy, start_floor, limit, replay_sort;
  } cases[] = {
    { "far below every range",
      [](GAME_OPTIONS &o) { o.music_volume = -1; o.sound_volume = -4000; o.eye_candy = -3;
                            o.start_floor = -20; o.start_floor_limit = -1; o.replay_sort = 0; },
      0, 0, EYE_CANDY_LOTS, 0, 0, 1 },
    { "far above every range",
      [](GAME_OPTIONS &o) { o.music_volume = 4000; o.sound_volume = 251; o.eye_candy = 10;
                            o.start_floor = 7; o.start_floor_limit = 50; o.replay_sort = 99; },
      250, 250, EYE_CANDY_NONE, 7, 9, 4 },
    { "start floor above its own limit",
      [](GAME_OPTIONS &o) { o.start_floor = 6; o.start_floor_limit = 3; },
      50, 150, EYE_CANDY_SOME, 3, 3, 1 },
    { "the largest numbers",
      [](GAME_OPTIONS &o) { o.music_volume = 0x7fffffff; o.eye_candy = (int)0x80000000;
                            o.start_floor = 0x7fffffff; o.start_floor_limit = 0x7fffffff; },
      250, 150, EYE_CANDY_LOTS, 9, 9, 1 },
    { "the ends of the ranges stay",
      [](GAME_OPTIONS &o) { o.music_volume = 0; o.sound_volume = 250; o.eye_candy = 2;
                            o.start_floor = 9; o.start_floor_limit = 9; o.replay_sort = 4; },
      0, 250, EYE_CANDY_NONE, 9, 9, 4 },
  };
  ScopedChdir cd(make_scratch_dir("cfgrange"));
  save_custom_config();
  const std::string saved = config_bytes();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = saved;
    edit_stored_options(bytes, c.edit, true);
    write_config_bytes(bytes);
    startup_defaults();
    load_config();
    EXPECT_EQ(game_options.music_volume, c.music);
    EXPECT_EQ(game_options.sound_volume, c.sound);
    EXPECT_EQ(game_options.eye_candy, c.eye_candy);
    EXPECT_EQ(game_options.start_floor, c.start_floor);
    EXPECT_EQ(game_options.start_floor_limit, c.limit);
    EXPECT_EQ(game_options.replay_sort, c.replay_sort);
    EXPECT_EQ(game_options.reserved, 5) << "the edited block was accepted, not reset";
    EXPECT_EQ(score_table->rows[0].score, 9000u);
    EXPECT_EQ(player_controls.key_jump, KEY_LCONTROL);
  }

  // A name with no terminator in its 64 bytes (the name is not under the checksum).
  std::string bytes = saved;
  memset(&bytes[32], 'x', 64);
  write_config_bytes(bytes);
  startup_defaults();
  load_config();
  EXPECT_EQ(std::string(game_options.character_name), std::string(63, 'x'));
  EXPECT_EQ(game_options.music_volume, 50);

  // The clamped values are what the next save stores, under a checksum that holds.
  bytes = saved;
  edit_stored_options(bytes, [](GAME_OPTIONS &o) { o.eye_candy = 10; }, true);
  write_config_bytes(bytes);
  startup_defaults();
  load_config();
  save_config();
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_NONE);
  EXPECT_EQ(game_options.music_volume, 50);
}

TEST(Config, DamagedFilesStartWithDefaultsWhereTheDamageIs)
{
  ScopedChdir cd(make_scratch_dir("cfgdamage"));
  create_log();
  save_custom_config();
  const std::string saved = config_bytes();
  const std::string default_top_row_name = "QMX";

  // Out-of-range values without the checksum fixed: the options fall back, the rest stays.
  std::string bytes = saved;
  edit_stored_options(bytes, [](GAME_OPTIONS &o) { o.start_floor = -20; o.eye_candy = 10; }, false);
  write_config_bytes(bytes);
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_LOTS);
  EXPECT_EQ(game_options.start_floor, 0);
  EXPECT_EQ(game_options.music_volume, 150);
  EXPECT_EQ(score_table->rows[0].score, 9000u);

  // One digit of a stored score: that table alone returns to its defaults.
  bytes = saved;
  put_int(bytes, 104 + 8, 9001); // row 0 of the score table, its score field
  write_config_bytes(bytes);
  startup_defaults();
  load_config();
  EXPECT_STREQ(score_table->rows[0].name, default_top_row_name.c_str());
  EXPECT_EQ(score_table->rows[0].score, 904u);
  EXPECT_EQ(game_options.music_volume, 50);
  EXPECT_EQ(player_controls.key_jump, KEY_LCONTROL);
  EXPECT_STREQ(last_player_name, "Robin");

  // Garbage inside a well-formed packed file: every checked block falls back, and the
  // unchecked name is still a terminated text.
  std::string garbage(564, 0);
  unsigned seed = 12345;
  for (char &c : garbage) {
    seed = seed * 1103515245u + 12345u;
    c = (char)(seed >> 16);
  }
  write_config_bytes(garbage);
  startup_defaults();
  load_config();
  EXPECT_EQ(game_options.music_volume, 150);
  EXPECT_STREQ(game_options.character_name, "dorvik");
  EXPECT_EQ(score_table->rows[0].score, 904u);
  EXPECT_LT(strlen(last_player_name), sizeof last_player_name);

  // Garbage that is not a packed file at all, and an empty file: as if there were no file.
  for (const std::string &raw : { garbage, std::string() }) {
    write_file("vantrel.cfg", raw);
    startup_defaults();
    game_options.music_volume = 7;
    load_config();
    EXPECT_EQ(game_options.music_volume, 150);
    EXPECT_EQ(score_table->rows[0].score, 904u);
    EXPECT_STREQ(last_player_name, "");
  }
}
