// vantrel-replay render as a program: what it refuses (and that a refusal leaves an
// existing OUT alone), the streams of each format, and Ctrl-C in the middle of a render.
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Runs the built program as a separate process and judges it by exit code, printed text and the
// files it leaves. Each test works in its own scratch directory, so a directory listing is enough
// to reveal stray temporary files. Refusals and format checks go through a shell with run(), which
// waits for the end. The interrupt test forks by itself, because it needs the process id while the
// render is still going.
static const std::string tool = std::string(VANTREL_RUN_DIR) + "/vantrel-replay";
static const std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";
static const std::string long_climb =
  std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl";

// Stderr is merged into the result so that error messages can be searched. If popen fails, *code
// keeps the caller's value, so callers preset one that their check rejects: 0 where 2 is expected,
// -1 where 0 is.
static std::string run(const std::string &command, int *code)
{
  std::string out;
  FILE *p = popen((command + " 2>&1").c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  // The pipe has been read to its end before this wait, so the child cannot hang on a full pipe. A
  // shell ended by a signal gives -1, which no test accepts.
  int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

class RenderTool : public testing::Test {
protected:
  void SetUp() override { dir = make_scratch_dir("render-tool"); }
  void TearDown() override { int c; run("rm -rf '" + dir + "'", &c); }
  std::string dir;
};

TEST_F(RenderTool, RefusesWhatVerifyRefusesAndLeavesOutAlone)
{
  // A damaged copy (one byte of the log changed), and a header that claims another score
  // under a checksum that holds.
  std::string good = read_file(data + "climb_123.kvl");
  std::string damaged = good;
  damaged[damaged.size() - 7] ^= 0x40;
  write_file(dir + "/damaged.kvl", damaged);
  REPLAY *r = load_replay((data + "climb_123.kvl").c_str());
  ASSERT_NE(r, nullptr);
  r->score += 100;
  ASSERT_EQ(save_replay((dir + "/boasting.kvl").c_str(), r, r->count, 0), 0);
  destroy_replay(r);
  write_file(dir + "/out.mp4", "the old video");
  // Names where no video may be written: a pipe (which would also block) and a link.
  ASSERT_EQ(mkfifo((dir + "/pipe.mp4").c_str(), 0644), 0);
  write_file(dir + "/victim", "not yours");
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/link.mp4").c_str()), 0);

  struct CASE {
    std::string args, says;
  } cases[] = {
    {"'" + data + "climb_123.kvl' -o '" + dir + "/pipe.mp4'", "pipe.mp4: not a regular file"},
    {"'" + data + "climb_123.kvl' -o '" + dir + "/link.mp4'", "link.mp4: a link stands at that name"},
    {"'" + dir + "/damaged.kvl' -o '" + dir + "/out.mp4'", "not a valid replay file"},
    {"'" + dir + "/boasting.kvl' -o '" + dir + "/out.mp4'", "does not play to the result it claims"},
    {"'" + dir + "/missing.kvl' -o '" + dir + "/out.mp4'", "no such file"},
    {"'" + data + "climb_123.kvl' -o '" + dir + "/out.avi'", "must end in .mp4, .webm or .gif"},
    {"'" + data + "climb_123.kvl' -o '" + dir + "/out.mp4' --scale 5", "--scale"},
    {"'" + data + "climb_123.kvl' -o '" + dir + "/out.mp4' --from 60", "after the end of the game"},
    {"'" + data + "climb_123.kvl' -o '" + dir + "/out.mp4' --quality best", "--quality"},
    {"'" + data + "climb_123.kvl' -o '" + dir + "/out.mp4' --character nobody", "no character named"},
    {"'" + data + "climb_123.kvl'", "needs a replay file and -o OUT"},
  };
  for (const CASE &c : cases) {
    int code = 0;
    std::string out = run(tool + " render " + c.args, &code);
    EXPECT_EQ(code, 2) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
  }
  EXPECT_EQ(read_file(dir + "/out.mp4"), "the old video");
  EXPECT_EQ(read_file(dir + "/victim"), "not yours");
  EXPECT_EQ(folder_names(dir).size(), 6u) << "no temporary file is left behind";
}

TEST_F(RenderTool, EachFormatHoldsItsStreams)
{
  struct CASE {
    const char *name, *extra, *streams;
  } cases[] = {
    {"clip.mp4", "", "video:h264 audio:aac "},
    {"clip.webm", "", "video:vp9 audio:opus "},
    {"clip.gif", "", "video:gif "},
    {"quiet.mp4", "--no-sound --scale 2", "video:h264 "},
  };
  for (const CASE &c : cases) {
    std::string out_path = dir + "/" + c.name;
    int code = -1;
    std::string out = run(tool + " render '" + data + "climb_17.kvl' -o '" + out_path +
                          "' --from 1 --to 3 --whole --quiet " + c.extra, &code);
    ASSERT_EQ(code, 0) << c.name << "\n" << out;
    std::string probe = run("ffprobe -v error -show_entries stream=codec_type,codec_name,width "
                            "-show_entries format=duration -of compact=p=0:nk=1 '" + out_path + "'",
                            &code);
    std::string streams;
    size_t at = 0;
    // Lines "name|type|width" per stream, then the duration.
    while (at < probe.size()) {
      size_t end = probe.find('\n', at);
      std::string line = probe.substr(at, end - at);
      size_t bar = line.find('|');
      if (bar != std::string::npos) {
        size_t bar2 = line.find('|', bar + 1);
        streams += line.substr(bar + 1, bar2 - bar - 1) + ":" + line.substr(0, bar) + " ";
        bool doubled = std::string(c.extra).find("--scale 2") != std::string::npos;
        if (line.substr(bar + 1, 5) == "video") {
          EXPECT_EQ(line.substr(bar2 + 1), doubled ? "1280" : "640") << c.name;
        }
      } else if (!line.empty()) {
        EXPECT_NEAR(atof(line.c_str()), 2.02, 0.05) << c.name << ": frames 50 to 150 last 2.02 s";
      }
      at = end == std::string::npos ? probe.size() : end + 1;
    }
    EXPECT_EQ(streams, c.streams) << c.name << "\n" << probe;
  }
}

TEST_F(RenderTool, InterruptLeavesNothingUnderTheFinalName)
{
  write_file(dir + "/long.mp4", "the old video");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), "render", long_climb.c_str(), "-o",
          (dir + "/long.mp4").c_str(), "--quiet", (char *)nullptr);
    _exit(127);
  }
  // Wait until the render has begun writing its hidden file, then interrupt it.
  bool writing = false;
  for (int i = 0; i < 600 && !writing; i++) {
    for (const std::string &name : folder_names(dir))
      writing = writing || name.rfind(".long.mp4.", 0) == 0;
    if (!writing)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(writing) << "no temporary file appeared";
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
  EXPECT_EQ(read_file(dir + "/long.mp4"), "the old video");
  std::vector<std::string> left = folder_names(dir);
  EXPECT_EQ(left, std::vector<std::string>{"long.mp4"});
}

