// Decodes every Ogg Vorbis item of the run folder's "data/sfx13.dat" and reports the cost
// per second of decoded audio: the start-up time the built-in sounds take.
#include <benchmark/benchmark.h>
#include <chrono>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/base.h"
#include "content/content.h"

static DATAFILE *sounds;
static int sound_items;

static void decode_sound_file(benchmark::State &state) {
  double audio_seconds = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    audio_seconds = 0;
    for (int i = 0; i < sound_items; i++) {
      OGG_DECODER *d = ogg_open_memory(sounds[i].dat, sounds[i].size);
      SAMPLE *s = d ? ogg_decode_sample(d) : NULL;
      if (s) {
        audio_seconds += (double)s->len / s->freq;
        destroy_sample(s);
      }
      ogg_close(d);
    }
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  state.counters["audio_s"] = audio_seconds;
  // Wall time of one pass over the file divided by the seconds of audio it decoded.
  if (audio_seconds > 0 && state.iterations() > 0)
    state.counters["ms_per_audio_s"] = ms / (double)state.iterations() / audio_seconds;
}
BENCHMARK(decode_sound_file)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return 2;
  if (chdir(VANTREL_RUN_DIR) != 0) {
    printf("cannot enter %s: nothing to measure\n", VANTREL_RUN_DIR);
    return 0;
  }
  set_data_password();
  sounds = load_datafile("data/sfx13.dat");
  clear_data_password();
  if (!sounds) {
    printf("%s/data/sfx13.dat not found or unreadable: nothing to measure\n", VANTREL_RUN_DIR);
    return 0;
  }
  while (sounds[sound_items].type != DAT_END) sound_items++;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  unload_datafile(sounds);
  return 0;
}
