/*
 * Checks that Ogg Vorbis data becomes 16-bit samples of the right length, and that damaged data
 * gives null or a usable sample. Streams from make_ogg go through a decoder opened on memory or on
 * a file, and the test destroys the resulting SAMPLE itself. Damage is made by cutting,
 * overwriting or dropping parts of a good stream. The last test goes through a data file instead
 * and reads the log to see how bad items failed.
 */
#include "content/content.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "content/content_fixtures.h"
#include "support/test_support.h"

namespace {

bool has_sound(const SAMPLE *s) {
  const unsigned short *w = (const unsigned short *)s->data;
  // len counts frames, so stereo data holds twice as many words.
  long n = (long)s->len * (s->stereo ? 2 : 1);
  for (long i = 0; i < n; i++)
    if (w[i] != 0x8000) return true;
  return false;
}

struct OggCase {
  int channels;
  int rate;
  long frames;
};

class OggDecode : public testing::TestWithParam<OggCase> {};

TEST_P(OggDecode, FromMemoryAndFileGiveTheWholeStream) {
  OggCase c = GetParam();
  std::string ogg = make_ogg(c.channels, c.rate, c.frames);

  OGG_DECODER *d = ogg_open_memory(ogg.data(), (long)ogg.size());
  ASSERT_NE(d, nullptr);
  SAMPLE *s = ogg_decode_sample(d);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bits, 16);
  EXPECT_EQ(s->stereo != 0, c.channels == 2) << "stereo flag";
  EXPECT_EQ(s->freq, c.rate);
  EXPECT_EQ((long)s->len, c.frames);
  // The one-frame stream is left out: its only input value is sin(0), so silence is a correct
  // result.
  if (c.frames > 100) {
    EXPECT_TRUE(has_sound(s));
  }
  // The decoder is rewound after decoding: a second pass gives the same samples.
  SAMPLE *again = ogg_decode_sample(d);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(memcmp(s->data, again->data, s->len * (s->stereo ? 4 : 2)), 0);
  destroy_sample(again);
  ogg_close(d);

  std::string dir = make_scratch_dir("oggfile");
  std::string path = dir + "/tone.ogg";
  write_file(path, ogg);
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  OGG_DECODER *fd = ogg_open_file(f);
  ASSERT_NE(fd, nullptr);
  SAMPLE *fs = ogg_decode_sample(fd);
  ogg_close(fd);
  // The file stays open for its owner, rewound like a memory block.
  EXPECT_EQ(ftell(f), 0L);
  EXPECT_EQ(fgetc(f), 'O');
  fclose(f);
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->len, s->len);
  EXPECT_EQ(memcmp(s->data, fs->data, s->len * (s->stereo ? 4 : 2)), 0);
  destroy_sample(fs);
  destroy_sample(s);
}

// 12345 is not a multiple of the 1024 frames make_ogg feeds at a time, leaving 57 at the end, and
// a single frame is far below one Vorbis block; both must still come back with their exact length.
INSTANTIATE_TEST_SUITE_P(Streams, OggDecode,
                         testing::Values(OggCase{1, 22050, 5000}, OggCase{2, 44100, 12345},
                                         OggCase{1, 8000, 1}));

TEST(OggDecode, DamagedStreamsGiveNullOrAShorterSample) {
  std::string ogg = make_ogg(2, 22050, 20000);
  std::string garbage(4000, '\0');
  // Neighbouring bytes always differ by 131 modulo 256, so two equal letters never meet and the
  // page mark OggS cannot turn up by chance.
  for (size_t i = 0; i < garbage.size(); i++) garbage[i] = (char)(i * 131 + 7);

  EXPECT_EQ(ogg_open_memory(garbage.data(), (long)garbage.size()), nullptr);
  // The first page takes 27 + 1 + 30 = 58 bytes, so 100 lands in the page after it.
  EXPECT_EQ(ogg_open_memory(ogg.data(), 100), nullptr) << "cut inside the headers";
  EXPECT_EQ(ogg_open_memory(ogg.data(), 0), nullptr);
  EXPECT_EQ(ogg_open_memory(nullptr, 10), nullptr);

  // Cut in the middle of the audio: whatever is there decodes, nothing more.
  OGG_DECODER *d = ogg_open_memory(ogg.data(), (long)ogg.size() / 2);
  if (d) {
    SAMPLE *s = ogg_decode_sample(d);
    if (s) {
      EXPECT_LT((long)s->len, 20000L);
      destroy_sample(s);
    }
    ogg_close(d);
  }

  // Pages of a stream with its middle overwritten: null or a sample, never a crash.
  std::string damaged = ogg;
  for (size_t i = damaged.size() / 3; i < damaged.size() / 2; i++) damaged[i] ^= 0x5a;
  d = ogg_open_memory(damaged.data(), (long)damaged.size());
  if (d) {
    SAMPLE *s = ogg_decode_sample(d);
    if (s) destroy_sample(s);
    ogg_close(d);
  }
}

