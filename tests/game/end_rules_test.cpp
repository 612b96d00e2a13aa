// The end of a game without a display: the initials entry driven frame by frame, highscore
// qualification and its banner, the start-floor unlock, and saving the last game.
#include "game/game.h"

#include "base/base.h"
#include "game_fixture.h"
#include "replay/replay.h"
#include "scores/scores.h"
#include "screens/screens.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <sys/stat.h>

// ---- Initials entry ----

static int ascii_key(int c) { return c; }
static int scancode_key(int scancode, int c) { return (scancode << 8) | c; }

static std::string letters(const INITIALS_ENTRY &e)
{
  return std::string((const char *)e.letters, 3);
}

// Runs n frames with the same input.
static void frames(INITIALS_ENTRY *e, int n, int actions, int erase = 0)
{
  for (int i = 0; i < n; i++)
    initials_entry_frame(e, -1, actions, erase, 0);
}

TEST(InitialsEntry, TypedKeysMapToTheAlphabet)
{
  const struct {
    int key;
    int index;
  } cases[] = {
    {ascii_key('a'), 0},
    {ascii_key('z'), 25},
    {ascii_key('A'), 0},   // Shift or Caps Lock: the capital enters its own letter
    {ascii_key('Q'), 16},
    {ascii_key('.'), 27},
    {ascii_key('!'), 29},
    {ascii_key('@'), -1},
    {ascii_key('#'), -1},
    {ascii_key(' '), -1},
    {ascii_key('1'), -1},
    {ascii_key('['), -1},
    {scancode_key(KEY_BACKSPACE, 8), INITIALS_RUBOUT},
    {scancode_key(KEY_LEFT, 0), -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(initials_key_index(c.key), c.index);
  }
  EXPECT_EQ(initials_alphabet[26], ' ');
  EXPECT_EQ(initials_alphabet[INITIALS_RUBOUT], 164);
}

TEST(InitialsEntry, TypingThreeLettersClosesEighteenFramesLater)
{
  INITIALS_ENTRY e;
  start_initials_entry(&e);
  EXPECT_EQ(letters(e), "...");
  initials_entry_frame(&e, ascii_key('a'), 0, 0, 0);
  initials_entry_frame(&e, ascii_key('B'), 0, 0, 0);
  // A key that enters nothing changes nothing.
  initials_entry_frame(&e, ascii_key('@'), 0, 0, 0);
  EXPECT_EQ(e.count, 2);
  initials_entry_frame(&e, ascii_key('c'), 0, 0, 0);
  EXPECT_EQ(letters(e), "ABC");
  EXPECT_EQ(e.count, 3);
  int more = 0;
  while (e.closing != 0 && more < 100) {
    // Keys typed while the entry closes are not taken.
    initials_entry_frame(&e, ascii_key('x'), 0, 0, 0);
    more++;
  }
  EXPECT_EQ(more, 18);
  EXPECT_EQ(letters(e), "ABC");
}

TEST(InitialsEntry, DirectionsMoveTheCursorWithRepeatAndPreviewIt)
{
  INITIALS_ENTRY e;
  start_initials_entry(&e);
  initials_entry_frame(&e, -1, CTRL_RIGHT, 0, 0);
  EXPECT_EQ(e.cursor, 1);
  EXPECT_EQ(e.letters[0], 'B');  // the slot being chosen shows the cursor's letter
  // Held: the next step comes 8 frames after the last.
  frames(&e, 7, CTRL_RIGHT);
  EXPECT_EQ(e.cursor, 1);
  frames(&e, 1, CTRL_RIGHT);
  EXPECT_EQ(e.cursor, 2);
  // Let go, and the next press acts at once.
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_RIGHT);
  EXPECT_EQ(e.cursor, 3);
  // Left wraps from the first letter to the rubout and Right back.
  start_initials_entry(&e);
  frames(&e, 1, CTRL_LEFT);
  EXPECT_EQ(e.cursor, INITIALS_RUBOUT);
  EXPECT_EQ(e.letters[0], 164);
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_RIGHT);
  EXPECT_EQ(e.cursor, 0);
}

