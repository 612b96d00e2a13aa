// Sounds: spoken words from the speech synthesizer (a build-time tool), effects and two
// music loops synthesised here, all encoded as Ogg Vorbis with a fixed stream serial so
// that the bytes never change between runs.
#include "contentgen.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Sounds are built as float PCM buffers at this one rate, shaped by the small helpers and handed
// back by build_sound_set and build_character_sounds. Speech takes a detour through a WAV file in
// the scratch folder, which speak reads, brings to this rate and trims; effects and songs are
// summed from oscillator and noise voices. Mixing and echo may push samples past 1.0, so builders
// normalise near the end, and the writers clamp what is left. Noise, applause and drums share one
// generator state, so the order in which sounds are built is part of the result.
static const int RATE = 22050;

// ---- basics ----

static PCM silence(double seconds, int channels = 1)
{
  PCM p;
  p.rate = RATE;
  p.channels = channels;
  // The cast cuts to whole frames before multiplying by the channels, so the buffer never ends in
  // half a frame: 0.55 s gives 12127 frames.
  p.s.assign((size_t)(seconds * RATE) * channels, 0.0f);
  return p;
}

static size_t frames_of(const PCM &p) { return p.s.size() / p.channels; }

// Scales up as well as down, so that the loudest sample lands exactly on peak. An all-zero buffer
// is left alone, since its maximum would be a zero divisor.
static void normalise(PCM &p, double peak)
{
  float m = 0;
  for (float v : p.s)
    m = std::max(m, std::fabs(v));
  if (m > 0)
    for (float &v : p.s)
      v = (float)(v * peak / m);
}

// Linear ramps over the first in_s and the last out_s seconds; where they overlap, the smaller
// gain wins. A zero length turns its ramp off, as the comparison then never holds and the division
// is not reached.
static void fade(PCM &p, double in_s, double out_s)
{
  size_t n = frames_of(p), a = (size_t)(in_s * p.rate), b = (size_t)(out_s * p.rate);
  for (size_t i = 0; i < n; i++) {
    double g = 1.0;
    if (i < a) g = (double)i / a;
    // n - i runs down to 1, so the last frame keeps a gain of 1/b, not zero: 0.01 s at 22050 Hz
    // makes b 220 and the final gain 1/220.
    if (n - i < b) g = std::min(g, (double)(n - i) / b);
    for (int c = 0; c < p.channels; c++)
      p.s[i * p.channels + c] = (float)(p.s[i * p.channels + c] * g);
  }
}

// Adds src onto dst from at_s on, lengthening dst with zeros when src runs past its end. Callers
// lean on this and start from a short silence. The rate of src is not looked at, so both must
// already share one.
static void mix_into(PCM &dst, const PCM &src, double at_s, double gain)
{
  size_t off = (size_t)(at_s * dst.rate);
  size_t n = frames_of(src);
  if (off + n > frames_of(dst))
    dst.s.resize((off + n) * dst.channels, 0.0f);
  // The modulo spreads a mono source over all channels of dst; a stereo source mixed into mono
  // gives only its first channel.
  for (size_t i = 0; i < n; i++)
    for (int c = 0; c < dst.channels; c++)
      dst.s[(off + i) * dst.channels + c] += (float)(src.s[i * src.channels + (c % src.channels)] * gain);
}

// Plays the sound faster (factor > 1, higher) or slower by linear interpolation.
static PCM resample(const PCM &p, double factor)
{
  // Frame numbers index the samples directly, so the input must be mono. The rate is copied
  // unchanged: a factor of 2 turns 100 frames into 50 that play in half the time, an octave
  // higher.
  PCM o;
  o.rate = p.rate;
  o.channels = 1;
  size_t n = frames_of(p);
  size_t m = (size_t)(n / factor);
  o.s.resize(m);
  for (size_t i = 0; i < m; i++) {
    double x = i * factor;
    size_t k = (size_t)x;
    double f = x - k;
    // Both neighbours are clamped to the last frame, because k + 1 can point one past the end.
    float a = p.s[std::min(k, n - 1)], b = p.s[std::min(k + 1, n - 1)];
    o.s[i] = (float)(a + (b - a) * f);
  }
  return o;
}

// Simple feedback echo, for a little space around voices.
static void echo(PCM &p, double delay_s, double gain, int repeats)
{
  size_t d = (size_t)(delay_s * p.rate);
  size_t n = frames_of(p);
  // The buffer grows by the delays that are wanted, and its end is what cuts the echo off. Samples
  // are indexed without channels, so this is for mono.
  p.s.resize((n + d * repeats) * p.channels, 0.0f);
  // Running forwards in place makes each echo feed the next, since p.s[i - d] already holds
  // earlier repeats. A gain of 0.22 gives 0.22, then about 0.048, then about 0.011.
  for (size_t i = d; i < p.s.size() / p.channels; i++)
    p.s[i] += (float)(p.s[i - d] * gain);
}

