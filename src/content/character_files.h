// Helpers shared by the character loader and the character scan.
#pragma once
#include <allegro.h>
#include <stdio.h>

// -1 when a path built from a character's folder and a definition's value stays a file of that
// folder: no ".." step out of it, no '#' (Allegro's file functions read "file#item" as an item
// of a data file), and, where something by that name exists, a plain file and not a pipe or a
// device that would stall the game. Logs the refusal otherwise.
int character_file_usable(const char *path);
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
