// The one loaded character: reading a character folder's definition file, its frames,
// sounds and music, and releasing them after the game.
#include "content/content.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "base/base.h"
#include "content/character_files.h"

// ---- Definition files ----

char *find_tag(const char *tag, char *line) {
  // The tag must open the line, in its exact case; an indented tag does not match. The result
  // points into line itself, so callers can cut the value in place, and "[edge]  a.wav\n" gives
  // "a.wav\n" with its line end still on.
  size_t n = strlen(tag);
  if (strncmp(line, tag, n) != 0) return NULL;
  // Allegro's path functions walk names as UTF-8 and run past the end of a broken sequence,
  // so a line that is no UTF-8 text names no file.
  if (!text_is_utf8(line, strlen(line))) return NULL;
  char *value = line + n;
  while (*value == ' ' || *value == '\t') value++;
  return value;
}

// Ends the value at its first blank, so a file name cannot contain spaces: "my song.ogg" becomes
// "my". The length is taken beforehand because strlen would shrink with the first cut.
void cut_at_blank(char *value) {
  size_t n = strlen(value);
  for (size_t i = 0; i < n; i++)
    if (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n')
      value[i] = 0;
}

// Returns -1 for a usable path and 0, with a log line, for a refused one. The whole path is
// checked, so a character name holding ".." is refused like a file name that does. Allegro reads
// '#' as the start of an object name inside a data file, hence its refusal.
int character_file_usable(const char *path) {
  bool inside = strchr(path, '#') == NULL && path[0] != '/';
  for (const char *step = path; inside && *step; step++) {
    // Only the start of a path component is tested: "a/../b.wav" is refused, while "a/..b.wav"
    // passes.
    if (step == path || step[-1] == '/')
      inside = !(step[0] == '.' && step[1] == '.' && (step[2] == '/' || step[2] == 0));
  }
  struct stat st;
  // A path that stat cannot find passes, which leaves it to the loader to report the failure. An
  // empty value names the character's folder itself and is refused here as no regular file.
  if (inside && (stat(path, &st) != 0 || S_ISREG(st.st_mode))) return -1;
  game_log("   refused %s: %s", path,
           inside ? "not a plain file" : "not a file of the character's folder");
  return 0;
}

// The caller closes the stream. NULL covers both a refused path and a file that cannot be opened.
FILE *open_character_definition(const char *name) {
  char path[512];
  snprintf(path, sizeof path, "characters/%s/%s.txt", name, name);
  return character_file_usable(path) ? open_regular_stream(path) : NULL;
}

// The first line with the tag wins, and the rewind makes the order of tags in the file irrelevant.
// On 0, path is left unwritten. The path built here is unchecked; the loaders pass it through
// character_file_usable.
int find_character_file(FILE *f, const char *tag, const char *name, char *path, int size) {
  char line[1024];
  rewind(f);
  while (fgets(line, sizeof line, f)) {
    char *value = find_tag(tag, line);
    if (!value) continue;
    cut_at_blank(value);
    snprintf(path, size, "characters/%s/%s", name, value);
    return -1;
  }
  return 0;
}

void character_alert(const char *line1, const char *line2) {
  gui_fg_color = makecol(255, 255, 255);
  gui_bg_color = makecol(0, 0, 0);
  content_alert("CUSTOM CHARACTER", line1, line2);
}

void character_load_failed(const char *path) {
  char text[1700];
  snprintf(text, sizeof text, "failed loading: %s", path);
  character_alert(text, "character will be skipped");
}

// Item 0 must be the palette and the next CHARACTER_FRAMES items bitmaps, since
// load_frames_from_datafile casts them without looking at their types. Further items, such as
// sounds, are allowed. The count comes first so that no index below runs past the end marker.
int character_datafile_fits(const DATAFILE *df) {
  int n = 0;
  while (df[n].type != DAT_END) n++;
  // Allegro keeps a palette item as the file's bytes: it must hold all 256 colours.
  if (n < 1 + CHARACTER_FRAMES || df[0].type != DAT_PALETTE || !df[0].dat ||
      df[0].size < (long)sizeof(PALETTE))
    return 0;
  for (int i = 1; i <= CHARACTER_FRAMES; i++)
    if (df[i].type != DAT_BITMAP || !df[i].dat) return 0;
  return -1;
}

DATAFILE *load_character_datafile(const char *path) {
  // Character data files carry no password; none is set outside the game's own loads.
  if (!character_file_usable(path)) return NULL;
  DATAFILE *df = load_checked_datafile(path, NULL);
  if (df && !character_datafile_fits(df)) {
    unload_datafile(df);
    df = NULL;
  }
  return df;
}

// ---- Frames ----

void init_character(CHARACTER *c, const char *name, int from_datafile) {
  // Pointers are cleared without being freed, so a record that still holds loaded data must go
  // through destroy_character instead.
  snprintf(c->name, sizeof c->name, "%s", name);
  c->from_datafile = from_datafile;
  for (int i = 0; i < CHARACTER_FRAMES; i++) c->frames[i] = NULL;
  c->jump_lo = c->jump_med = c->jump_hi = NULL;
  c->death = c->edge = c->greeting = c->pause = c->bg_music = NULL;
  c->bg_midi = NULL;
  c->datafile = NULL;
}

static void free_picture_frames(CHARACTER *c) {
  for (int i = 0; i < CHARACTER_FRAMES; i++) {
    if (c->frames[i]) destroy_bitmap(c->frames[i]);
    c->frames[i] = NULL;
  }
}

static int load_frames_from_datafile(CHARACTER *c, const char *path) {
  c->datafile = load_character_datafile(path);
  if (!c->datafile) {
    character_load_failed(path);
    return 0;
  }
  memcpy(c->palette, c->datafile[0].dat, sizeof(PALETTE));
  c->palette[0].r = c->palette[0].g = c->palette[0].b = 0;
  // These frames are borrowed from the data file, which therefore stays loaded as long as the
  // character does.
  for (int i = 0; i < CHARACTER_FRAMES; i++) c->frames[i] = (BITMAP *)c->datafile[1 + i].dat;
  return 1;
}

static int load_frames_from_picture(CHARACTER *c, const char *path) {
  BITMAP *sheet = character_file_usable(path) ? load_checked_picture(path, c->palette) : NULL;
  if (!sheet) {
    character_load_failed(path);
    return 0;
  }
  c->palette[0].r = c->palette[0].g = c->palette[0].b = 0;

  int column = 0;
  for (int i = 0; i < CHARACTER_FRAMES; i++) {
    int fx = -1, fy = -1;
    // Columns are the outer loop, so this finds the leftmost column with a pixel other than 255,
    // the separator, and the topmost such pixel in it.
    for (int x = column; x < sheet->w && fx < 0; x++)
      for (int y = 0; y < sheet->h; y++)
        if (getpixel(sheet, x, y) != 255) {
          fx = x;
          fy = y;
          break;
        }
    if (fx < 0) {
      char text1[1700], text2[64];
      snprintf(text1, sizeof text1, "not enough frames in %s", path);
      snprintf(text2, sizeof text2, "or unaligned frames (ERR: %d)", i);
      character_alert(text1, text2);
      destroy_bitmap(sheet);
      free_picture_frames(c);
      return 0;
    }
    // The sheet's last column and last row never belong to a frame.
    int w = 0, h = 0;
    while (fx + w < sheet->w - 1 && getpixel(sheet, fx + w, fy) != 255) w++;
    while (fy + h < sheet->h - 1 && getpixel(sheet, fx, fy + h) != 255) h++;
    // The starting pixel is not 255, so a zero size means the frame starts in the sheet's last
    // column or row.
    if (w == 0 || h == 0) {
      if (screen) {
        clear_bitmap(screen);
        // The palette is set before the alert because character_alert picks its colours with
        // makecol, which in 8-bit modes matches them against the current palette.
        set_palette(desktop_palette);
      }
      char text[1700];
      snprintf(text, sizeof text, "failed to load %s", path);
      character_alert(text, "palette might be messed up or frames are too few or unaligned");
      if (screen) clear_bitmap(screen);
      destroy_bitmap(sheet);
      free_picture_frames(c);
      return 0;
    }
    c->frames[i] = create_bitmap(w, h);
    if (!c->frames[i]) {
      destroy_bitmap(sheet);
      free_picture_frames(c);
      return 0;
    }
    clear_bitmap(c->frames[i]);
    blit(sheet, c->frames[i], fx, fy, 0, 0, w, h);
    // A frame starting at x 10 whose first row meets 255 at x 42 is 32 wide, and the next search
    // starts at column 42. Frames must stand side by side: one placed below another in the same
    // columns is not found.
    column = fx + w;
  }
  destroy_bitmap(sheet);
  return 1;
}

// Needs a record prepared by init_character, whose from_datafile chooses the tag. A missing
// definition or tag returns 0 without an alert.
int load_character_frames(CHARACTER *c) {
  FILE *f = open_character_definition(c->name);
  if (!f) return 0;
  char path[1600];
  int found = find_character_file(f, c->from_datafile ? "[datafile]" : "[frames]", c->name,
                                  path, sizeof path);
  fclose(f);
  if (!found) return 0;
  if (c->from_datafile) return load_frames_from_datafile(c, path);
  return load_frames_from_picture(c, path);
}

// ---- Sounds ----

SAMPLE *load_character_sound(const char *label, const char *path) {
  game_log("   %-12s loading sound %s", label, path);
  if (!character_file_usable(path)) return NULL;
  if (ustricmp(get_extension(path), "ogg") != 0) {
    SAMPLE *s = load_checked_sample(path);
    if (!s) game_log("   %-12s could not open %s", label, path);
    return s;
  }
  // Read once, from a regular file, and decoded from those bytes.
  size_t size = 0;
  unsigned char *bytes = read_regular_file(path, SOUND_FILE_MAX_BYTES, &size);
  if (!bytes) {
    game_log("   %-12s could not open OGG %s", label, path);
    return NULL;
  }
  OGG_DECODER *d = ogg_open_memory(bytes, (long)size);
  SAMPLE *s = NULL;
  if (d) s = ogg_decode_sample(d);
  if (!s) game_log("   %-12s could not load %s as ogg", label, path);
  ogg_close(d);
  // The block is freed only after the decoder opened on it is closed.
  free(bytes);
  return s;
}

SAMPLE *take_datafile_sound(DATAFILE *df, int index) {
  if (df[index].type == DAT_SAMPLE) {
    // The record owns the sample from now on; unloading the data file skips a null item.
    SAMPLE *s = (SAMPLE *)df[index].dat;
    df[index].dat = NULL;
    return s;
  }
  return sound_from_datafile(df, index);
}

// A tag given twice keeps the later sound. If that one failed to load, the slot ends up null, as
// the earlier sample is already gone.
static void replace_sample(SAMPLE **slot, SAMPLE *s) {
  if (*slot) destroy_sample(*slot);
  *slot = s;
}

// Returns 0 only when the definition cannot be opened; sounds that fail leave null slots. For a
// data file character the frames must be loaded first, since that sets c->datafile.
int load_character_sounds(CHARACTER *c) {
  FILE *f = open_character_definition(c->name);
  if (!f) return 0;

  if (c->from_datafile) {
    static const char *const labels[8] = {"jump lo", "jump med", "jump hi", "yo",
                                          "wazup", "falling", "edge", "bg music"};
    SAMPLE **fields[8] = {&c->jump_lo, &c->jump_med, &c->jump_hi, &c->greeting,
                          &c->pause, &c->death, &c->edge, &c->bg_music};
    int items = 0;
    if (c->datafile)
      while (c->datafile[items].type != DAT_END) items++;
    game_log("  loading from datafile");
    // A sound is taken only when the file holds one item more than its index needs.
    for (int j = 0; j < 8; j++) {
      // With 20 items, j = 2 still passes (20 < 20 is false) and takes item 18; j = 3 would need
      // 21 and is skipped.
      if (items < 18 + j) continue;
      game_log("    loading %s", labels[j]);
      replace_sample(fields[j], take_datafile_sound(c->datafile, 16 + j));
    }
    fclose(f);
    return 1;
  }

  // Tags and fields pair up by position, and [bgmusic] must stay at index 7, which the MIDI test
  // below relies on.
  static const char *const tags[8] = {"[greeting]", "[edge]", "[pause]", "[death]",
                                      "[jumplo]", "[jumpmed]", "[jumphi]", "[bgmusic]"};
  SAMPLE **fields[8] = {&c->greeting, &c->edge, &c->pause, &c->death,
                        &c->jump_lo, &c->jump_med, &c->jump_hi, &c->bg_music};
  game_log("  loading from txtfile");
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    for (int t = 0; t < 8; t++) {
      char *value = find_tag(tags[t], line);
      if (!value) continue;
      cut_at_blank(value);
      char path[1600];
      snprintf(path, sizeof path, "characters/%s/%s", c->name, value);
      if (t == 7 && ustricmp(get_extension(path), "mid") == 0) {
        game_log("   %-12s loading midi %s", tags[t], path);
        if (c->bg_midi) destroy_midi(c->bg_midi);
        c->bg_midi = character_file_usable(path) ? load_checked_midi(path) : NULL;
        if (!c->bg_midi) game_log("   %-12s could not open %s", tags[t], path);
      } else {
        replace_sample(fields[t], load_character_sound(tags[t], path));
      }
    }
  }
  fclose(f);
  return 1;
}

