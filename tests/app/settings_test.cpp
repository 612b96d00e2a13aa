// The settings file: the scale it sets, and the check that keeps bytes Allegro's parser
// cannot take away from it.
#include "base/base.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <string>

TEST(Settings, OnlyShortValidUtf8TextIsHandedToTheParser)
{
  // The limit passed below is 65536 bytes, so 70000 is too many; a line may hold 255 bytes, not
  // counting its line break. The NUL case gives its length, 10, because a string built from the
  // bare literal would end at "scale" and pass as plain text. ED A0 80 would decode to U+D800, and
  // F4 90 80 80 to U+110000, the first value past the end of Unicode.
  const struct {
    const char *what;
    std::string bytes;
    bool safe;
  } cases[] = {
      {"plain text", "[vantrel]\nscale = 2\n", true},
      {"empty", "", true},
      {"two-, three- and four-byte characters", "# \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n", true},
      {"a stray continuation byte", "scale = \x80\n", false},
      {"an overlong form", "\xC0\xAF", false},
      {"a UTF-16 surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"cut short at the end", "scale = \xE2\x82", false},
      {"a NUL byte", std::string("scale\0 = 2", 10), false},
      {"too long", std::string(70000, 'x'), false},
      {"a line of 255 bytes", std::string(255, 'x') + "\n", true},
      {"a line of 256 bytes", std::string(256, 'x') + "\n", false},
  };
  std::string dir = make_scratch_dir("settings");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir + "/vantrel.ini", c.bytes);
    EXPECT_EQ(text_file_is_safe((dir + "/vantrel.ini").c_str(), 65536) != 0, c.safe);
  }
  // A missing file and a folder both give 0, while the empty file above is accepted.
  EXPECT_EQ(text_file_is_safe((dir + "/missing.ini").c_str(), 65536), 0);
  EXPECT_EQ(text_file_is_safe(dir.c_str(), 65536), 0);
}

TEST(Settings, TheScaleIsOneToFourOrAutomatic)
{
  // 0 means automatic and is also the answer for whatever is refused, so 5 is not clamped to 4.
  // The last case has a good "scale = 2" ahead of its two bad bytes: the result 0 shows that bad
  // bytes anywhere, even after the setting, cost the file its value.
  const struct {
    const char *what;
    std::string text;
    int scale;
  } cases[] = {
      {"fixed 3", "[vantrel]\nscale = 3\n", 3},
      {"fixed 1 with a comment", "[vantrel]\nscale = 1 # small\n", 1},
      {"automatic", "[vantrel]\nscale = auto\n", 0},
      {"automatic in capitals", "[vantrel]\nscale = AUTO\n", 0},
      {"out of range", "[vantrel]\nscale = 5\n", 0},
      {"zero", "[vantrel]\nscale = 0\n", 0},
      {"not a number", "[vantrel]\nscale = big\n", 0},
      {"another section", "[other]\nscale = 2\n", 0},
      {"no section", "scale = 2\n", 0},
      {"invalid UTF-8 is never parsed", "[vantrel]\nscale = 2\n\xFF\xFE", 0},
  };
  std::string dir = make_scratch_dir("scale");
  ScopedChdir in(dir);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir + "/vantrel.ini", c.text);
    EXPECT_EQ(read_scale_setting((dir + "/vantrel.ini").c_str()), c.scale);
  }
  EXPECT_EQ(read_scale_setting((dir + "/missing.ini").c_str()), 0);
  EXPECT_EQ(read_scale_setting(""), 0);
}

// A setting written in place: the rest of the file stays as the player wrote it, and the
// parser then reads the new value back.
TEST(Settings, AWrittenSettingReplacesOrJoinsItsSectionAndKeepsTheRest)
{
  // A missing section is appended after a blank line; in a section that exists, a new key goes
  // right under the header. An old line is replaced whole, so "  SERVER = ..." loses its indent
  // and capitals while the header stays "[Online]".
  const struct {
    const char *what;
    std::string before, after;
  } cases[] = {
      {"no file yet", "", "[online]\nserver = http://127.0.0.1:8080\n"},
      {"another section only", "[vantrel]\nscale = 2\n",
       "[vantrel]\nscale = 2\n\n[online]\nserver = http://127.0.0.1:8080\n"},
      {"the section, another key", "[online]\n# mine\nother = 1\n[vantrel]\nscale = 2\n",
       "[online]\nserver = http://127.0.0.1:8080\n# mine\nother = 1\n[vantrel]\nscale = 2\n"},
      {"an old value, any case", "[vantrel]\nscale = 2\n[Online]\n  SERVER = https://old.example.org\n",
       "[vantrel]\nscale = 2\n[Online]\nserver = http://127.0.0.1:8080\n"},
      {"the key in another section", "[vantrel]\nserver = x\n",
       "[vantrel]\nserver = x\n\n[online]\nserver = http://127.0.0.1:8080\n"},
  };
  std::string dir = make_scratch_dir("write-setting");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir + "/vantrel.ini";
    // The cases share one path, so the last result has to go first. A case with an empty text
    // before it then starts from no file at all, not from an empty one.
    remove(path.c_str());
    if (!c.before.empty())
      write_file(path, c.before);
    ASSERT_NE(write_setting(path.c_str(), "online", "server", "http://127.0.0.1:8080"), 0);
    EXPECT_EQ(read_file(path), c.after);
    char value[64];
    // In the "[Online]" case this also shows that the lookup ignores the case of the section name.
    ASSERT_NE(read_setting(path.c_str(), "online", "server", "", value, sizeof value), 0);
    EXPECT_STREQ(value, "http://127.0.0.1:8080");
  }
  // A file the parser must not see is not rewritten either; a missing folder is made.
  std::string bad = dir + "/bad.ini";
  write_file(bad, "[online]\n\xFF\n");
  EXPECT_EQ(write_setting(bad.c_str(), "online", "server", "http://localhost"), 0);
  EXPECT_EQ(read_file(bad), "[online]\n\xFF\n");
  // Two folder levels, config and config/vantrel, are missing here.
  std::string fresh = dir + "/config/vantrel/vantrel.ini";
  EXPECT_NE(write_setting(fresh.c_str(), "online", "server", "http://localhost"), 0);
  EXPECT_EQ(read_file(fresh), "[online]\nserver = http://localhost\n");
  EXPECT_EQ(write_setting("", "online", "server", "http://localhost"), 0);
}
