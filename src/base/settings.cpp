// The settings file "vantrel.ini": a few plain-text settings that are not options of the
// game (the window scale), in a [vantrel] section read with Allegro's configuration
// functions. The player edits it by hand, so it is checked before the parser sees it.
#include "base/base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// The file's bytes, read once from a regular file, when they are safe for the parser.
static int read_safe_text(const char *path, long max_bytes, std::string *out)
{
  size_t size = 0;
  unsigned char *block = read_regular_file(path, max_bytes < 0 ? 0 : (size_t)max_bytes, &size);
  if (!block)
    return 0;
  std::string bytes((const char *)block, size);
  free(block);
  // Short lines only: a settings file needs no more, and the parser's line handling is
  // the part of it least worth trusting.
  size_t line = 0;
  for (char c : bytes) {
    line = c == '\n' ? 0 : line + 1;
    if (line > 255)
      return 0;
  }
  if (!text_is_utf8(bytes.data(), bytes.size()))
    return 0;
  *out = bytes;
  return -1;
}

int text_file_is_safe(const char *path, long max_bytes)
{
  std::string bytes;
  return read_safe_text(path, max_bytes, &bytes);
}

int read_setting(const char *path, const char *section, const char *name, const char *otherwise,
                 char *out, int size)
{
  if (size < 1)
    return 0;
  snprintf(out, (size_t)size, "%s", otherwise);
  // The parser is given the bytes that were checked, not the name to open again.
  std::string text;
  if (!path || !path[0] || !read_safe_text(path, 65536, &text))
    return 0;
  push_config_state();
  set_config_data(text.data(), (int)text.size());
  snprintf(out, (size_t)size, "%s", get_config_string(section, name, otherwise));
  pop_config_state();
  return -1;
}

int read_scale_setting(const char *path)
{
  if (!path || !path[0] || !exists(path))
    return 0;
  char value[32];
  if (!read_setting(path, "vantrel", "scale", "auto", value, sizeof value)) {
    game_log(" *** %s is not a plain text file, ignored", get_filename(path));
    return 0;
  }
  // Trailing blanks and comments are the parser's business; the value is one word.
  value[strcspn(value, " \t#;")] = 0;
  if (strlen(value) == 1 && value[0] >= '1' && value[0] <= '4')
    return value[0] - '0';
  if (ustricmp(value, "fit") == 0)
    return -1;
  if (ustricmp(value, "auto") != 0)
    game_log(" *** scale = %s: use auto, fit or 1 to 4", value);
  return 0;
}
