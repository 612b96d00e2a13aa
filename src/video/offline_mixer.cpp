// The offline mixer: what Allegro's mixer would send to the sound card, computed into a
// buffer instead, so a clip's sound needs no device and comes out the same every time.
#include "video/video.h"

#include <string.h>

void mixer_reset(OFFLINE_MIXER *m)
{
  memset(m, 0, sizeof *m);
}

static void set_gains(MIXER_VOICE *v, int vol, int pan)
{
  vol = vol < 0 ? 0 : vol > 255 ? 255 : vol;
  pan = pan < 0 ? 0 : pan > 255 ? 255 : pan;
  v->left = (int)((int64_t)vol * (255 - pan) * 65536 / (255 * 255));
  v->right = (int)((int64_t)vol * pan * 65536 / (255 * 255));
}

static void set_pitch(MIXER_VOICE *v, int freq)
{
  if (freq < 1)
    freq = 1;
  v->step = ((uint64_t)freq * (uint64_t)v->sample->freq << 32) / (1000ull * MIXER_RATE);
}

int mixer_play(OFFLINE_MIXER *m, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  if (!s || !s->data || s->len == 0 || s->freq <= 0)
    return -1;
  int chosen = -1;
  for (int i = 0; i < MIXER_VOICES && chosen < 0; i++)
    if (!m->voices[i].sample)
      chosen = i;
  for (int i = 0; i < MIXER_VOICES && chosen < 0; i++) {
    if (m->voices[i].loop)
      continue;
    if (chosen < 0 || m->voices[i].started < m->voices[chosen].started)
      chosen = i;
  }
  if (chosen < 0)
    return -1;
  MIXER_VOICE *v = &m->voices[chosen];
  memset(v, 0, sizeof *v);
  v->sample = s;
  v->loop = loop ? 1 : 0;
  v->started = m->next_start++;
  set_gains(v, vol, pan);
  set_pitch(v, freq);
  return chosen;
}

void mixer_stop(OFFLINE_MIXER *m, const SAMPLE *s)
{
  for (int i = 0; i < MIXER_VOICES; i++)
    if (s && m->voices[i].sample == s)
      m->voices[i].sample = 0;
}

void mixer_adjust(OFFLINE_MIXER *m, const SAMPLE *s, int vol, int pan, int freq, int loop)
{
  for (int i = 0; i < MIXER_VOICES; i++) {
    MIXER_VOICE *v = &m->voices[i];
    if (!s || v->sample != s)
      continue;
    set_gains(v, vol, pan);
    set_pitch(v, freq);
    v->loop = loop ? 1 : 0;
    return;
  }
}

int mixer_voices_playing(const OFFLINE_MIXER *m)
{
  int n = 0;
  for (int i = 0; i < MIXER_VOICES; i++)
    n += m->voices[i].sample != 0;
  return n;
}

// One channel of sample frame i as a signed 16-bit value. Allegro keeps its samples
// unsigned: 8-bit around 128, 16-bit around 32768.
static inline int sample_value(const SAMPLE *s, unsigned long i, int channel)
{
  unsigned long k = s->stereo ? i * 2 + channel : i;
  if (s->bits == 8)
    return ((int)((const unsigned char *)s->data)[k] - 128) * 256;
  return (int)((const unsigned short *)s->data)[k] - 32768;
}

// The loop of a looping voice: the sample's loop points when they make sense, else all.
static void loop_points(const SAMPLE *s, unsigned long *start, unsigned long *end)
{
  *start = s->loop_start;
  *end = s->loop_end;
  if (*end > s->len || *end <= *start) {
    *start = 0;
    *end = s->len;
  }
}

// Adds one voice into the 32-bit sum. Returns 0 when the voice ran out.
static int mix_voice(MIXER_VOICE *v, int32_t *sum, int frames)
{
  const SAMPLE *s = v->sample;
  unsigned long loop_start, loop_end;
  loop_points(s, &loop_start, &loop_end);
  unsigned long end = v->loop ? loop_end : s->len;
  for (int f = 0; f < frames; f++) {
    unsigned long i = (unsigned long)(v->position >> 32);
    if (i >= end) {
      if (!v->loop)
        return 0;
      // Wrap keeping the fraction, so the loop's seam is as smooth as its inside.
      uint64_t span = (uint64_t)(loop_end - loop_start) << 32;
      while ((v->position >> 32) >= loop_end)
        v->position -= span;
      i = (unsigned long)(v->position >> 32);
    }
    unsigned long next = i + 1;
    if (next >= end)
      next = v->loop ? loop_start : i;
    int frac = (int)((v->position >> 16) & 0xFFFF);
    for (int c = 0; c < 2; c++) {
      int channel = s->stereo ? c : 0;
      int a = sample_value(s, i, channel);
      int b = sample_value(s, next, channel);
      int value = a + (int)(((int64_t)(b - a) * frac) >> 16);
      int gain = c == 0 ? v->left : v->right;
      sum[f * 2 + c] += (int32_t)(((int64_t)value * gain) >> 16);
    }
    v->position += v->step;
  }
  return 1;
}

void mixer_mix(OFFLINE_MIXER *m, int16_t *out, int frames)
{
  enum { CHUNK = 1024 };
  int32_t sum[CHUNK * 2];
  while (frames > 0) {
    int n = frames < CHUNK ? frames : CHUNK;
    memset(sum, 0, sizeof(int32_t) * 2 * n);
    for (int i = 0; i < MIXER_VOICES; i++) {
      MIXER_VOICE *v = &m->voices[i];
      if (v->sample && !mix_voice(v, sum, n))
        v->sample = 0;
    }
    for (int k = 0; k < n * 2; k++) {
      int32_t x = sum[k];
      out[k] = (int16_t)(x > 32767 ? 32767 : x < -32768 ? -32768 : x);
    }
    out += n * 2;
    frames -= n;
  }
}
