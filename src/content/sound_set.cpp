// The built-in sound set: decoded once at start-up from the sound data file (or from the
// WAV files in "sfx/" when that file is missing) and destroyed at shutdown.
#include "content/content.h"

#include "base/base.h"

#include <condition_variable>
#include <mutex>
#include <thread>

void show_content_alert(const char *line1, const char *line2, const char *line3) {
  // Allegro's alert draws on the screen: without a graphics mode there is nobody to ask.
  if (!screen) {
    game_log(" alert: %s / %s / %s", line1 ? line1 : "", line2 ? line2 : "",
             line3 ? line3 : "");
    return;
  }
  alert(line1, line2, line3, "OK", NULL, 0, 0);
}

CONTENT_ALERT_FUNC content_alert = show_content_alert;
static int play_ready_sample(const SAMPLE *s, int vol, int pan, int freq, int loop);
CONTENT_MIDI_FUNC content_play_midi = play_midi;
// A program with the sound set plays on the sound card; one without it (the headless
// tools and the server, content_state.cpp) hears nothing.
[[maybe_unused]] static const bool on_the_sound_card =
    (content_play_sample = play_ready_sample, content_stop_sample = stop_sample,
     content_adjust_sample = adjust_sample, true);

// Item numbers of "data/sfx13.dat": the sounds in alphabetical order of their names.
enum {
  SFX_AIGHT = 0, SFX_AMAZING, SFX_BG_BEAT, SFX_BG_MENY, SFX_CHEER, SFX_EXTREME,
  SFX_FANTASTIC, SFX_GAMEOVER, SFX_GOOD, SFX_GREAT, SFX_HURRYUP, SFX_MENU_CHANGE,
  SFX_MENU_CHOOSE, SFX_RING, SFX_SPLAT, SFX_SPLENDID, SFX_STEP, SFX_SUPER, SFX_SWEET,
  SFX_TRYAGAIN, SFX_UNBELIEVABLE, SFX_WOW, SFX_COUNT
};

struct SOUND_SOURCE {
  SAMPLE **slot;
  int item;
  const char *wav;
};

// Order in which the data file's items are decoded.
static const SOUND_SOURCE datafile_order[SFX_COUNT] = {
  {&sound_set.praise_sounds[0], SFX_GOOD, 0},
  {&sound_set.praise_sounds[1], SFX_SWEET, 0},
  {&sound_set.praise_sounds[2], SFX_GREAT, 0},
  {&sound_set.praise_sounds[3], SFX_SUPER, 0},
  {&sound_set.praise_sounds[4], SFX_WOW, 0},
  {&sound_set.praise_sounds[5], SFX_AMAZING, 0},
  {&sound_set.praise_sounds[6], SFX_EXTREME, 0},
  {&sound_set.praise_sounds[7], SFX_FANTASTIC, 0},
  {&sound_set.praise_sounds[8], SFX_SPLENDID, 0},
  {&sound_set.praise_sounds[9], SFX_UNBELIEVABLE, 0},
  {&sound_set.bg_beat, SFX_BG_BEAT, 0},
  {&sound_set.bg_meny, SFX_BG_MENY, 0},
  {&sound_set.hurryup, SFX_HURRYUP, 0},
  {&sound_set.gameover, SFX_GAMEOVER, 0},
  {&sound_set.tryagain, SFX_TRYAGAIN, 0},
  {&sound_set.aight, SFX_AIGHT, 0},
  {&sound_set.ring, SFX_RING, 0},
  {&sound_set.splat, SFX_SPLAT, 0},
  {&sound_set.cheer, SFX_CHEER, 0},
  {&sound_set.step, SFX_STEP, 0},
  {&sound_set.menu_change, SFX_MENU_CHANGE, 0},
  {&sound_set.menu_choose, SFX_MENU_CHOOSE, 0},
};

// Order of the WAV fallback; the k-th file's line is drawn at y = 8 + 8k.
static const SOUND_SOURCE wav_order[SFX_COUNT] = {
  {&sound_set.praise_sounds[0], SFX_GOOD, "sfx/good.wav"},
  {&sound_set.praise_sounds[1], SFX_SWEET, "sfx/sweet.wav"},
  {&sound_set.praise_sounds[2], SFX_GREAT, "sfx/great.wav"},
  {&sound_set.praise_sounds[3], SFX_SUPER, "sfx/super.wav"},
  {&sound_set.praise_sounds[4], SFX_WOW, "sfx/wow.wav"},
  {&sound_set.praise_sounds[5], SFX_AMAZING, "sfx/amazing.wav"},
  {&sound_set.praise_sounds[6], SFX_EXTREME, "sfx/extreme.wav"},
  {&sound_set.praise_sounds[7], SFX_FANTASTIC, "sfx/fantastic.wav"},
  {&sound_set.praise_sounds[8], SFX_SPLENDID, "sfx/splendid.wav"},
  {&sound_set.praise_sounds[9], SFX_UNBELIEVABLE, "sfx/unbelievable.wav"},
  {&sound_set.bg_beat, SFX_BG_BEAT, "sfx/bg_beat.wav"},
  {&sound_set.bg_meny, SFX_BG_MENY, "sfx/bg_meny.wav"},
  {&sound_set.hurryup, SFX_HURRYUP, "sfx/hurryup.wav"},
  {&sound_set.gameover, SFX_GAMEOVER, "sfx/gameover.wav"},
  {&sound_set.tryagain, SFX_TRYAGAIN, "sfx/tryagain.wav"},
  {&sound_set.aight, SFX_AIGHT, "sfx/aight.wav"},
  {&sound_set.ring, SFX_RING, "sfx/ring.wav"},
  {&sound_set.splat, SFX_SPLAT, "sfx/splat.wav"},
  {&sound_set.menu_change, SFX_MENU_CHANGE, "sfx/menu_change.wav"},
  {&sound_set.menu_choose, SFX_MENU_CHOOSE, "sfx/menu_choose.wav"},
  {&sound_set.cheer, SFX_CHEER, "sfx/cheer.wav"},
  {&sound_set.step, SFX_STEP, "sfx/step.wav"},
};

