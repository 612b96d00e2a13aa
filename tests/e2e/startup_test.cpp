// The real program in a real X11 window: start-up, the main menu, Exit and the credits,
// and the start-up failures with their log lines, message boxes and exit codes.
#include "support/game_process.h"
#include "support/test_support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

// Every case runs the game on an X server of its own, so that keys reach the right window
// while other tests run beside it.
class Startup : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override { stop_private_display(x); }
  PrivateDisplay x;
};

static std::set<std::string> files_in(const std::string &dir)
{
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

static void expect_in_order(const std::string &text, const std::vector<std::string> &parts)
{
  size_t pos = 0;
  for (const auto &p : parts) {
    size_t at = text.find(p, pos);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: [" << p << "] in\n" << text;
    pos = at + p.size();
  }
}

TEST_F(Startup, StartsToTheMenuAndLeavesThroughExitAndCredits)
{
  GameProcess g = prepare_game("start");
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
  std::string log = game_log_text(g);
  EXPECT_EQ(log.rfind("Vantrel v1.3.1 - log file\n----------------------------\n", 0), 0u);
  expect_in_order(log, { "Game started with the following commands:\n   " + g.dir + "/vantrel\n",
                         "Working directory is:\n   " + g.dir + "/\n", "\nINIT GAME\n",
                         "Creating hiscore tables\n", "Initiating controls\n", "Loading config file\n",
                         "Setting windowed mode 640x480\n", "Installing timers\n", "Installing keyboard\n",
                         "Installing sound\n", "Installing joystick/gamepad\n", "Reserving memory\n",
                         "Loading data\n", "Initiating player\n", "Creating color maps\n",
                         "Checking available characters\n", " getting palette from <(", "Loading SFX\n",
                         "Cleaning up\n", "Initiating scroller\n", "Initiating menu controls\n",
                         "Resetting menu\n", "\nMAIN MENU LOOP\n", "\nShowing credits\n", "\nUNINIT\n",
                         "Saving config\n", "  saving config and scores\n", "Freeing sound memory\n",
                         "Freeing custom character memory\n", "Unloading datafile\n", "Free buffer memory\n",
                         "Free highscore tables\n", "Free player\n", "Exiting Allegro\n", "\nDone...\n" });
  EXPECT_TRUE(message_boxes(g).empty());
  struct stat st;
  EXPECT_EQ(stat((g.dir + "/vantrel.cfg").c_str(), &st), 0) << "the configuration is saved at exit";
  // What a test sees of it all on the state channel, in order.
  std::vector<std::string> lines = state_lines(g);
  std::vector<std::string> expected = { "screen mode=window", "screen enter=title",
                                        "menu main item=Start Game", "menu main item=Exit",
                                        "screen leave=title", "screen enter=credits",
                                        "screen leave=credits" };
  EXPECT_EQ(lines, expected);
}

TEST_F(Startup, InstructionsOpenAndCloseBackToTheMenu)
{
  GameProcess g = prepare_game("instructions");
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  // Twice: back in the menu, "Instructions" is still under the cursor.
  for (int visit = 0; visit < 2; visit++) {
    ASSERT_TRUE(choose_menu_item(g, "main", "Instructions", "screen enter=instructions"));
    ASSERT_TRUE(hold_key_until(g, "Return", "screen leave=instructions"));
    ASSERT_TRUE(wait_for_state(g, "menu main item=Instructions"));
  }
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
  std::string log = game_log_text(g);
  EXPECT_EQ(log.find(" new game selected"), std::string::npos);
}

TEST_F(Startup, ThreeArgumentsAreIgnoredButSaidToBe)
{
  GameProcess g = prepare_game("three");
  g.stderr_file = g.dir + "/stderr.txt";
  ASSERT_TRUE(start_game(g, { "a.kvl", "b", "c" }));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
  std::string log = game_log_text(g);
  expect_in_order(log, { "   a.kvl\n   b\n   c\n",
                         "*** 3 arguments ignored (usage: vantrel [REPLAY.kvl])\n" });
  EXPECT_EQ(log.find("Loading a.kvl"), std::string::npos);
  EXPECT_NE(read_file(g.stderr_file).find("vantrel: 3 arguments ignored; usage: vantrel "
                                          "[REPLAY.kvl]\n"),
            std::string::npos)
      << read_file(g.stderr_file);
}

// A pipe named like a replay on the command line would block the start-up before the
// window opens: it is refused as a file that is no replay, at once.
TEST_F(Startup, AReplayArgumentThatIsAPipeIsRefusedAtOnce)
{
  GameProcess g = prepare_game("pipearg");
  ASSERT_EQ(mkfifo((g.dir + "/replays/pipe.kvl").c_str(), 0644), 0);
  ASSERT_TRUE(start_game(g, { "replays/pipe.kvl" }));
  EXPECT_EQ(wait_exit(g, 60), 1) << game_log_text(g);
  EXPECT_EQ(message_boxes(g),
            (std::vector<std::string>{ "The file\n<pipe.kvl>\nis not a valid Vantrel replay." }));
}

// A game unpacked more than 1,023 bytes deep cannot keep its folders' names: it says so
// and exits 1. (Allegro's own answer for the program's path is cut at 1,023 bytes, a name
// whose folder part is a folder above the game's, which looked like an installed copy
// without data: it wrote into the home folder and failed with "Failed to load datafile.")
TEST_F(Startup, APathTooLongForTheGameIsNamedAndNothingIsWritten)
{
  GameProcess g = prepare_game("longpath");
  std::string deep = g.dir;
  for (int level = 0; level < 12; level++)
    deep += "/" + std::string(95, 'd');
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  for (const char *part : { "vantrel", "data", "characters", "replays", ".fakebin" })
    ASSERT_EQ(rename((g.dir + "/" + part).c_str(), (deep + "/" + part).c_str()), 0) << part;
  g.dir = deep;
  g.state_file = deep + "/state.txt";
  g.stderr_file = make_scratch_dir("longpath-err") + "/stderr.txt";
  std::string home = make_scratch_dir("longpath-home");
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  bool started = start_game(g, {});
  setenv("HOME", saved_home.c_str(), 1);
  ASSERT_TRUE(started);
  EXPECT_EQ(wait_exit(g, 60), 1);
  EXPECT_NE(read_file(g.stderr_file).find("is longer than 1023 bytes; move the game to a shorter path"),
            std::string::npos)
      << read_file(g.stderr_file);
  EXPECT_TRUE(message_boxes(g).empty());
  EXPECT_EQ(files_in(home), (std::set<std::string>{ ".", ".." })) << "written into the home folder";
  EXPECT_EQ(files_in(deep), (std::set<std::string>{ ".", "..", "vantrel", "data", "characters",
                                                    "replays", ".fakebin" }));
}

TEST_F(Startup, UnwritableLogStillPlays)
{
  GameProcess g = prepare_game("nolog");
  mkdir((g.dir + "/log.txt").c_str(), 0755); // neither created nor appended, even as root
  ASSERT_TRUE(start_game(g, {}));
  // No log, but the state channel shows the menu all the same.
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
  struct stat st;
  EXPECT_EQ(stat((g.dir + "/vantrel.cfg").c_str(), &st), 0);
}

enum DataFile { DATA_REAL, DATA_MISSING, DATA_TRUNCATED, DATA_GARBAGE };

struct FailureCase {
  const char *name;
  std::vector<std::string> args;
  DataFile data;
  std::vector<std::string> log_lines;
  std::vector<std::string> boxes;
};

static void PrintTo(const FailureCase &c, std::ostream *os)
{
  *os << c.name;
}

static const char *generic_line = "* Failed to initialize the game *";

class StartupFailure : public Startup, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, OneClearMessageAndExitCodeOne)
{
  const FailureCase &c = GetParam();
  GameProcess g = prepare_game(c.name, c.data != DATA_MISSING);
  if (c.data == DATA_GARBAGE)
    write_file(g.dir + "/data/data.dat", "this is not a data file at all");
  if (c.data == DATA_TRUNCATED) {
    std::string whole = read_file(std::string(VANTREL_RUN_DIR) + "/data/data.dat");
    ASSERT_FALSE(whole.empty());
    write_file(g.dir + "/data/data.dat", whole.substr(0, whole.size() / 2));
  }
  std::set<std::string> before = files_in(g.dir);
  ASSERT_TRUE(start_game(g, c.args));
  EXPECT_EQ(wait_exit(g, 60), 1);
  expect_in_order(game_log_text(g), c.log_lines);
  EXPECT_EQ(message_boxes(g), c.boxes);
  // The generic second message only follows failures that were not already explained.
  bool generic = game_log_text(g).find(generic_line) != std::string::npos;
  EXPECT_EQ(generic, c.boxes.size() == 2);
  std::set<std::string> after = files_in(g.dir);
  after.erase("log.txt");
  after.erase("state.txt");
  EXPECT_EQ(after, before) << "nothing but the log is written";
}