// The entry opens waiting: whatever the game ended with (jump and a direction, Delete, any
// other key or the pad) enters, moves and erases nothing until everything has been let go.
TEST(InitialsEntry, InputHeldWhenTheEntryOpensActsOnlyAfterEverythingIsLetGo)
{
  const struct {
    const char *what;
    int actions, erase, other;
  } held[] = {
    {"jump and right", CTRL_JUMP | CTRL_RIGHT, 0, 0},
    {"left", CTRL_LEFT, 0, 0},
    {"delete", 0, 1, 0},
    {"another key", 0, 0, 1},
  };
  for (const auto &h : held) {
    SCOPED_TRACE(h.what);
    INITIALS_ENTRY e;
    start_initials_entry(&e);
    e.waiting = -1;
    for (int i = 0; i < 300; i++)
      initials_entry_frame(&e, i == 150 ? ascii_key('b') : -1, h.actions, h.erase, h.other);
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.cursor, 0);
    EXPECT_EQ(letters(e), "A..");
    // Let go for one frame: the next press acts at once.
    initials_entry_frame(&e, -1, 0, 0, 0);
    EXPECT_EQ(e.waiting, 0);
    initials_entry_frame(&e, ascii_key('b'), 0, 0, 0);
    initials_entry_frame(&e, ascii_key('o'), 0, 0, 0);
    initials_entry_frame(&e, ascii_key('t'), 0, 0, 0);
    EXPECT_EQ(letters(e), "BOT");
  }
}

TEST(InitialsEntry, JumpConfirmsOncePerHundredFramesWhileHeld)
{
  INITIALS_ENTRY e;
  start_initials_entry(&e);
  frames(&e, 1, CTRL_RIGHT);
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_JUMP);
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(letters(e), "BB.");
  frames(&e, 99, CTRL_JUMP);
  EXPECT_EQ(e.count, 1);
  frames(&e, 1, CTRL_JUMP);
  EXPECT_EQ(e.count, 2);
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_JUMP);
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(e.closing, 18);
  EXPECT_EQ(letters(e), "BBB");
}

// A direction and jump in the same frame: the letter the cursor moved to is confirmed, never
// the rubout symbol the slot showed a frame before.
TEST(InitialsEntry, JumpWithADirectionConfirmsTheLetterMovedTo)
{
  INITIALS_ENTRY e;
  start_initials_entry(&e);
  frames(&e, 1, CTRL_LEFT);  // from A back to the rubout symbol
  frames(&e, 1, 0);
  ASSERT_EQ(e.cursor, INITIALS_RUBOUT);
  frames(&e, 1, CTRL_LEFT | CTRL_JUMP);  // onto '!' and jump
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(e.letters[0], '!');
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_RIGHT | CTRL_JUMP);  // onto the rubout symbol and jump: erases
  EXPECT_EQ(e.count, 0);
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_RIGHT | CTRL_JUMP);  // from the rubout symbol on to A and jump
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(e.letters[0], 'A') << letters(e);
}

TEST(InitialsEntry, RuboutAndDeleteTakeLettersBack)
{
  INITIALS_ENTRY e;
  start_initials_entry(&e);
  initials_entry_frame(&e, ascii_key('x'), 0, 0, 0);
  initials_entry_frame(&e, ascii_key('y'), 0, 0, 0);
  EXPECT_EQ(letters(e), "XYY");  // the cursor stays on the last typed letter
  // The rubout: the cursor goes left from A to it, jump erases Y.
  frames(&e, 1, 0);
  for (int i = 0; i < 25; i++) {  // from Y (24) down through A to the rubout
    frames(&e, 1, CTRL_LEFT);
    frames(&e, 1, 0);
  }
  ASSERT_EQ(e.cursor, INITIALS_RUBOUT);
  frames(&e, 1, CTRL_JUMP);
  EXPECT_EQ(e.count, 1);
  EXPECT_EQ(e.letters[1], 164);  // the freed slot previews the rubout under the cursor
  EXPECT_EQ(e.letters[2], '.');
  // Delete held: one letter every 8 frames, never below none.
  frames(&e, 1, 0);
  frames(&e, 1, 0, 1);
  EXPECT_EQ(e.count, 0);
  frames(&e, 20, 0, 1);
  EXPECT_EQ(e.count, 0);
  EXPECT_EQ(letters(e), std::string("\xa4..", 3));
  // Jump on the rubout with nothing entered does nothing.
  frames(&e, 1, 0);
  frames(&e, 1, CTRL_JUMP);
  EXPECT_EQ(e.count, 0);
}

