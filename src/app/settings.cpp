// The settings file "vantrel.ini": a few plain-text settings that are not options of the
// game (the window scale), in a [vantrel] section read with Allegro's configuration
// functions. The player edits it by hand, so it is checked before the parser sees it.
#include "app/app.h"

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
  const unsigned char *p = (const unsigned char *)bytes.data();
  size_t n = bytes.size(), i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c == 0)
      return 0;
    if (c < 0x80) {
      i++;
      continue;
    }
    int extra;
    unsigned code, lowest;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F, lowest = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F, lowest = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07, lowest = 0x10000;
    } else {
      return 0;
    }
    if (i + (size_t)extra >= n)
      return 0;
    for (int k = 1; k <= extra; k++) {
      if ((p[i + k] & 0xC0) != 0x80)
        return 0;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return 0;
    i += (size_t)extra + 1;
  }
  return -1;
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