static int count_datafile_items(const DATAFILE *df) {
  int n = 0;
  while (df[n].type != DAT_END) n++;
  return n;
}

// Allegro turns items of these kinds into its own records when it loads a data file; only
// the other kinds keep the file's bytes, so only they can be read as an Ogg stream. (A
// record is smaller than the size the item's header gives: reading it as bytes would run
// past its end.)
static int item_holds_bytes(const DATAFILE *item) {
  static const int record_kinds[] = {DAT_FILE,   DAT_FONT,       DAT_SAMPLE,   DAT_MIDI,
                                     DAT_BITMAP, DAT_RLE_SPRITE, DAT_C_SPRITE, DAT_XC_SPRITE};
  for (int kind : record_kinds)
    if (item->type == kind) return 0;
  return -1;
}

SAMPLE *sound_from_datafile(DATAFILE *df, int index) {
  // An index past the end of a short file, or an item of another kind (a picture where a
  // sound should be), is treated like an item that is no Ogg stream.
  OGG_DECODER *d = NULL;
  if (df && index >= 0 && index < count_datafile_items(df) && item_holds_bytes(&df[index]))
    d = ogg_open_memory(df[index].dat, df[index].size);
  if (!d) {
    game_log("   *** sound %d: failed to create ogg from buffer", index);
    return NULL;
  }
  SAMPLE *s = ogg_decode_sample(d);
  ogg_close(d);
  if (!s) {
    game_log("   *** sound %d: failed to create sample from ogg", index);
    return NULL;
  }
  return s;
}

void load_sound(SAMPLE **slot, const char *path, BITMAP *bmp, int y) {
  if (bmp) textprintf_ex(bmp, font, 0, y, 15, 0, "loading: %s", path);
  *slot = ustricmp(get_extension(path), "wav") == 0 ? load_checked_sample(path) : NULL;
  if (!*slot) content_alert("load_sound(): file not found", path, NULL);
}

// The set's sounds while a worker thread decodes them. Each sample exists, at its full
// length, from the start; its sound is written front to back, and `ready` says how many of
// its bytes are there. The game's thread asks for a sound before it plays it
// (sound_ready): one the worker has not come to yet it decodes itself, one the worker is
// writing it waits for.
enum { JOB_WAITING, JOB_DECODING, JOB_DONE, JOB_FAILED, JOB_DROPPED };
struct SOUND_JOB {
  SAMPLE **slot;
  int item;
  OGG_DECODER *decoder;
  SAMPLE *sample;
  std::atomic<long> ready;
  std::atomic<int> state;
};
static SOUND_JOB jobs[SFX_COUNT];
static int job_count = 0;
static DATAFILE *decoding_from = NULL;  // the sound data file, kept until all is decoded
static std::thread decoder;
static std::mutex job_lock;
static std::condition_variable job_moved;
static std::atomic<int> jobs_left(0);

// Music may start once this much of it is there: the worker writes it hundreds of times
// faster than it plays.
enum { READY_AHEAD_SECONDS = 4 };

static long sample_bytes(const SAMPLE *s) {
  return (long)s->len * (s->stereo ? 2 : 1) * 2;
}

static void decode_job(SOUND_JOB *j) {
  int ok = ogg_fill_sample(j->decoder, j->sample, &j->ready);
  ogg_close(j->decoder);
  j->decoder = NULL;
  {
    std::lock_guard<std::mutex> hold(job_lock);
    j->state.store(ok ? JOB_DONE : JOB_FAILED);
    jobs_left--;
  }
  job_moved.notify_all();
}

static int claim(SOUND_JOB *j) {
  int waiting = JOB_WAITING;
  return j->state.compare_exchange_strong(waiting, JOB_DECODING);
}

// The menu's sounds first, as the main menu wants them first; then the rest in the set's
// order.
static void run_decoder(void) {
  static const int first[] = { SFX_BG_MENY, SFX_MENU_CHANGE, SFX_MENU_CHOOSE };
  for (int pass = 0; pass < 2; pass++)
    for (int k = 0; k < job_count; k++) {
      int early = 0;
      for (int f : first) early |= jobs[k].item == f;
      if (early == (pass == 0) && claim(&jobs[k])) decode_job(&jobs[k]);
    }
}

