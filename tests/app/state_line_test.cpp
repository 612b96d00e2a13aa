// The state channel's writer: off without the variable, one whole line per call with it,
// and a FIFO without a reader refused at once instead of hanging the game.
#include "base/base.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class StateChannel : public testing::Test {
protected:
  void SetUp() override
  {
    dir = make_scratch_dir("state");
    cd = new ScopedChdir(dir);
    create_log();
  }
  void TearDown() override
  {
    close_state_channel();
    unsetenv("VANTREL_STATE_FILE");
    delete cd;
  }
  std::string dir;
  ScopedChdir *cd = nullptr;
};

TEST_F(StateChannel, WithoutTheVariableNothingIsOpenedOrWritten)
{
  unsetenv("VANTREL_STATE_FILE");
  open_state_channel();
  EXPECT_EQ(state_channel_fd, -1);
  int evaluated = 0;
  state_line("menu main item=%d", ++evaluated);
  EXPECT_EQ(evaluated, 0) << "the arguments of a line nobody reads are not even worked out";
}

TEST_F(StateChannel, EachCallIsOneLineAppendedAtOnce)
{
  std::string path = dir + "/state.txt";
  write_file(path, "screen mode=window\n");
  setenv("VANTREL_STATE_FILE", path.c_str(), 1);
  open_state_channel();
  ASSERT_GE(state_channel_fd, 0);
  state_line("menu %s item=%s", "main", "Start Game");
  // Read back before anything is closed: nothing waits in a buffer.
  EXPECT_EQ(read_file(path), "screen mode=window\nmenu main item=Start Game\n");
  // A text with line breaks or other control characters stays one line.
  state_line("field state=edit text=%s", "two\nlines\tand\x1b");
  // A line longer than the writer's room is cut, still ending in its line break.
  state_line("field state=edit text=%s", std::string(2000, 'w').c_str());
  std::string all = read_file(path);
  std::string second = "field state=edit text=two?lines?and?\n";
  EXPECT_NE(all.find("\n" + second), std::string::npos) << all;
  std::string last = all.substr(all.rfind("field state=edit text=w"));
  EXPECT_EQ(last.back(), '\n');
  EXPECT_EQ(last.find('\n'), last.size() - 1);
  EXPECT_LT(last.size(), 520u);
}

TEST_F(StateChannel, AFifoWithoutAReaderIsRefusedAndLogged)
{
  std::string path = dir + "/state.fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  setenv("VANTREL_STATE_FILE", path.c_str(), 1);
  open_state_channel();  // would block for good without O_NONBLOCK
  EXPECT_EQ(state_channel_fd, -1);
  EXPECT_NE(read_file("log.txt").find(" *** state channel " + path + " cannot be opened"), std::string::npos);

  // With a reader it carries lines like a file.
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  open_state_channel();
  ASSERT_GE(state_channel_fd, 0);
  state_line("game started mode=live seed=%d", 42);
  char buf[64] = {};
  ssize_t n = read(reader, buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "game started mode=live seed=42\n");
  close(reader);
}
