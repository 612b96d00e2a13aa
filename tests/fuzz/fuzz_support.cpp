/*
 * Prepares one process for many fuzz inputs. The first fuzz_start enters a scratch folder and
 * later calls return at once, so files and globals carry over between inputs. fuzz_write takes
 * paths relative to that folder, so a target calls fuzz_start first.
 */
#include "fuzz_support.h"
#include <filesystem>

#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base.h"

void fuzz_start(void)
{
  static bool started = false;
  if (started)
    return;
  started = true;
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    abort();
  set_color_depth(8);
  // Static because the exit handler reads it after this function has returned, and an array
  // because mkdtemp writes the final name into it.
  static char dir[] = "/tmp/vantrel-fuzz-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0)
    abort();
  // The target's files go with it when the fuzzer ends.
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  mkdir("characters", 0755);
  mkdir("data", 0755);
  mkdir("replays", 0755);
  create_log();
}

void fuzz_write(const std::string &path, const uint8_t *data, size_t size, const std::string &prefix)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    abort();
  fwrite(prefix.data(), 1, prefix.size(), f);
  fwrite(data, 1, size, f);
  fclose(f);
}

std::string unpacked_file_magic(void)
{
  // F_NOPACK_MAGIC, big-endian, as pack_fopen writes it.
  return std::string("slh.");
}
