// The built-in sound set: decoded once at start-up from the sound data file (or from the
// WAV files in "sfx/" when that file is missing) and destroyed at shutdown.
#include "content/content.h"

#include "base/base.h"

SOUND_SET sound_set;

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
CONTENT_PLAY_FUNC content_play_sample = play_sample;
CONTENT_MIDI_FUNC content_play_midi = play_midi;
CONTENT_STOP_FUNC content_stop_sample = stop_sample;
CONTENT_ADJUST_FUNC content_adjust_sample = adjust_sample;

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

void load_sound_set(void) {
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
    for (int k = 0; k < SFX_COUNT; k++)
      *datafile_order[k].slot = sound_from_datafile(df, datafile_order[k].item);
    game_log("Releasing ogg datafile.");
    unload_datafile(df);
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

void destroy_sound_set(void) {
  for (int k = 0; k < SFX_COUNT; k++) {
    SAMPLE **slot = datafile_order[k].slot;
    if (*slot) destroy_sample(*slot);
    *slot = NULL;
  }
}
