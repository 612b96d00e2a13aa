// The character list: scanning "characters/" at start-up, a preview and palette for every
// usable folder, and the selection taken from the options.
#include "content/content.h"

#include <string.h>

#include "base/base.h"
#include "content/character_files.h"

// Builds the character list in two passes over "characters/": the first counts the usable folders
// so that the array is allocated once, the second loads a preview into each slot. Both passes
// judge a folder by the same test, and character_count tells how many slots hold a finished entry.
// The chosen entry is then copied into the menu's state. A new scan first releases the old list,
// so previews belong to the list and live no longer than it does.
CHARACTER_ENTRY *character_list = NULL;
int character_count = 0;
int selected_character = 0;
MENU_CHARACTER character_choice;

// A folder name must fit the options' character_name with its terminator.
enum { CHARACTER_NAME_MAX = (int)sizeof(((GAME_OPTIONS *)0)->character_name) - 1 };

// Only FOLDER_USABLE is counted and loaded; the too-long case is kept apart so that the second
// pass can log it.
enum { FOLDER_SKIPPED = 0, FOLDER_USABLE = 1, FOLDER_NAME_TOO_LONG = 2 };

// Builds the definition's path from the folder's own name, so "characters/bob" needs
// "characters/bob/bob.txt", and opens it once to prove it readable. The length test comes last: a
// folder without a definition is skipped silently, however long its name.
static int examine_folder(const char *path, int attrib) {
  if (!(attrib & FA_DIREC)) return FOLDER_SKIPPED;
  const char *name = get_filename(path);
  if (name[0] == '.') return FOLDER_SKIPPED;
  char definition[2048];
  snprintf(definition, sizeof definition, "%s/%s.txt", path, name);
  FILE *f = character_file_usable(definition) ? open_regular_stream(definition) : NULL;
  if (!f) return FOLDER_SKIPPED;
  fclose(f);
  return (int)strlen(name) > CHARACTER_NAME_MAX ? FOLDER_NAME_TOO_LONG : FOLDER_USABLE;
}

// Returning 0 keeps for_each_file_ex going; a nonzero result would end the walk.
static int count_folder(const char *path, int attrib, void *param) {
  if (examine_folder(path, attrib) == FOLDER_USABLE) (*(int *)param)++;
  return 0;
}

// Capacity of character_list; character_count stays below it when a preview fails to load.
static int allocated_entries;

static int preview_folder(const char *path, int attrib, void *) {
  int kind = examine_folder(path, attrib);
  const char *name = get_filename(path);
  if (kind == FOLDER_NAME_TOO_LONG) {
    game_log(" %s: %s", name, "name longer than 63 characters, skipped");
    return 0;
  }
  // The folder may have changed since the count: never fill more than was allocated.
  if (kind != FOLDER_USABLE || character_count >= allocated_entries) return 0;
  // The count rises only after success, so the next folder reuses the slot of a failed one.
  CHARACTER_ENTRY *e = &character_list[character_count];
  BITMAP *preview = load_character_preview(name, &e->from_datafile, e->palette);
  game_log(" %s: %s", name, preview ? "ok" : "error");
  if (!preview) return 0;
  e->preview = preview;
  snprintf(e->name, sizeof e->name, "%s", name);
  character_count++;
  return 0;
}

// Passed inverted as the attributes an entry must not have: without FA_DIREC here, every folder
// would be filtered out.
static const int listing_attributes = FA_RDONLY | FA_HIDDEN | FA_LABEL | FA_DIREC | FA_ARCH;

int scan_characters(void) {
  destroy_character_list();
  int found = 0;
  for_each_file_ex("characters/*", 0, ~listing_attributes, count_folder, &found);
  if (found == 0) return 0;

  character_list = (CHARACTER_ENTRY *)calloc(found, sizeof(CHARACTER_ENTRY));
  if (!character_list) return 0;
  allocated_entries = found;
  character_count = 0;
  for_each_file_ex("characters/*", 0, ~listing_attributes, preview_folder, NULL);
  if (character_count == 0) {
    destroy_character_list();
    return 0;
  }

  selected_character = 0;
  // Ignores case; without a match entry 0 stays selected, and among several matches the last wins.
  for (int i = 0; i < character_count; i++)
    if (ustricmp(character_list[i].name, game_options.character_name) == 0)
      selected_character = i;
  character_choice.max = character_count - 1;
  character_choice.index = selected_character;
  // Borrowed: the bitmap still belongs to the list entry.
  character_choice.picture = character_list[selected_character].preview;
  memcpy(character_choice.palette, character_list[selected_character].palette,
         sizeof(PALETTE));
  return 1;
}

void destroy_character_list(void) {
  if (character_list) {
    for (int i = 0; i < character_count; i++)
      if (character_list[i].preview) destroy_bitmap(character_list[i].preview);
    free(character_list);
  }
  character_list = NULL;
  character_count = 0;
  allocated_entries = 0;
  selected_character = 0;
}

// Finds the first frame of a sheet: the first pixel that is not 255, column by column
// from the left; its size runs along its top row and left column.
static BITMAP *copy_first_frame(BITMAP *sheet) {
  // With columns 0 and row 0 all 255, a frame filling x 1 to 32 starts at (1,1), and w stops at 32
  // when x 33 reads 255.
  for (int x = 0; x < sheet->w; x++)
    for (int y = 0; y < sheet->h; y++) {
      if (getpixel(sheet, x, y) == 255) continue;
      int w = 0, h = 0;
      while (x + w < sheet->w && getpixel(sheet, x + w, y) != 255) w++;
      while (y + h < sheet->h && getpixel(sheet, x, y + h) != 255) h++;
      BITMAP *frame = create_bitmap(w, h);
      if (frame) blit(sheet, frame, x, y, 0, 0, w, h);
      return frame;
    }
  return NULL;
}

BITMAP *load_character_preview(const char *name, int *from_datafile, RGB *pal) {
  FILE *f = open_character_definition(name);
  if (!f) return NULL;
  char path[1600];
  int has_frames = find_character_file(f, "[frames]", name, path, sizeof path);
  // A "[frames]" line takes precedence; "[datafile]" is looked up only without one.
  int has_datafile = has_frames ? 0 : find_character_file(f, "[datafile]", name, path,
                                                          sizeof path);
  fclose(f);

  if (has_frames) {
    *from_datafile = 0;
    BITMAP *sheet =
        character_file_usable(path) ? load_checked_picture(path, pal) : NULL;
    if (!sheet) {
      character_load_failed(path);
      return NULL;
    }
    pal[0].r = pal[0].g = pal[0].b = 0;
    BITMAP *frame = copy_first_frame(sheet);
    destroy_bitmap(sheet);
    if (!frame) {
      char text[1700];
      snprintf(text, sizeof text, "failed loading: %s", path);
      character_alert(text, "transparent color must be index 255 (no such pixel found)");
    }
    return frame;
  }

  if (!has_datafile) return NULL;
  *from_datafile = 1;
  DATAFILE *df = load_character_datafile(path);
  if (!df) {
    character_load_failed(path);
    return NULL;
  }
  memcpy(pal, df[0].dat, sizeof(PALETTE));
  pal[0].r = pal[0].g = pal[0].b = 0;
  BITMAP *item = (BITMAP *)df[1].dat;
  // The preview must be a copy, because unload_datafile frees the item's bitmap.
  BITMAP *frame = create_bitmap(item->w, item->h);
  if (frame) blit(item, frame, 0, 0, 0, 0, item->w, item->h);
  unload_datafile(df);
  return frame;
}