// A render killed outright (SIGKILL, the out-of-memory killer, a power cut) cannot remove
// its hidden file; the next render of the same OUT does, but never one a running render
// holds. And a read-only OUT is replaced only with --force, as make treats a replay.
TEST_F(RenderTool, TheNextRenderClearsAKilledOnesPartialFileAndAsksBeforeReadOnly)
{
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), "render", long_climb.c_str(), "-o",
          (dir + "/long.mp4").c_str(), "--quiet", (char *)nullptr);
    _exit(127);
  }
  std::string partial;
  for (int i = 0; i < 600 && partial.empty(); i++) {
    for (const std::string &name : folder_names(dir))
      if (name.rfind(".long.mp4.", 0) == 0)
        partial = name;
    if (partial.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(partial.empty()) << "no temporary file appeared";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Another render's file, still held by it, and one something is writing now. The killed
  // render's file was last written a while ago.
  std::string held = dir + "/.long.mp4.Held42";
  int fd = open(held.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  write_file(dir + "/.long.mp4.Fresh1", "being written");
  timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
  for (const std::string &name : {partial, std::string(".long.mp4.Held42")})
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir + "/" + name).c_str(), old, 0));
  write_file(dir + "/long.mp4", "the old video");
  ASSERT_EQ(0, chmod((dir + "/long.mp4").c_str(), 0444));

  int code = 0;
  std::string args = " render '" + data + "climb_17.kvl' -o '" + dir + "/long.mp4' --to 1 --quiet";
  std::string out = run(tool + args, &code);
  EXPECT_EQ(2, code) << out;
  EXPECT_NE(std::string::npos, out.find("--force")) << out;
  EXPECT_EQ(read_file(dir + "/long.mp4"), "the old video");
  out = run(tool + args + " --force", &code);
  EXPECT_EQ(0, code) << out;
  EXPECT_NE(read_file(dir + "/long.mp4"), "the old video");
  std::vector<std::string> left = folder_names(dir);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".long.mp4.Fresh1", ".long.mp4.Held42", "long.mp4"}));
  close(fd);
}

// The hidden new file swapped for a link while the render writes it (anyone who may write in
// the videos folder could): the render writes only through the file it made, never through
// the link, and does not rename the link over OUT.
TEST_F(RenderTool, ANewFileSwappedForALinkIsNeitherWrittenThroughNorPutInPlace)
{
  write_file(dir + "/long.mp4", "the old video");
  write_file(dir + "/victim", "not yours");
  std::string err = dir + "/stderr.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!freopen(err.c_str(), "w", stderr))
      _exit(126);
    execl(tool.c_str(), tool.c_str(), "render", (data + "climb_17.kvl").c_str(), "-o",
          (dir + "/long.mp4").c_str(), "--quiet", (char *)nullptr);
    _exit(127);
  }
  std::string temp;
  for (int i = 0; i < 6000 && temp.empty(); i++) {
    for (const std::string &name : folder_names(dir))
      if (name.rfind(".long.mp4.", 0) == 0)
        temp = dir + "/" + name;
    if (temp.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(temp.empty()) << "no temporary file appeared";
  ASSERT_EQ(unlink(temp.c_str()), 0);
  ASSERT_EQ(symlink((dir + "/victim").c_str(), temp.c_str()), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(read_file(err).find("the new file was replaced while it was written"), std::string::npos)
      << read_file(err);
  EXPECT_TRUE(read_file(dir + "/victim") == "not yours") << "written through the link";
  EXPECT_EQ(read_file(dir + "/long.mp4"), "the old video");
  char target[4096] = {};
  EXPECT_GT(readlink(temp.c_str(), target, sizeof target - 1), 0) << "the link is left as it was";
}
