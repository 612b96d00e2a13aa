// The settings file "vantrel.ini": a few plain-text settings that are not options of the
// game (the window scale), in a [vantrel] section read with Allegro's configuration
// functions. The player edits it by hand, so it is checked before the parser sees it.
#include "base/base.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

int text_file_is_safe(const char *path, long max_bytes)
{
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max_bytes)
    return 0;
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  std::string bytes((size_t)st.st_size, '\0');
  size_t got = fread(&bytes[0], 1, bytes.size(), f);
  int more = fgetc(f) != EOF;
  fclose(f);
  if (got != bytes.size() || more)
    return 0;
  // Short lines only: a settings file needs no more, and the parser's line handling is
  // the part of it least worth trusting.
  size_t line = 0;
  for (char c : bytes) {
    line = c == '\n' ? 0 : line + 1;
    if (line > 255)
      return 0;
  }
  return text_is_utf8(bytes.data(), bytes.size());
}

int read_scale_setting(const char *path)
{
  if (!path || !path[0] || !exists(path))
    return 0;
  if (!text_file_is_safe(path, 65536)) {
    game_log(" *** %s is not a plain text file, ignored", get_filename(path));
    return 0;
  }
  push_config_state();
  set_config_file(path);
  char value[32];
  snprintf(value, sizeof value, "%s", get_config_string("vantrel", "scale", "auto"));
  pop_config_state();
  // Trailing blanks and comments are the parser's business; the value is one word.
  value[strcspn(value, " \t#;")] = 0;
  if (strlen(value) == 1 && value[0] >= '1' && value[0] <= '4')
    return value[0] - '0';
  if (ustricmp(value, "auto") != 0)
    game_log(" *** scale = %s: use auto or 1 to 4", value);
  return 0;
}
