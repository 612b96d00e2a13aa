// What the programs load when they start. The score server and vantrel-replay run on
// machines without a display: they load no library of a display, the sound decoder or the
// video encoders, and vantrel-replay loads libcurl only when a client command runs.
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The libraries ldd says the program loads, one name per line ("libX11.so.6").
static std::vector<std::string> loaded_libraries(const std::string &program)
{
  std::vector<std::string> names;
  std::string out = command_output("ldd '" + program + "' 2>&1");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos)
      end = out.size();
    std::string line = out.substr(at, end - at);
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos)
      names.push_back(line.substr(first, line.find_first_of(" \t", first) - first));
    at = end + 1;
  }
  return names;
}

TEST(Linking, HeadlessProgramsLoadNoDisplaySoundDecoderOrVideoLibrary)
{
  const std::vector<std::string> never = {"liballeg", "libX", "libxcb", "libvorbis", "libogg",
                                          "libavcodec", "libavformat", "libavutil",
                                          "libswscale", "libswresample"};
  const struct {
    const char *program;
    std::vector<std::string> also_never;
  } programs[] = {
    {"vantrel-server", {}},
    // Its client commands open libcurl (and with it TLS) when they run.
    {"vantrel-replay", {"libcurl", "libssl", "libgnutls", "libnghttp2"}},
  };
  for (const auto &p : programs) {
    std::vector<std::string> libs = loaded_libraries(std::string(VANTREL_RUN_DIR "/") + p.program);
    ASSERT_GT(libs.size(), 2u) << p.program << ": ldd says nothing";
    std::vector<std::string> forbidden = never;
    forbidden.insert(forbidden.end(), p.also_never.begin(), p.also_never.end());
    for (const std::string &lib : libs)
      for (const std::string &f : forbidden)
        EXPECT_NE(lib.rfind(f, 0), 0u) << p.program << " loads " << lib;
  }
  // The game itself still has all of them but the video encoders.
  std::vector<std::string> game = loaded_libraries(VANTREL_RUN_DIR "/vantrel");
  for (const char *wanted : {"liballeg.so", "libvorbisfile.so", "libcurl.so"}) {
    bool found = false;
    for (const std::string &lib : game)
      found = found || lib.rfind(wanted, 0) == 0;
    EXPECT_TRUE(found) << "the game does not load " << wanted;
  }
}

// Where the dynamic loader finds libcurl: the game links it.
static std::string libcurl_path()
{
  std::string out = command_output("ldd '" VANTREL_RUN_DIR "/vantrel'");
  size_t at = out.find("libcurl.so.4 => ");
  if (at == std::string::npos)
    return "";
  at += 16;
  return out.substr(at, out.find(' ', at) - at);
}

// With libcurl unreadable (a private mount puts an empty file over it), the tool still
// reads and verifies replays, and a client command says what is missing and fails cleanly.
TEST(Linking, WithoutLibcurlTheReplayToolWorksOfflineAndItsClientCommandsSaySo)
{
  if (geteuid() != 0 || system("command -v unshare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and unshare for a private mount";
  std::string curl = libcurl_path();
  ASSERT_FALSE(curl.empty()) << "the game's libcurl is not found by ldd";
  const std::string tool = VANTREL_RUN_DIR "/vantrel-replay";
  const std::string replay = VANTREL_SOURCE_DIR "/tests/tools/data/held_jump_42.kvl";
  auto without_curl = [&](const std::string &args, int *status) {
    return command_output("unshare --mount sh -c \"mount --bind /dev/null '" + curl + "' && '" +
                              tool + "' " + args + "\" 2>&1",
                          status);
  };
  int status = -1;
  // A container may refuse private mounts even to root.
  std::string out = command_output("unshare --mount sh -c \"mount --bind /dev/null '" + curl +
                                       "' && echo hidden\" 2>&1",
                                   &status);
  if (status != 0 || out.find("hidden") == std::string::npos)
    GTEST_SKIP() << "no private mount here: " << out;
  out = without_curl("verify '" + replay + "'", &status);
  EXPECT_EQ(status, 0) << out;
  out = without_curl("tables --server http://127.0.0.1:9", &status);
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("cannot load libcurl.so.4"), std::string::npos) << out;
  EXPECT_NE(out.find("the HTTP client cannot start"), std::string::npos) << out;
  // With the library there, the same command gets as far as the closed port.
  out = command_output("'" + tool + "' tables --server http://127.0.0.1:9 2>&1", &status);
  EXPECT_NE(status, 0) << out;
  EXPECT_EQ(out.find("cannot load"), std::string::npos) << out;
  EXPECT_EQ(out.find("the HTTP client cannot start"), std::string::npos) << out;
}
