// The replay browser's video export in the real program under a private X server: V writes
// the selected replay as an MP4 into the videos folder (here the fallback beside the
// replays), rendered inside the game with no replay tool beside it, while the browser keeps
// drawing its frames; the clip is the one `vantrel-replay render` makes, byte for byte; and
// Esc cancels a second export without leaving the browser, touching the finished file or
// leaving its unfinished one.
#include "support/game_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

static bool file_there(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The browser's own count: frames drawn and milliseconds since it opened.
struct FRAMES {
  long frames = 0;
  double ms = 0;
};

static FRAMES browser_frames(const std::string &path)
{
  FRAMES f;
  double first;
  std::istringstream in(read_file(path));
  in >> first >> f.frames >> f.ms;
  return f;
}

class VideoExportEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    std::string run = VANTREL_RUN_DIR;
    if (!file_there(run + "/vantrel-replay") || !file_there(run + "/data/data.dat"))
      GTEST_SKIP() << "the game, its tool or its data file is not built";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }
  GameProcess g;
  PrivateDisplay x;
};

TEST_F(VideoExportEndToEnd, ExportKeyWritesAnMp4WhileTheBrowserKeepsItsFrames)
{
  g = prepare_game("export");
  std::string run = VANTREL_RUN_DIR;
  // The game renders on its own: no replay tool stands beside it.
  ASSERT_NE(access((g.dir + "/vantrel-replay-render").c_str(), F_OK), 0);
  write_file(g.dir + "/replays/climb_123.kvl",
             read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/climb_123.kvl"));
  // No videos folder of the user's: the game makes "videos" beside the replays.
  unsetenv("XDG_VIDEOS_DIR");
  setenv("XDG_CONFIG_HOME", (g.dir + "/.no-config").c_str(), 1);
  std::string stats = g.dir + "/browser_stats.txt";
  setenv("VANTREL_BROWSER_STATS", stats.c_str(), 1);

  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(choose_menu_item(g, "main", "Load Replay", "screen enter=browser"));
  ASSERT_TRUE(wait_for_state(g, "menu browser item=.."));
  ASSERT_TRUE(tap_key_until(g, "Down", "menu browser item=climb_123.kvl"));
  send_key(g, "v");
  ASSERT_TRUE(wait_for_log_count(g, "  exporting ", 1, 10)) << game_log_text(g);
  FRAMES before = browser_frames(stats);
  // The browser goes on with its frames while the export runs: between them it takes the
  // renderer's progress (a line about every 0.1 s) and shows the share done, which the
  // state channel hears of. A browser that waited for the export would show at most its end.
  // (How many frames a second the browser keeps meanwhile is a figure of
  // bench_replay_browser.)
  ASSERT_TRUE(wait_for_state(g, "browser export percent=*", 30));
  ASSERT_TRUE(wait_for_state(g, "export state=done file=*", 180)) << game_log_text(g);
  FRAMES after = browser_frames(stats);
  std::vector<std::string> shown;
  for (const std::string &line : state_lines(g)) {
    if (state_matches(line, "export state=*") &&
        !state_matches(line, "export state=running file=*"))
      break;
    if (state_matches(line, "browser export percent=*"))
      shown.push_back(line.substr(line.find('=') + 1));
  }
  EXPECT_GE(shown.size(), 2u) << "the browser showed the export's progress only "
                              << shown.size() << " time(s) while it ran";
  printf("browser frames per second during the export: %.1f (%ld frames in %.0f ms); "
         "progress shown %zu times\n",
         (after.frames - before.frames) * 1000.0 / (after.ms - before.ms),
         after.frames - before.frames, after.ms - before.ms, shown.size());
  ASSERT_TRUE(wait_for_log_count(g, "  export finished: ", 1, 10)) << game_log_text(g);

  std::string video = g.dir + "/videos/climb_123.mp4";
  ASSERT_TRUE(file_there(video)) << game_log_text(g);
  std::string probe = command_output("ffprobe -v error -show_entries stream=codec_type,width "
                                     "-show_entries format=duration -of csv=p=0 '" + video + "'");
  EXPECT_NE(probe.find("video,1280"), std::string::npos) << probe << ": exported at 2x";
  EXPECT_NE(probe.find("video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("audio"), std::string::npos) << probe;
  double duration = atof(probe.substr(probe.rfind("\n", probe.size() - 2) + 1).c_str());
  EXPECT_NEAR(duration, 26.4, 0.1)
    << probe << " (1,320 frames at 50 a second: a second of title card, the climb from 2 s "
                "before the first floor, 3 s of end card)";

  // The command line's render of the same replay, with the settings the game has, is the
  // same file byte for byte.
  ASSERT_EQ(system(("cp '" + run + "/vantrel-replay' '" + run + "/vantrel-replay-render' '" +
                    g.dir + "/'").c_str()), 0);
  std::string said = command_output("'" + g.dir + "/vantrel-replay' render '" + g.dir +
                                    "/replays/climb_123.kvl' -o '" + g.dir +
                                    "/cli.mp4' --scale 2 --quiet 2>&1");
  std::string first = read_file(video), cli = read_file(g.dir + "/cli.mp4");
  ASSERT_GT(cli.size(), 100000u) << said;
  EXPECT_EQ(first.size(), cli.size());
  EXPECT_TRUE(first == cli) << "the browser's export differs from vantrel-replay render's";

  // A second export of the same replay, cancelled while its unfinished file is being
  // written: the first file stays as it was, and nothing else is left.
  send_key(g, "v");
  ASSERT_TRUE(wait_for_log_count(g, "  exporting ", 2, 10)) << game_log_text(g);
  ASSERT_TRUE(wait_for_state(g, "browser export percent=*", 30));
  send_key(g, "Escape");
  ASSERT_TRUE(wait_for_state(g, "export state=cancelled file=*", 20)) << game_log_text(g);
  ASSERT_TRUE(wait_for_log_count(g, "  export cancelled", 1, 20)) << game_log_text(g);
  EXPECT_EQ(read_file(video), first);
  EXPECT_EQ(command_output("ls -A '" + g.dir + "/videos'"), "climb_123.mp4\n");
  // Esc went to the export, not the browser: V still starts another one there.
  send_key(g, "v");
  ASSERT_TRUE(wait_for_log_count(g, "  exporting ", 3, 10)) << game_log_text(g);
  send_key(g, "Escape");
  ASSERT_TRUE(wait_for_log_count(g, "  export cancelled", 2, 20)) << game_log_text(g);
  unsetenv("VANTREL_BROWSER_STATS");
  unsetenv("XDG_CONFIG_HOME");
}
