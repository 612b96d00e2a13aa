/*
 * Tests the text log and the progress counters. create_log starts log.txt afresh in the current
 * folder, and game_log appends to it and keeps the text in last_log_line, so each log test enters
 * a scratch folder first. The progress counter is global and keeps growing, so its test compares
 * differences.
 */
#include "base/base.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <cstdio>
#include <sys/stat.h>

TEST(Log, HeaderThenOneLinePerCall)
{
  std::string dir = make_scratch_dir("log");
  ScopedChdir cd(dir);
  write_file("log.txt", "an earlier run\n");
  create_log();
  game_log("\nINIT GAME");
  game_log(" value %d and %s", 7, "text");
  // A line break inside the text is kept, and one more is added after each call.
  game_log("Working directory is:\n   %s", "/x/");
  EXPECT_EQ(read_file("log.txt"),
            "Vantrel v1.3.1 - log file\n----------------------------\n"
            "\nINIT GAME\n value 7 and text\nWorking directory is:\n   /x/\n");
  EXPECT_STREQ(last_log_line, "Working directory is:\n   /x/");
}

TEST(Log, LongLinesReachTheFileWholeButAreCutInTheBuffer)
{
  std::string dir = make_scratch_dir("loglong");
  ScopedChdir cd(dir);
  create_log();
  std::string longer(300, 'a');
  game_log("%s", longer.c_str());
  std::string content = read_file("log.txt");
  EXPECT_NE(content.find(longer + "\n"), std::string::npos);
  // Of the 300 letters the buffer keeps the first 255.
  EXPECT_EQ(std::string(last_log_line), std::string(255, 'a'));
}

TEST(Log, UnwritableLogIsSilentAndKeepsTheLastLine)
{
  std::string dir = make_scratch_dir("logdir");
  ScopedChdir cd(dir);
  create_log();
  game_log("kept");
  // A folder where the file should be: neither creating nor appending works, even as root.
  remove("log.txt");
  mkdir("log.txt", 0755);
  create_log();
  game_log("lost");
  // A line that could not be written does not replace the last one kept.
  EXPECT_STREQ(last_log_line, "kept");
}

TEST(ProgressCallbacks, StepAtEverySixteenthObjectAndTablePosition)
{
  // No screen in tests: progress_step only counts.
  int before = progress_steps;
  for (int i = 0; i < 40; i++)
    datafile_progress(nullptr);
  EXPECT_EQ(progress_steps - before, 3); // objects 1, 17, 33
  before = progress_steps;
  for (int pos = 0; pos < 256; pos++)
    table_progress(pos);
  // 256 positions with a step at every sixteenth give 16.
  EXPECT_EQ(progress_steps - before, 16);
  before = progress_steps;
  sound_progress(nullptr);
  sound_progress(nullptr);
  EXPECT_EQ(progress_steps - before, 2);
}
