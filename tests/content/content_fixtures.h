// Fixtures for the content tests: Ogg Vorbis streams encoded on the spot, Allegro data
// files written item by item, recorders for alerts and played samples.
#pragma once
#include <allegro.h>

#include <string>
#include <vector>

// A sine tone of `frames` samples per channel, encoded as one Ogg Vorbis stream.
std::string make_ogg(int channels, int rate, long frames);
// Writes a short 8-bit mono WAV file (100 samples of silence at 11025 Hz).
void write_wav(const std::string &path);

struct DATAFILE_ITEM {
  int type;  // DAT_PALETTE, DAT_BITMAP, DAT_SAMPLE, DAT_DATA...
  std::string bytes;
};
DATAFILE_ITEM palette_item(void);
// An 8-bit bitmap filled with one colour.
DATAFILE_ITEM bitmap_item(int w, int h, int colour);
// An 8-bit mono sample of `length` samples.
DATAFILE_ITEM sample_item(int length);
DATAFILE_ITEM raw_item(const std::string &bytes);
// Writes an Allegro data file (packed, with the given password or none).
void write_datafile(const std::string &path, const std::vector<DATAFILE_ITEM> &items,
                    const char *password = nullptr);

// Alerts shown through content_alert, each as "line1|line2|line3".
extern std::vector<std::string> recorded_alerts;
void record_alert(const char *line1, const char *line2, const char *line3);

struct PLAYED_SAMPLE {
  const SAMPLE *s;
  int vol, pan, freq, loop;
};
extern std::vector<PLAYED_SAMPLE> played_samples;
int record_play(const SAMPLE *s, int vol, int pan, int freq, int loop);