INSTANTIATE_TEST_SUITE_P(
  Cases, StartupFailure,
  testing::Values(
    FailureCase{ "badoption", { "some.kvl", "-quick" }, DATA_REAL,
                 { "\nINIT GAME\n", "*** Erroneous option (-quick)\n", "Cleaning up Allegro\n", "\nUNINIT\n",
                   "Done...\n" },
                 { "<-quick>\nis not a valid option." } },
    FailureCase{ "noreplay", { "/nowhere/at/all/lost.kvl" }, DATA_REAL,
                 { "\nINIT GAME\n", "Loading /nowhere/at/all/lost.kvl\n", "*** Failed! (no such file)\n", "Done...\n" },
                 { "The file\n<lost.kvl>\ndoes not exist." } },
    FailureCase{ "nodata", {}, DATA_MISSING,
                 { "Loading data\n", " *** failed\n", generic_line, "\nUNINIT\n", "Done...\n" },
                 { "Failed to load datafile.", "Failed to initialize the game." } },
    FailureCase{ "garbagedata", {}, DATA_GARBAGE,
                 { "Loading data\n", " *** failed\n", generic_line, "Done...\n" },
                 { "Failed to load datafile.", "Failed to initialize the game." } },
    FailureCase{ "truncateddata", {}, DATA_TRUNCATED,
                 { "Loading data\n", " *** failed\n", generic_line, "Done...\n" },
                 { "Failed to load datafile.", "Failed to initialize the game." } }),
  [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// The X server going away under a running game (a log-out, a crashed Xwayland): the game
// saves its configuration, says so in one line on standard error and exits with code 1 at
// once, instead of leaving through Xlib's silent exit or hanging in Allegro's exit handler.
TEST_F(Startup, LosingTheXServerSavesTheOptionsAndExitsPromptly)
{
  GameProcess g = prepare_game("xlost");
  g.stderr_file = g.dir + "/stderr.txt";
  unlink((g.dir + "/vantrel.cfg").c_str());
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_log(g, "\nMAIN MENU LOOP", 60)) << game_log_text(g);
  struct stat st;
  ASSERT_NE(stat((g.dir + "/vantrel.cfg").c_str(), &st), 0) << "nothing saved before the end";
  stop_private_display(x);
  int code = wait_exit(g, 20);
  EXPECT_EQ(code, 1) << "-2: still running 20 s after the X server went away\n"
                     << game_log_text(g);
  EXPECT_NE(read_file(g.stderr_file).find("vantrel: lost the connection to the X server; "
                                          "options and highscores saved, exiting\n"),
            std::string::npos)
      << read_file(g.stderr_file);
  expect_in_order(game_log_text(g), {"\n*** the X server went away\n",
                                     "  saving config and scores\n", "Done...\n"});
  EXPECT_GT(read_file(g.dir + "/vantrel.cfg").size(), 8u);
}