// Splits an Ogg stream into its pages.
std::vector<std::string> ogg_pages(const std::string &ogg) {
  std::vector<std::string> pages;
  size_t at = 0;
  while (at + 27 <= ogg.size()) {
    // Byte 26 holds the number of segments, and a table of that many lengths follows the 27 fixed
    // bytes; their sum is the body size. A page with one segment of 30 bytes is 58 long. The input
    // must be whole pages back to back.
    size_t segments = (unsigned char)ogg[at + 26];
    size_t body = 0;
    for (size_t i = 0; i < segments; i++) body += (unsigned char)ogg[at + 27 + i];
    size_t length = 27 + segments + body;
    pages.push_back(ogg.substr(at, length));
    at += length;
  }
  return pages;
}

TEST(OggDecode, AMissingPageIsSkippedAndTheEndStaysSilent) {
  const long frames = 300000;
  std::vector<std::string> pages = ogg_pages(make_ogg(2, 22050, frames));
  // With six pages or more the dropped index is at least 3 and never the last, so the page with
  // the final position, which gives the announced length, survives.
  ASSERT_GE(pages.size(), 6u) << "headers and several audio pages";
  std::string holed;
  for (size_t i = 0; i < pages.size(); i++)
    if (i != pages.size() / 2) holed += pages[i];

  OGG_DECODER *d = ogg_open_memory(holed.data(), (long)holed.size());
  ASSERT_NE(d, nullptr);
  SAMPLE *s = ogg_decode_sample(d);
  ogg_close(d);
  ASSERT_NE(s, nullptr) << "a hole is not an error";
  EXPECT_EQ((long)s->len, frames) << "the length the stream announces";
  EXPECT_TRUE(has_sound(s));
  // Less audio came than announced: the rest is silence in the unsigned format.
  const unsigned short *w = (const unsigned short *)s->data;
  long words = (long)s->len * 2;
  EXPECT_EQ(w[words - 1], 0x8000);
  EXPECT_EQ(w[words - 2], 0x8000);
  destroy_sample(s);
}

TEST(SoundFromDatafile, DecodesOggItemsAndLogsBadOnes) {
  std::string dir = make_scratch_dir("sfxitems");
  // items.dat and log.txt are relative names, so the change of directory has to come before either
  // is created.
  ScopedChdir cd(dir);
  create_log();
  // A stream of three channels opens but does not fit a mono or stereo sample.
  write_datafile("items.dat", {raw_item(make_ogg(1, 11025, 3000)), raw_item("not an ogg"),
                               raw_item(make_ogg(3, 11025, 3000))});
  DATAFILE *df = load_datafile("items.dat");
  ASSERT_NE(df, nullptr);

  SAMPLE *s = sound_from_datafile(df, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->len, 3000UL);
  destroy_sample(s);
  // Item 1 fails when opened and item 2 only when decoded, which the log tells apart. Index 5 lies
  // beyond the three items and is reported like a failed open.
  EXPECT_EQ(sound_from_datafile(df, 1), nullptr);
  EXPECT_EQ(sound_from_datafile(df, 2), nullptr);
  EXPECT_EQ(sound_from_datafile(df, 5), nullptr) << "past the end of the file";
  unload_datafile(df);

  std::string log = read_file("log.txt");
  EXPECT_NE(log.find("   *** sound 1: failed to create ogg from buffer\n"), std::string::npos);
  EXPECT_NE(log.find("   *** sound 2: failed to create sample from ogg\n"), std::string::npos);
  EXPECT_NE(log.find("   *** sound 5: failed to create ogg from buffer\n"), std::string::npos);
}

}  // namespace
