// The offline mixer against what Allegro's mixer does with the same calls: the level of a
// voice on each side for its volume and pan, the pitch, stopping, and a looping voice that
// passes its seam without a jump.
#include "video/video.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <vector>

// A mono 16-bit sample at `rate` holding `value` (signed) in every frame.
static SAMPLE *flat_sample(int rate, int frames, int value)
{
  SAMPLE *s = create_sample(16, 0, rate, frames);
  unsigned short *d = (unsigned short *)s->data;
  for (int i = 0; i < frames; i++)
    d[i] = (unsigned short)(value + 32768);
  return s;
}

static std::vector<int16_t> mix(OFFLINE_MIXER *m, int frames)
{
  std::vector<int16_t> out((size_t)frames * 2);
  mixer_mix(m, out.data(), frames);
  return out;
}

TEST(OfflineMixer, VolumeAndPanGiveAllegrosLevelsOnEachSide)
{
  struct CASE {
    int vol, pan;
    double left, right;  // parts of the full value
  } cases[] = {
    {255, 128, 0.498, 0.502},  // centred: half on each side
    {255, 0, 1.0, 0.0},
    {255, 255, 0.0, 1.0},
    {128, 255, 0.0, 0.502},
    {0, 128, 0.0, 0.0},
  };
  SAMPLE *s = flat_sample(MIXER_RATE, 4800, 20000);
  for (const CASE &c : cases) {
    OFFLINE_MIXER m;
    mixer_reset(&m);
    ASSERT_GE(mixer_play(&m, s, c.vol, c.pan, 1000, 0), 0);
    std::vector<int16_t> out = mix(&m, 100);
    EXPECT_NEAR(out[100] / 20000.0, c.left, 0.01) << "vol " << c.vol << " pan " << c.pan;
    EXPECT_NEAR(out[101] / 20000.0, c.right, 0.01) << "vol " << c.vol << " pan " << c.pan;
  }
  destroy_sample(s);
}

TEST(OfflineMixer, PitchChangesTheLengthAndVoicesSumAndClip)
{
  // 4800 frames at 24 kHz last 9600 output frames at 48 kHz; at frequency 2000, 4800.
  SAMPLE *s = flat_sample(24000, 4800, 30000);
  OFFLINE_MIXER m;
  mixer_reset(&m);
  mixer_play(&m, s, 255, 0, 1000, 0);
  mixer_play(&m, s, 255, 0, 2000, 0);
  std::vector<int16_t> out = mix(&m, 12000);
  EXPECT_EQ(out[2 * 100], 32767) << "two full voices clip instead of wrapping";
  EXPECT_NEAR(out[2 * 6000], 30000, 200) << "only the slow voice is left after 4800 frames";
  EXPECT_EQ(out[2 * 11000], 0) << "both have ended";
  EXPECT_EQ(mixer_voices_playing(&m), 0);

  mixer_play(&m, s, 255, 0, 1000, 1);
  mixer_play(&m, s, 255, 0, 1000, 0);
  mixer_stop(&m, s);
  EXPECT_EQ(mixer_voices_playing(&m), 0) << "stop ends every voice of the sample";
  destroy_sample(s);
}

TEST(OfflineMixer, LoopingVoicePassesItsSeamSmoothly)
{
  // One period of a sine as a loop, played at a rate that does not divide the mixer's, so
  // the seam falls between two output frames: the output must stay a clean sine across it.
  const int rate = 22050, frames = 441;  // 50 Hz
  SAMPLE *s = create_sample(16, 0, rate, frames);
  unsigned short *d = (unsigned short *)s->data;
  for (int i = 0; i < frames; i++)
    d[i] = (unsigned short)(32768 + lround(20000 * sin(2 * M_PI * i / frames)));
  OFFLINE_MIXER m;
  mixer_reset(&m);
  mixer_play(&m, s, 255, 0, 1000, 1);
  std::vector<int16_t> out = mix(&m, MIXER_RATE / 10);  // five loops
  double worst = 0.0;
  for (int n = 0; n < MIXER_RATE / 10; n++) {
    double expected = 20000 * sin(2 * M_PI * 50.0 * n / MIXER_RATE);
    worst = fmax(worst, fabs(out[2 * n] - expected));
  }
  // Linear interpolation of a 50 Hz sine at 22 kHz is off by a few units at most.
  EXPECT_LT(worst, 30.0);
  destroy_sample(s);
}
