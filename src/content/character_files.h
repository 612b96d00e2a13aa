// Helpers shared by the character loader and the character scan.
#pragma once
#include <allegro.h>
#include <stdio.h>

// Opens "characters/<name>/<name>.txt" for reading, or null.
FILE *open_character_definition(const char *name);
// Finds the first line of `f` that starts with `tag` and builds "characters/<name>/<value>"
// into path. -1 when found, 0 when no line has the tag.
int find_character_file(FILE *f, const char *tag, const char *name, char *path, int size);
// The "failed loading: <path>" / "character will be skipped" alert.
void character_load_failed(const char *path);
// -1 when a character data file has the palette and 15 bitmaps the game draws from.
int character_datafile_fits(const DATAFILE *df);
// Loads a character data file that passes the whole-file check and has the items above;
// null otherwise.
DATAFILE *load_character_datafile(const char *path);