// ---- Release ----

void destroy_character(CHARACTER *c) {
  // Unloading the data file frees its bitmaps, so the frame pointers are only cleared; destroying
  // them too would free them twice. Samples taken by take_datafile_sound were detached from the
  // file and are destroyed below in both cases.
  if (c->datafile) {
    game_log("    destroying %s", "datafile");
    unload_datafile(c->datafile);
    c->datafile = NULL;
    for (int i = 0; i < CHARACTER_FRAMES; i++) c->frames[i] = NULL;
  } else {
    game_log("    destroying %s", "frames");
    free_picture_frames(c);
  }
  struct {
    SAMPLE **slot;
    const char *label;
  } sounds[8] = {{&c->jump_lo, "jump lo"}, {&c->jump_med, "jump med"},
                 {&c->jump_hi, "jump hi"}, {&c->death, "fall"},
                 {&c->edge, "edge"},       {&c->greeting, "yo"},
                 {&c->pause, "wazup"},     {&c->bg_music, "bg music"}};
  for (int k = 0; k < 8; k++) {
    if (!*sounds[k].slot) continue;
    destroy_sample(*sounds[k].slot);
    *sounds[k].slot = NULL;
    game_log("    destroying %s", sounds[k].label);
  }
  if (c->bg_midi) {
    destroy_midi(c->bg_midi);
    c->bg_midi = NULL;
    game_log("    destroying %s", "bg midi");
  }
  // Leaves an empty record named "none", so a second call finds nothing to free.
  init_character(c, "none", 0);
}