std::vector<int16_t> to_int16(const PCM &p)
{
  std::vector<int16_t> o(p.s.size());
  for (size_t i = 0; i < p.s.size(); i++) {
    // Clamping comes before the conversion, as a value out of range would not fit 16 bits. Full
    // scale is 32767 both ways, so -32768 never appears.
    double v = std::max(-1.0, std::min(1.0, (double)p.s[i]));
    o[i] = (int16_t)lrint(v * 32767.0);
  }
  return o;
}

void write_wav(const std::string &path, const PCM &p)
{
  std::vector<int16_t> d = to_int16(p);
  BYTES o;
  // Writes the low n bytes of v, lowest first, which is the byte order WAV requires on any host.
  auto put = [&](uint32_t v, int n) { for (int i = 0; i < n; i++) o.push_back((uint8_t)(v >> (8 * i))); };
  o.insert(o.end(), { 'R', 'I', 'F', 'F' });
  // The RIFF size counts what follows this field: 36 bytes of remaining header plus two bytes per
  // sample.
  put((uint32_t)(36 + d.size() * 2), 4);
  o.insert(o.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
  put(16, 4); put(1, 2); put((uint32_t)p.channels, 2); put((uint32_t)p.rate, 4);
  put((uint32_t)(p.rate * p.channels * 2), 4); put((uint32_t)(p.channels * 2), 2); put(16, 2);
  o.insert(o.end(), { 'd', 'a', 't', 'a' });
  put((uint32_t)(d.size() * 2), 4);
  for (int16_t v : d) put((uint16_t)v, 2);
  write_bytes(path, o);
}

// Runs the libvorbis pipeline: samples become blocks, blocks packets, packets Ogg pages, which are
// appended to the result. The serial marks the pages of this stream. Settings the encoder refuses
// end the program.
BYTES encode_ogg(const PCM &p, float quality, int serial)
{
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, p.channels, p.rate, quality) != 0) {
    fprintf(stderr, "contentgen: vorbis encoder refused its settings\n");
    exit(1);
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  BYTES out;
  // A page only points into the stream's own memory, so its bytes are copied out before the next
  // call on that stream.
  auto put_page = [&](ogg_page &og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  ogg_packet h1, h2, h3;
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_stream_packetin(&os, &h3);
  ogg_page og;
  // Flushing forces the three header packets out now, because Vorbis audio has to begin on a fresh
  // page.
  while (ogg_stream_flush(&os, &og))
    put_page(og);
  size_t n = frames_of(p), pos = 0;
  bool eos = false;
  while (!eos) {
    size_t chunk = std::min((size_t)1024, n - pos);
    // Writing zero frames tells the encoder that the input is over, which lets it release its last
    // blocks and mark the final packet. An empty sound comes straight here.
    if (chunk == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float **buf = vorbis_analysis_buffer(&vd, (int)chunk);
      // The encoder wants one array per channel, so the interleaved samples are split up, and
      // clamped on the way.
      for (size_t i = 0; i < chunk; i++)
        for (int c = 0; c < p.channels; c++)
          buf[c][i] = std::max(-1.0f, std::min(1.0f, p.s[(pos + i) * p.channels + c]));
      vorbis_analysis_wrote(&vd, (int)chunk);
      pos += chunk;
    }
    // One chunk can complete no block or several, so each stage is drained before more samples go
    // in.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          put_page(og);
          if (ogg_page_eos(&og))
            eos = true;
        }
      }
    }
    // After the end signal, whatever still waits for a full page is flushed. The flag is then set
    // in any case, so the loop ends even if no page carried the end mark.
    if (chunk == 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) {
        put_page(og);
        if (ogg_page_eos(&og))
          eos = true;
      }
      eos = true;
    }
  }
  // Teardown runs opposite to the setup; vi goes last because the encoder state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// ---- speech ----