TEST(InitialsEntry, ErasingWhileClosingReopensTheEntry)
{
  INITIALS_ENTRY e;
  start_initials_entry(&e);
  for (int c : {'a', 'b', 'c'})
    initials_entry_frame(&e, ascii_key(c), 0, 0, 0);
  frames(&e, 5, 0);
  frames(&e, 1, 0, 1);
  EXPECT_EQ(e.count, 2);
  EXPECT_EQ(e.closing, INITIALS_OPEN);
  frames(&e, 50, 0);
  EXPECT_EQ(e.closing, INITIALS_OPEN);
  initials_entry_frame(&e, ascii_key('d'), 0, 0, 0);
  EXPECT_EQ(letters(e), "ABD");
  EXPECT_EQ(e.closing, 18);
}

// ---- Qualification, banner and unlock ----

class EndRules : public GameTest {
protected:
  void SetUp() override
  {
    GameTest::SetUp();
    dir = make_scratch_dir("end_rules");
    in = new ScopedChdir(dir);
    for (HISCORE_TABLE **t : {&score_table, &floor_table, &combo_table}) {
      if (!*t)
        *t = create_hiscore_table();
      reset_hiscore_table(*t, "QMX", 1000, 0);
    }
    fun_mode = 0;
    fun_level = 0;
    fun_hint = 0;
    last_game_checksum = 12345;
  }
  void TearDown() override
  {
    fun_mode = 0;
    fun_level = 0;
    delete in;
    GameTest::TearDown();
  }
  std::string dir;
  ScopedChdir *in = nullptr;
};

TEST_F(EndRules, QualificationPerTableAndItsBanner)
{
  // The default tables' lowest rows: score 119, floor 11, combo 3.
  const struct {
    int floor, points, combo, tables;
  } cases[] = {
    {0, 0, 0, 0},
    {5, 0, 2, 0},
    {11, 0, 0, QUALIFIES_FLOOR},
    {10, 19, 2, QUALIFIES_SCORE},
    {2, 9, 3, QUALIFIES_COMBO},
    {11, 9, 3, QUALIFIES_SCORE | QUALIFIES_FLOOR | QUALIFIES_COMBO},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.floor);
    p()->floor = c.floor;
    p()->combo_points = c.points;
    p()->best_combo = c.combo;
    HISCORE_ENTRY e;
    finished_game_entry(&game, &e);
    EXPECT_STREQ(e.name, "...");
    EXPECT_EQ(e.score, (uint32_t)(10 * c.floor + c.points));
    EXPECT_EQ(qualifying_tables(&e), c.tables);
  }

  char banner[32];
  highscore_banner(QUALIFIES_FLOOR | QUALIFIES_COMBO, banner, sizeof banner);
  EXPECT_STREQ(banner, " FLOOR  COMBO");
  highscore_banner(QUALIFIES_SCORE | QUALIFIES_FLOOR | QUALIFIES_COMBO, banner, sizeof banner);
  EXPECT_STREQ(banner, "SCORE  FLOOR  COMBO");
  highscore_banner(QUALIFIES_SCORE, banner, sizeof banner);
  EXPECT_STREQ(banner, "SCORE ");
}

TEST_F(EndRules, StoredRowGoesIntoTheQualifyingTablesOnly)
{
  HISCORE_ENTRY e;
  memset(&e, 0, sizeof e);
  strcpy(e.name, "ABC");
  e.score = 500;
  e.floor = 5;
  e.combo = 20;
  store_highscore(&e, QUALIFIES_SCORE | QUALIFIES_COMBO);
  // In place of the lowest row (119), then sorted below 904 and 695.
  EXPECT_STREQ(score_table->rows[2].name, "ABC");
  EXPECT_EQ(score_table->rows[4].score, 279u);
  EXPECT_STREQ(combo_table->rows[0].name, "ABC");
  for (const HISCORE_ENTRY &row : floor_table->rows)
    EXPECT_STREQ(row.name, "QMX");
}

TEST_F(EndRules, StartFloorUnlockRule)
{
  const struct {
    int floor, limit, raised;
  } cases[] = {
    {250, 0, 2}, {1200, 8, 9}, {1200, 9, 9}, {99, 0, 0}, {500, 5, 5}, {420, 5, 5},
    {950, 3, 9}, {100, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.floor << " from " << c.limit);
    EXPECT_EQ(raised_start_floor_limit(c.floor, c.limit), c.raised);
  }
}

