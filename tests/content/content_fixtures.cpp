/*
 * Builds test inputs in memory and records what the code under test reports back. The item
 * functions lay out bytes for one data file entry, and write_datafile adds type and sizes around
 * them before saving. Numbers in those items are big-endian, while the WAV writer uses
 * little-endian. The two recorders append to global lists, which keep growing until a caller
 * clears them.
 */
#include "content/content_fixtures.h"

#include <math.h>
#include <stdlib.h>
#include <vorbis/vorbisenc.h>

#include "content/content.h"
#include "support/test_support.h"

std::string make_ogg(int channels, int rate, long frames) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, 0.1f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);

  std::string out;
  ogg_page og;
  ogg_packet header, header_comm, header_code;
  vorbis_analysis_headerout(&vd, &vc, &header, &header_comm, &header_code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &header_comm);
  ogg_stream_packetin(&os, &header_code);
  // Flushing closes the header pages here, because Vorbis requires audio data to begin on a fresh
  // page.
  while (ogg_stream_flush(&os, &og)) {
    out.append((const char *)og.header, og.header_len);
    out.append((const char *)og.body, og.body_len);
  }

  long done = 0;
  bool eos = false;
  while (!eos) {
    long chunk = frames - done < 1024 ? frames - done : 1024;
    if (chunk > 0) {
      float **buffer = vorbis_analysis_buffer(&vd, (int)chunk);
      for (long i = 0; i < chunk; i++)
        for (int c = 0; c < channels; c++)
          buffer[c][i] = 0.5f * (float)sin((done + i) * 0.05 * (c + 1));
      vorbis_analysis_wrote(&vd, (int)chunk);
      done += chunk;
    } else {
      // Writing zero samples marks the end of input, so the encoder flags its last packet; without
      // this no page would carry the end mark and the outer loop would not stop.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, NULL);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          out.append((const char *)og.header, og.header_len);
          out.append((const char *)og.body, og.body_len);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  // Teardown runs against the setup order, since the block refers to the encoder state and that
  // state refers to vi.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

static void put_word(std::string &s, int v) {
  s += (char)((v >> 8) & 255);
  s += (char)(v & 255);
}

static void put_long(std::string &s, long v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += (char)((v >> shift) & 255);
}

DATAFILE_ITEM palette_item(void) {
  std::string b;
  // Each entry is red, green, blue and a filler byte, with colours in 0 to 63. Entry 100 gives 36,
  // 25, 27.
  for (int i = 0; i < 256; i++) {
    b += (char)(i & 63);
    b += (char)((i >> 2) & 63);
    b += (char)(63 - (i & 63));
    b += (char)0;
  }
  return {DAT_PALETTE, b};
}

DATAFILE_ITEM bitmap_item(int w, int h, int colour) {
  std::string b;
  put_word(b, 8);
  put_word(b, w);
  put_word(b, h);
  b.append((size_t)(w * h), (char)colour);
  return {DAT_BITMAP, b};
}

DATAFILE_ITEM sample_item(int length) {
  std::string b;
  put_word(b, 8);
  put_word(b, 11025);
  put_long(b, length);
  for (int i = 0; i < length; i++) b += (char)(128 + (i % 32) - 16);
  return {DAT_SAMPLE, b};
}

DATAFILE_ITEM raw_item(const std::string &bytes) { return {DAT_DATA, bytes}; }

void write_datafile(const std::string &path, const std::vector<DATAFILE_ITEM> &items,
                    const char *password) {
  packfile_password(password);
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
  if (f) {
    pack_mputl(DAT_MAGIC, f);
    pack_mputl((long)items.size(), f);
    for (const DATAFILE_ITEM &item : items) {
      pack_mputl(item.type, f);
      // Both sizes are equal because items are not compressed one by one; F_WRITE_PACKED
      // compresses the file as a whole.
      pack_mputl((long)item.bytes.size(), f);
      pack_mputl((long)item.bytes.size(), f);
      pack_fwrite(item.bytes.data(), (long)item.bytes.size(), f);
    }
    pack_fclose(f);
  }
  // The password is global to Allegro, so it is cleared even when the open failed, or it would
  // apply to later files.
  packfile_password(NULL);
}

std::vector<std::string> recorded_alerts;

void record_alert(const char *line1, const char *line2, const char *line3) {
  recorded_alerts.push_back(std::string(line1 ? line1 : "") + "|" + (line2 ? line2 : "") +
                            "|" + (line3 ? line3 : ""));
}

std::vector<PLAYED_SAMPLE> played_samples;

int record_play(const SAMPLE *s, int vol, int pan, int freq, int loop) {
  // Only the pointer is kept, so an entry must not be dereferenced once its sample is destroyed.
  played_samples.push_back({s, vol, pan, freq, loop});
  return 0;
}

void write_wav(const std::string &path)
{
  auto le = [](std::string &b, unsigned v, int bytes) {
    for (int i = 0; i < bytes; i++)
      b += (char)((v >> (8 * i)) & 255);
  };
  std::string b = "RIFF";
  // Counts the bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data header,
  // then 100 samples.
  le(b, 36 + 100, 4);
  b += "WAVEfmt ";
  le(b, 16, 4);
  le(b, 1, 2);  // PCM
  le(b, 1, 2);  // mono
  le(b, 11025, 4);
  le(b, 11025, 4);
  le(b, 1, 2);
  le(b, 8, 2);
  b += "data";
  le(b, 100, 4);
  b.append(100, (char)128);
  write_file(path, b);
}