static PCM read_wav(const std::string &path)
{
  PCM p;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "contentgen: no speech output in %s\n", path.c_str());
    exit(1);
  }
  BYTES b;
  uint8_t buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0)
    b.insert(b.end(), buf, buf + got);
  fclose(f);
  auto u32 = [&](size_t o) { return (uint32_t)(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24); };
  // The first 12 bytes are the RIFF header; after them come chunks, each with a four-byte name and
  // a four-byte length.
  size_t o = 12;
  int channels = 1, rate = RATE;
  while (o + 8 <= b.size()) {
    uint32_t len = u32(o + 4);
    if (!memcmp(&b[o], "fmt ", 4)) {
      // Offsets count from the chunk's name, so its payload starts at 8: the channel count sits at
      // 10 and the rate at 12. This chunk has to come before the samples, or the defaults above
      // apply.
      channels = b[o + 10];
      rate = (int)u32(o + 12);
    } else if (!memcmp(&b[o], "data", 4)) {
      // espeak streams its output, so the data size may be a placeholder: use what is there.
      size_t end = std::min(b.size(), o + 8 + (size_t)len);
      // Zero and all ones stand for a length unknown when the header was written, so the samples
      // run to the end of the file.
      if (len == 0 || len == 0xFFFFFFFFu)
        end = b.size();
      // Steps over whole frames but keeps only the first channel, which is why the result is
      // marked mono. Samples are taken as 16-bit little-endian, and i + 1 < end drops an odd last
      // byte.
      for (size_t i = o + 8; i + 1 < end; i += 2 * channels)
        p.s.push_back((int16_t)(b[i] | b[i + 1] << 8) / 32768.0f);
      break;
    }
    // RIFF pads odd chunks to an even length: a length of 5 moves on by 14 bytes, 8 of header, 5
    // of data and 1 of padding.
    o += 8 + len + (len & 1);
  }
  p.rate = rate;
  p.channels = 1;
  return p;
}

// Trims leading and trailing near-silence.
static void trim(PCM &p)
{
  size_t a = 0, b = p.s.size();
  while (a < b && std::fabs(p.s[a]) < 0.01f) a++;
  while (b > a && std::fabs(p.s[b - 1]) < 0.01f) b--;
  // Leaves 200 samples before and up to 400 after the loud part, about 9 and 18 ms, so that soft
  // consonants are not clipped. If nothing reaches the threshold, a ends at the length and the
  // last 200 samples remain.
  a = a > 200 ? a - 200 : 0;
  b = std::min(p.s.size(), b + 400);
  p.s = std::vector<float>(p.s.begin() + a, p.s.begin() + b);
}

static PCM speak(const std::string &scratch, const char *text, const char *voice, int pitch, int speed)
{
  // Every phrase goes through this same file name, which is removed after reading, so two calls
  // must not overlap on one scratch folder.
  std::string wav = scratch + "/speech.wav";
  char cmd[1024];
  snprintf(cmd, sizeof cmd, "espeak-ng -v %s -p %d -s %d -a 100 -w '%s' \"%s\"", voice, pitch, speed, wav.c_str(), text);
  if (system(cmd) != 0) {
    fprintf(stderr, "contentgen: espeak-ng failed: %s\n", cmd);
    exit(1);
  }
  PCM p = read_wav(wav);
  remove(wav.c_str());
  if (p.rate != RATE) {
    // A factor of source rate over RATE keeps the pitch: 44100 Hz gives 2 and half the frames.
    // resample leaves the old rate in place, so it is set by hand afterwards.
    PCM r = resample(p, (double)p.rate / RATE);
    r.rate = RATE;
    p = r;
  }
  // Trimming waits until the rate is right, because its margins are counted in samples.
  trim(p);
  return p;
}

// ---- synthesis ----

static uint32_t noise_state = 1;
// Maps the low 16 bits to -1.0 up to just below 1.0. An extra draw anywhere shifts the noise of
// everything built later.
static float noise(void) { return (float)((cg_rand(noise_state) & 0xFFFF) / 32768.0 - 1.0); }