static void join_decoder(void) {
  if (decoder.joinable()) decoder.join();
  if (decoding_from) unload_datafile(decoding_from);
  decoding_from = NULL;
}

// A sound that could not be decoded is taken out of the set, with the line it gets when
// decoded at once. (Its job keeps the old pointer only to recognise it.)
static void drop_failed(SOUND_JOB *j) {
  game_log("   *** sound %d: failed to create sample from ogg", j->item);
  if (*j->slot == j->sample) *j->slot = NULL;
  destroy_sample(j->sample);
  j->state.store(JOB_DROPPED);
}

SAMPLE *sound_ready(SAMPLE *s) {
  if (!s || job_count == 0) return s;
  SOUND_JOB *j = NULL;
  for (int k = 0; k < job_count && !j; k++)
    if (jobs[k].sample == s) j = &jobs[k];
  if (!j) return s;
  if (j->state.load() == JOB_DROPPED) return NULL;
  if (claim(j)) decode_job(j);
  // The waits are short polls: the worker's progress inside one sound is not signalled.
  long enough = (long)s->freq * READY_AHEAD_SECONDS * (s->stereo ? 4 : 2);
  if (enough > sample_bytes(s)) enough = sample_bytes(s);
  std::unique_lock<std::mutex> hold(job_lock);
  while (j->state.load() == JOB_DECODING && j->ready.load(std::memory_order_acquire) < enough)
    job_moved.wait_for(hold, std::chrono::microseconds(500));
  int state = j->state.load();
  hold.unlock();
  if (state == JOB_FAILED) {
    drop_failed(j);
    return NULL;
  }
  if (jobs_left.load() == 0 && decoding_from) join_decoder();
  return j->sample;
}

void finish_sound_set(void) {
  for (int k = 0; k < job_count; k++) {
    if (claim(&jobs[k])) decode_job(&jobs[k]);
  }
  {
    std::unique_lock<std::mutex> hold(job_lock);
    job_moved.wait(hold, [] { return jobs_left.load() == 0; });
  }
  join_decoder();
  for (int k = 0; k < job_count; k++) {
    if (jobs[k].state.load() == JOB_FAILED) drop_failed(&jobs[k]);
  }
  job_count = 0;
}

// The mixer reads a sample while the worker may still be writing its far end: it starts
// only with several seconds decoded ahead of it, and the worker runs far faster than it.
static int play_ready_sample(const SAMPLE *s, int vol, int pan, int freq, int loop) {
  SAMPLE *ready = sound_ready((SAMPLE *)s);
  return ready ? play_sample(ready, vol, pan, freq, loop) : -1;
}

void begin_sound_set(void) {
  finish_sound_set();
  game_log("Loading SFX");
  progress_step();
  game_log(" loading ogg datafile");

  set_data_password();
  DATAFILE *df = load_checked_datafile("data/sfx13.dat", sound_progress);
  clear_data_password();

  if (df) {
    game_log(" sfx13.dat loaded");
    game_log("Getting sounds from data file");
    progress_step();
    // Every stream is opened and checked here, in order, so the log says what failed where
    // it always has; only the decoding is left to the worker.
    int n = count_datafile_items(df);
    for (int k = 0; k < SFX_COUNT; k++) {
      const SOUND_SOURCE &src = datafile_order[k];
      *src.slot = NULL;
      int index = src.item;
      OGG_DECODER *d = NULL;
      if (index < n && item_holds_bytes(&df[index]))
        d = ogg_open_memory(df[index].dat, df[index].size);
      if (!d) {
        game_log("   *** sound %d: failed to create ogg from buffer", index);
        continue;
      }
      SAMPLE *s = ogg_prepare_sample(d);
      if (!s) {
        ogg_close(d);
        game_log("   *** sound %d: failed to create sample from ogg", index);
        continue;
      }
      *src.slot = s;
      SOUND_JOB *j = &jobs[job_count++];
      j->slot = src.slot;
      j->item = index;
      j->decoder = d;
      j->sample = s;
      j->ready.store(0);
      j->state.store(JOB_WAITING);
    }
    game_log("Releasing ogg datafile.");
    decoding_from = df;
    jobs_left.store(job_count);
    if (job_count > 0) {
      decoder = std::thread(run_decoder);
    } else {
      join_decoder();
    }
    return;
  }

  game_log(" could not load data/sfx13.dat");
  game_log(" no sounds loaded");
  game_log("Loading custom sounds");
  progress_step();
  if (screen) set_palette(desktop_palette);
  for (int k = 0; k < SFX_COUNT; k++)
    load_sound(wav_order[k].slot, wav_order[k].wav, screen, 8 + 8 * k);
  if (screen) set_palette(black_palette);
}

void load_sound_set(void) {
  begin_sound_set();
  finish_sound_set();
}

void destroy_sound_set(void) {
  finish_sound_set();
  for (int k = 0; k < SFX_COUNT; k++) {
    SAMPLE **slot = datafile_order[k].slot;
    if (*slot) destroy_sample(*slot);
    *slot = NULL;
  }
}
