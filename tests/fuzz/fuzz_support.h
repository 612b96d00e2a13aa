// What every fuzz target shares: Allegro started without a display and a private scratch
// folder as the working directory, so the loaders find their files where the game keeps them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

// Starts Allegro headless (8-bit colour), makes and enters a fresh scratch folder with an
// empty "characters" folder, and recreates the log. Safe to call on every input.
void fuzz_start(void);
// Writes prefix then the input to path (folders must exist).
void fuzz_write(const std::string &path, const uint8_t *data, size_t size,
                const std::string &prefix = "");
// The packfile magic of an unpacked file: the data-file targets take the unpacked bytes.
std::string unpacked_file_magic(void);