// Band-limited step correction (PolyBLEP): keeps saw and square waves free of the
// aliasing whine that naive waveforms have at this sample rate.
static double blep(double t, double dt)
{
  // Just after the step, the correction goes from -1 to 0 within one sample: with dt 0.02, t 0.01
  // gives -0.25.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  // Just before the wrap it climbs from 0 to 1: with dt 0.02, t 0.99 gives 0.25. Together the two
  // halves round off a jump of height 2.
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// One sample of a waveform at phase (in cycles); dt is the frequency in cycles per sample.
static double osc(int wave, double phase, double dt)
{
  // Only the fraction of the phase counts, so callers may let it grow without wrapping it.
  double f = phase - floor(phase);
  switch (wave) {
    case 0: return sin(2 * M_PI * f);
    case 1: {  // square
      double v = f < 0.5 ? 1.0 : -1.0;
      // The rising edge is at 0 and the falling one at 0.5; adding 0.5 moves the latter to 0,
      // where blep expects a step, and the minus sign turns it downwards.
      v += blep(f, dt) - blep(fmod(f + 0.5, 1.0), dt);
      return v * 0.6;
    }
    case 2: return (2 * f - 1 - blep(f, dt)) * 0.7;  // saw
    // A triangle has corners but no jumps, so it needs no step correction.
    case 3: return (f < 0.5 ? 4 * f - 1 : 3 - 4 * f);  // triangle
    default: {  // narrow pulse
      double v = f < 0.25 ? 1.0 : -1.0;
      // This pulse is high for a quarter of the cycle, so its falling edge at 0.25 needs a shift
      // of 0.75 to reach 0.
      v += blep(f, dt) - blep(fmod(f + 0.75, 1.0), dt);
      return v * 0.6;
    }
  }
}

// A tone whose pitch glides from f0 to f1, with an exponential decay.
static PCM chirp(double seconds, double f0, double f1, int wave, double decay)
{
  PCM p = silence(seconds);
  double phase = 0;
  size_t n = frames_of(p);
  for (size_t i = 0; i < n; i++) {
    // t is the share of the sound already played, not seconds. A decay of 5 therefore ends near
    // 0.7 % of the start level at any length.
    double t = (double)i / n;
    // The glide is even in pitch, not in Hz: from 170 to 60 the midpoint is about 101 Hz, not 115.
    // Both ends must be above zero.
    double f = f0 * pow(f1 / f0, t);
    // Summing small phase steps keeps the wave continuous while the frequency changes; multiplying
    // time by the current frequency would bend the pitch.
    phase += f / RATE;
    // The first 40 samples, just under 2 ms, ramp up so that the start does not click.
    double env = exp(-t * decay) * std::min(1.0, i / 40.0);
    p.s[i] = (float)(osc(wave, phase, f / RATE) * env);
  }
  return p;
}

static PCM step_sound(void)
{
  PCM p = chirp(0.09, 170, 60, 0, 5);
  // A burst of noise falling to zero over 300 samples, about 14 ms, gives the thud its scuff. The
  // chirp must be longer than that.
  for (size_t i = 0; i < 300; i++)
    p.s[i] += noise() * 0.5f * (1.0f - i / 300.0f);
  normalise(p, 0.8);
  return p;
}

static PCM splat_sound(void)
{
  PCM p = silence(0.55);
  double lp = 0;
  for (size_t i = 0; i < p.s.size(); i++) {
    double t = (double)i / RATE;
    // A one-pole low-pass: the value moves 18 % of the way to each new noise sample, which dulls
    // the hiss to something wet.
    lp += (noise() - lp) * 0.18;
    p.s[i] = (float)(lp * 2.2 * exp(-t * 9));
  }
  mix_into(p, chirp(0.3, 260, 50, 3, 4), 0.0, 0.7);
  // Two short rising chirps after the body act as drips; both finish before 0.55 s, so the length
  // stays.
  mix_into(p, chirp(0.05, 900, 1400, 0, 6), 0.18, 0.25);
  mix_into(p, chirp(0.05, 700, 1100, 0, 6), 0.27, 0.2);
  normalise(p, 0.9);
  return p;
}

static PCM ring_sound(void)
{
  // An alarm clock: the hammer strikes a bell 24 times a second.
  PCM p = silence(1.5);
  // Ratios to the 1250 Hz base. They are not whole multiples, which makes the sum sound like metal
  // instead of a musical string.
  const double partials[4] = { 1.0, 2.76, 5.4, 8.9 };
  for (int k = 0; k < 30; k++) {
    double at = k / 24.0;
    PCM s = silence(0.3);
    for (size_t i = 0; i < s.s.size(); i++) {
      double t = (double)i / RATE;
      double v = 0;
      // Higher partials start quieter and die sooner: the first decays at 14 per second at full
      // level, the fourth at 44 and a quarter of it.
      for (int j = 0; j < 4; j++)
        v += sin(2 * M_PI * 1250 * partials[j] * t + j) * exp(-t * (14 + 10 * j)) / (j + 1);
      s.s[i] = (float)v;
    }
    // Each strike rings for 0.3 s, well past the next one 1/24 s later, so they overlap. The last
    // starts near 1.21 s and stretches the buffer slightly, so the fade has to come after the
    // loop.
    mix_into(p, s, at, k % 2 ? 0.7 : 1.0);
  }
  fade(p, 0.0, 0.25);
  normalise(p, 0.7);
  return p;
}

static PCM blip(double f, double seconds)
{
  PCM p = chirp(seconds, f, f * 1.02, 1, 5);
  // The decay of chirp stops short of zero, so the last 10 ms are faded to avoid a click.
  fade(p, 0.002, 0.01);
  return p;
}

static PCM menu_choose_sound(void)
{
  PCM p = silence(0.2);
  mix_into(p, blip(784, 0.07), 0, 1.0);
  // The higher note enters 10 ms before the lower one ends, so the two join without a gap.
  mix_into(p, blip(1175, 0.11), 0.06, 1.0);
  normalise(p, 0.7);
  return p;
}

static PCM menu_change_sound(void)
{
  PCM p = blip(1319, 0.045);
  normalise(p, 0.55);
  return p;
}

static PCM cheer_sound(const std::string &scratch)
{
  PCM p = silence(2.6);
  // Voices: the same shout at many pitches and offsets.
  const char *shouts[4] = { "yeah", "woo", "hey", "yay" };
  for (int i = 0; i < 10; i++) {
    // The multiplications scatter ten shouts over pitches 40 to 76, with a different voice on
    // every third one, so that no random draw is needed here.
    PCM v = speak(scratch, shouts[i % 4], i % 3 == 0 ? "en-us+f3" : "en-us+m3", 40 + (i * 17) % 50, 150);
    // Speeds from 0.85 to 1.17 change pitch and length together, so repeats of a word do not sound
    // alike.
    v = resample(v, 0.85 + (i % 5) * 0.08);
    mix_into(p, v, 0.05 + (i * 0.13), 0.25);
  }
  // Applause: short noise bursts at random moments.
  for (int k = 0; k < 260; k++) {
    // Claps start at 0 to 2.299 s and last 20 ms, so they end within the 2.6 s.
    double at = (cg_rand(noise_state) % 2300) / 1000.0;
    PCM c = silence(0.02);
    double hp = 0, prev = 0;
    for (size_t i = 0; i < c.s.size(); i++) {
      double x = noise();
      // A one-pole high-pass keeps the quick changes of the noise and loses the slow ones, leaving
      // a dry crack.
      hp = 0.7 * (hp + x - prev);
      prev = x;
      c.s[i] = (float)(hp * exp(-(double)i / 90));
    }
    mix_into(p, c, at, 0.22);
  }
  fade(p, 0.05, 0.6);
  normalise(p, 0.9);
  return p;
}

// Praise words get a bright arpeggio under them, longer for the higher tiers.
static PCM praise(const std::string &scratch, const char *word, int tier)
{
  // A higher tier speaks higher and slower: tier 0 uses pitch 55 and speed 150, tier 9 uses 82 and
  // 123.
  PCM v = speak(scratch, word, "en-us+m3", 55 + tier * 3, 150 - tier * 3);
  PCM p = silence(0.1);
  mix_into(p, v, 0.0, 1.0);
  static const double notes[6] = { 523.25, 659.25, 783.99, 1046.5, 1318.5, 1568.0 };
  // Tier 0 gets two notes and tier 9 six. Past six, from tier 10 on, the table would start over an
  // octave up.
  int count = 2 + tier / 2;
  for (int i = 0; i < count; i++)
    mix_into(p, chirp(0.16, notes[i % 6] * (i >= 6 ? 2 : 1), notes[i % 6] * (i >= 6 ? 2 : 1), 3, 5), 0.05 * i, 0.12);
  // The echo lengthens the buffer, so the fade must follow it to cover the new end, and the level
  // is set once the peak is final.
  echo(p, 0.09, 0.22, 3);
  fade(p, 0.002, 0.08);
  normalise(p, 0.9);
  return p;
}

static PCM voice_line(const std::string &scratch, const char *text, const char *voice, int pitch, int speed)
{
  PCM p = speak(scratch, text, voice, pitch, speed);
  echo(p, 0.07, 0.2, 2);
  fade(p, 0.002, 0.06);
  normalise(p, 0.9);
  return p;
}

// ---- music ----

struct SONG {
  int step;        // samples per sixteenth note
  int steps;       // length of the loop in sixteenths
  const char *chords;
  // Waveform numbers as osc takes them.
  int bass_wave, lead_wave, pad_wave;
  int drums;       // 0 calm, 1 driving
  const char *melody;  // one char per sixteenth: '.' hold/rest, 'a'..'p' scale degrees
  double root;     // Hz of the tonic
};

// Adds a voice into a looped stereo buffer: the tail past the end wraps to the start,
// which is what makes the loop seamless.
static void add_note(PCM &loop, size_t at, double seconds, double freq, int wave, double gain, double pan,
                     double attack, double decay, double cutoff)
{
  size_t n = (size_t)(seconds * RATE), total = frames_of(loop);
  // The second oscillator starts a quarter cycle on and runs 0.6 % sharp, so the pair drifts in
  // and out of phase: at 220 Hz it beats about 1.3 times a second.
  double phase = 0, phase2 = 0.25, lp = 0;
  // Coefficient of a one-pole low-pass; a cutoff of 900 Hz gives about 0.77, the part of the old
  // value kept per sample.
  double a = std::exp(-2 * M_PI * cutoff / RATE);
  for (size_t i = 0; i < n; i++) {
    double t = (double)i / RATE;
    phase += freq / RATE;
    phase2 += freq * 1.006 / RATE;
    double x = (osc(wave, phase, freq / RATE) + osc(wave, phase2, freq * 1.006 / RATE)) * 0.5;
    lp = lp * a + x * (1 - a);
    // Attack and decay are in real seconds here, unlike the decay of chirp.
    double env = std::min(1.0, t / attack) * exp(-t * decay);
    // The last 200 samples taper off, so a note cut short while still loud ends without a click.
    if (n - i < 200)
      env *= (n - i) / 200.0;
    double v = lp * env * gain;
    size_t k = (at + i) % total;
    // A pan of 0.4 gives 0.6 on the left and 1.4 on the right, keeping the sum constant; the range
    // is -1 to 1. The indexing expects a stereo loop.
    loop.s[k * 2] += (float)(v * (1 - pan));
    loop.s[k * 2 + 1] += (float)(v * (1 + pan));
  }
}

static void add_drum(PCM &loop, size_t at, int kind, double gain)
{
  size_t total = frames_of(loop);
  // Lengths in samples: 6000 is about 0.27 s, 900 about 0.04 s. As in add_note, a tail past the
  // end wraps to the start.
  size_t n = kind == 0 ? 6000 : kind == 1 ? 4000 : 900;
  double phase = 0, hp = 0, prev = 0;
  for (size_t i = 0; i < n; i++) {
    double t = (double)i / RATE, v;
    if (kind == 0) {
      // The pitch drops quickly from 155 Hz towards 45 Hz, which gives the thump its punch.
      phase += (45 + 110 * exp(-t * 30)) / RATE;
      v = sin(2 * M_PI * phase) * exp(-t * 9);
    } else if (kind == 1) {
      phase += 185.0 / RATE;
      v = (noise() * 0.7 + sin(2 * M_PI * phase) * 0.5) * exp(-t * 22);
    } else {
      double x = noise();
      hp = 0.6 * (hp + x - prev);
      prev = x;
      v = hp * exp(-t * 70);
    }
    size_t k = (at + i) % total;
    loop.s[k * 2] += (float)(v * gain);
    loop.s[k * 2 + 1] += (float)(v * gain);
  }
}

static double degree_freq(double root, int degree)
{
  // Natural minor scale.
  static const int semis[7] = { 0, 2, 3, 5, 7, 8, 10 };
  // Seven degrees make an octave: degree 9 is one octave plus degree 2, 15 semitones, so a root of
  // 220 Hz gives about 523 Hz. Negative degrees would index before the table.
  int oct = degree / 7, d = degree % 7;
  return root * pow(2.0, oct + semis[d] / 12.0);
}

static PCM render_song(const SONG &s)
{
  PCM loop;
  loop.rate = RATE;
  loop.channels = 2;
  // Exactly steps times step frames, since the wrapping of notes relies on this being the full
  // loop length.
  loop.s.assign((size_t)s.step * s.steps * 2, 0.0f);
  double sixteenth = (double)s.step / RATE;
  int bars = s.steps / 16;
  int nchords = (int)strlen(s.chords);
  for (int bar = 0; bar < bars; bar++) {
    // The chord string repeats when there are more bars than chords: with ten bars and eight
    // chords, bars 8 and 9 take the first two again.
    int chord = s.chords[bar % nchords] - '0';  // scale degree of the chord root
    size_t bar_at = (size_t)bar * 16 * s.step;
    // Pad: the triad held through the bar.
    for (int k = 0; k < 3; k++)
      add_note(loop, bar_at, sixteenth * 16, degree_freq(s.root, chord + 2 * k + 7), s.pad_wave,
               0.08, k == 0 ? -0.4 : k == 1 ? 0.4 : 0, 0.15, 0.6, 1800);
    // Bass.
    for (int st = 0; st < 16; st += (s.drums ? 2 : 4)) {
      // In the last quarter of the bar the bass moves four scale degrees up, to the fifth of the
      // chord.
      int deg = chord + ((st / 4) % 4 == 3 ? 4 : 0);
      // Halving the root puts the bass an octave down. Notes fill 90 % of their slot, 1.8 of 2
      // sixteenths or 3.6 of 4, leaving a small gap between them.
      add_note(loop, bar_at + (size_t)st * s.step, sixteenth * (s.drums ? 1.8 : 3.6), degree_freq(s.root / 2, deg),
               s.bass_wave, 0.30, 0, 0.005, 3, 900);
    }
    // Drums.
    for (int st = 0; st < 16; st++) {
      size_t at = bar_at + (size_t)st * s.step;
      if (s.drums) {
        if (st % 4 == 0) add_drum(loop, at, 0, 0.55);
        if (st % 8 == 4) add_drum(loop, at, 1, 0.35);
        // The short noise tick falls on the odd sixteenths, with one extra at 14 to lead into the
        // next bar.
        if (st % 2 == 1 || st == 14) add_drum(loop, at, 2, 0.25);
      } else {
        if (st == 0 || st == 10) add_drum(loop, at, 0, 0.40);
        if (st == 8) add_drum(loop, at, 1, 0.22);
        if (st % 4 == 2) add_drum(loop, at, 2, 0.15);
      }
    }
    // Arpeggio sparkle on the off-beats.
    for (int st = 2; st < 16; st += 4)
      add_note(loop, bar_at + (size_t)st * s.step, sixteenth * 1.5, degree_freq(s.root, chord + 14 + 2 * ((st / 4) % 3)),
               3, 0.06, (st % 8) ? 0.5 : -0.5, 0.003, 8, 5000);
  }
  // Melody: letters are scale degrees from the tonic, a note holds until the next letter.
  int len = (int)strlen(s.melody);
  // Bounded by both lengths, so a melody longer than the loop is cut and a shorter one leaves the
  // rest without a lead.
  for (int i = 0; i < len && i < s.steps; i++) {
    char c = s.melody[i];
    if (c < 'a' || c > 'p')
      continue;
    // Only '-' lengthens a note: "e---" holds for four sixteenths. A '-' met by the outer loop is
    // skipped as a non-letter.
    int hold = 1;
    while (i + hold < len && s.melody[i + hold] == '-')
      hold++;
    // Seven degrees are added, so 'a' is the tonic one octave above the root.
    add_note(loop, (size_t)i * s.step, sixteenth * hold * 0.95, degree_freq(s.root, 7 + (c - 'a')), s.lead_wave,
             0.16, 0.15, 0.01, 1.2, 3200);
    // A quiet echo an eighth later, panned to the other side.
    add_note(loop, (size_t)(i + 3) * s.step, sixteenth * hold * 0.9, degree_freq(s.root, 7 + (c - 'a')), s.lead_wave,
             0.06, -0.5, 0.01, 1.5, 2400);
  }
  // Levels are set only now, as the sum of overlapping notes and drums can be far above 1.0.
  normalise(loop, 0.85);
  return loop;
}

static PCM menu_music(void)
{
  SONG s;
  s.step = 3150;  // about 105 beats a minute
  // Ten bars, matched by five melody rows of 32 characters; about 22.9 s at this step. Changing
  // one means changing the other.
  s.steps = 16 * 10;
  s.chords = "05340534";
  s.bass_wave = 3;
  s.lead_wave = 3;
  s.pad_wave = 2;
  s.drums = 0;
  s.melody =
      "e---d-c-e---g---f---e-d-c-------"
      "e---d-c-b---c-d-e-------d-------"
      "e---d-c-e---g---h---g-f-e-------"
      "d---c-b-c---d-b-a---------------"
      "g---f-e-d---e-c-d-------b-------";
  s.root = 220.0;
  return render_song(s);
}

static PCM play_music(int variant)
{
  SONG s;
  s.step = variant == 0 ? 2700 : 2600;  // about 122 / 127 beats a minute
  // Twelve bars for both variants, so each melody has six rows of 32 characters, two bars to a
  // row.
  s.steps = 16 * 12;
  s.chords = variant == 0 ? "055303550533" : "034003450340";
  s.bass_wave = variant == 0 ? 2 : 1;
  s.lead_wave = variant == 0 ? 4 : 3;
  s.pad_wave = 2;
  s.drums = 1;
  s.melody = variant == 0 ?
      "a-c-e-a-g-e-d-c-e---d---c-b-a---"
      "a-c-e-h-g-e-f-e-d---------------"
      "a-c-e-a-g-e-d-c-e---g---h---g---"
      "f-e-d-c-d-e-c-b-a---------------"
      "h-g-h-i-h-g-e-g-h---i---j-------"
      "i-h-g-e-f-g-e-d-e---------------" :
      "e-e-g-e-d-c-d-e-a---c---e-------"
      "d-d-f-d-c-b-c-d-g---------------"
      "e-e-g-e-d-c-d-e-a---c---e---g---"
      "f---e---d---c---b---c-d-e-------"
      "h---g---e---d---e---g---h-------"
      "g-f-e-d-c-b-a-b-c---------------";
  s.root = variant == 0 ? 196.0 : 233.08;
  return render_song(s);
}

std::vector<PCM> build_sound_set(const std::string &scratch)
{
  // The position in this vector is all that identifies a sound to the caller, so entries must not
  // move. They are also built in this order, which settles which noise each one draws.
  std::vector<PCM> v(22);
  const char *m = "en-us+m3";
  v[0] = voice_line(scratch, "All right!", m, 60, 150);
  // The last argument is the praise tier; the calls here use 0 to 9 once each, from "Good!" up to
  // "Unbelievable!".
  v[1] = praise(scratch, "Amazing!", 5);
  v[2] = play_music(0);
  v[3] = menu_music();
  v[4] = cheer_sound(scratch);
  v[5] = praise(scratch, "Extreme!", 6);
  v[6] = praise(scratch, "Fantastic!", 7);
  v[7] = voice_line(scratch, "Game over", m, 25, 120);
  v[8] = praise(scratch, "Good!", 0);
  v[9] = praise(scratch, "Great!", 2);
  v[10] = voice_line(scratch, "Hurry up!", m, 70, 185);
  v[11] = menu_change_sound();
  v[12] = menu_choose_sound();
  v[13] = ring_sound();
  v[14] = splat_sound();
  v[15] = praise(scratch, "Splendid!", 8);
  v[16] = step_sound();
  v[17] = praise(scratch, "Super!", 3);
  v[18] = praise(scratch, "Sweet!", 1);
  v[19] = voice_line(scratch, "Try again!", m, 50, 150);
  v[20] = praise(scratch, "Unbelievable!", 9);
  v[21] = praise(scratch, "Wow!", 4);
  return v;
}

CHARACTER_SOUNDS build_character_sounds(int which, const std::string &scratch)
{
  CHARACTER_SOUNDS s;
  int wave = which == 0 ? 1 : 3;
  const char *voice = which == 0 ? "en-us+m7" : "en-us+f3";
  int pitch = which == 0 ? 45 : 70;
  // The bigger the jump, the longer the sound and the wider its upward sweep, with a slower decay.
  s.jump_lo = chirp(0.12, 220, 420, wave, 6);
  s.jump_med = chirp(0.15, 260, 620, wave, 5);
  s.jump_hi = chirp(0.2, 300, 950, wave, 4);
  // Pointers are looped over, so the changes reach the sounds in s and not copies.
  for (PCM *p : { &s.jump_lo, &s.jump_med, &s.jump_hi }) {
    fade(*p, 0.002, 0.03);
    normalise(*p, 0.6);
  }
  s.greeting = voice_line(scratch, which == 0 ? "Let's climb!" : "Up we go!", voice, pitch, 150);
  s.pause = voice_line(scratch, which == 0 ? "Taking a break." : "Time out!", voice, pitch, 150);
  {
    // Falling: a shout that sinks as it goes.
    PCM w = speak(scratch, which == 0 ? "Whoaaaa!" : "Aaaaah!", voice, pitch + 20, 110);
    PCM out = silence(0.01);
    size_t n = w.s.size();
    double pos = 0;
    // Stops before the last sample because the interpolation also reads k + 1.
    while (pos < n - 1) {
      size_t k = (size_t)pos;
      double f = pos - k;
      out.s.push_back((float)(w.s[k] * (1 - f) + w.s[k + 1] * f));
      // The reading step shrinks from 1.1 to 0.6 across the shout, so it starts a little sharp and
      // sinks while slowing down.
      pos += 1.1 - 0.5 * (pos / n);
    }
    fade(out, 0.002, 0.2);
    normalise(out, 0.9);
    s.death = out;
  }
  s.edge = voice_line(scratch, which == 0 ? "Whoa, whoa!" : "Eek!", voice, pitch + 25, 190);
  // voice_line has already set a peak of 0.9; this lowers it to 0.7.
  normalise(s.edge, 0.7);
  // Only the second character has music of its own; for the other, the field stays as constructed.
  if (which == 1)
    s.music = play_music(1);
  return s;
}