TEST_F(EndRules, RaisedLimitIsWrittenAtOnce)
{
  game_options.start_floor_limit = 1;
  EXPECT_EQ(unlock_start_floor(150), 0);
  EXPECT_FALSE(exists("vantrel.cfg"));
  EXPECT_EQ(unlock_start_floor(340), -1);
  EXPECT_EQ(game_options.start_floor_limit, 3);
  ASSERT_TRUE(exists("vantrel.cfg"));
  game_options.start_floor_limit = 0;
  load_config();
  EXPECT_EQ(game_options.start_floor_limit, 3);
}

// ---- Saving the last game ----

TEST_F(EndRules, LastGameIsSavedAndItsChecksumKept)
{
  mkdir("replays", 0755);
  hold(CTRL_RIGHT | CTRL_JUMP);
  passes(120);
  release_all_keys();
  p()->floor = 7;
  p()->combo_points = 25;
  p()->best_combo = 5;
  ASSERT_EQ(save_last_game(&game), -1);
  REPLAY *r = load_replay(LAST_GAME_PATH);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(last_game_checksum, replay_checksum(r));
  EXPECT_NE(last_game_checksum, 0);
  EXPECT_STREQ(r->name, "Dorvik");
  EXPECT_EQ(r->score, 95);
  EXPECT_EQ(r->floor, 7);
  EXPECT_EQ(r->combo, 5);
  EXPECT_EQ(fun_hint, 0);
  destroy_replay(r);
}

TEST_F(EndRules, FunModeNameAndTheFunModeFloorHint)
{
  mkdir("replays", 0755);
  const struct {
    int mode, level, floor;
    const char *name;
    int hint;
  } cases[] = {
    {-1, 2, 7, "FUNMODE", 0},
    {0, 1, FUN_MODE_FLOOR, "Dorvik", 1},
    {0, 0, FUN_MODE_FLOOR, "Dorvik", 0},
    {0, 1, FUN_MODE_FLOOR + 1, "Dorvik", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.floor);
    fun_mode = c.mode;
    fun_level = c.level;
    fun_hint = 0;
    p()->floor = c.floor;
    ASSERT_EQ(save_last_game(&game), -1);
    REPLAY *r = load_replay(LAST_GAME_PATH);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, c.name);
    EXPECT_EQ(fun_hint, c.hint);
    destroy_replay(r);
  }
}

TEST_F(EndRules, FailedSaveClearsTheChecksum)
{
  // No replays folder: the file cannot be written.
  passes(10);
  EXPECT_EQ(save_last_game(&game), 0);
  EXPECT_EQ(last_game_checksum, 0);
  EXPECT_FALSE(exists(LAST_GAME_PATH));
}

// ---- Games that end without the highscores and the menu ----

TEST_F(EndRules, QuitWatchedAndFunModeGamesEarnNothing)
{
  mkdir("replays", 0755);
  const struct {
    const char *what;
    int recording, quit, fun;
    bool saved;
  } cases[] = {
    {"quit through the exit dialog", 1, -1, 0, false},
    {"a watched replay", 0, 0, 0, false},
    {"fun mode", 1, 0, -1, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remove(LAST_GAME_PATH);
    remove("log.txt");
    // A result that would earn a row in every table and two start floors.
    p()->floor = 250;
    p()->best_combo = 40;
    game_options.start_floor_limit = 0;
    game.recording = c.recording;
    game.play_state.quit_requested = c.quit;
    fun_mode = c.fun;
    EXPECT_EQ(end_of_game(), 0);
    EXPECT_EQ(exists(LAST_GAME_PATH) != 0, c.saved);
    EXPECT_EQ(game_options.start_floor_limit, 0);
    EXPECT_FALSE(exists("vantrel.cfg"));
    std::string log = read_file("log.txt");
    EXPECT_NE(log.find(" play ended"), std::string::npos);
    EXPECT_EQ(log.find("qualified"), std::string::npos) << log;
    EXPECT_EQ(log.find("replay_menu"), std::string::npos) << log;
  }
  game.recording = 1;
}
