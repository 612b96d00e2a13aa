// The settings file "vantrel.ini": a few plain-text settings that are not options of the
// game (the window scale), in a [vantrel] section read with Allegro's configuration
// functions. The player edits it by hand, so it is checked before the parser sees it.
#include "base/base.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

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

// The line without blanks at either end.
static std::string trimmed(const std::string &line)
{
  size_t a = line.find_first_not_of(" \t\r");
  if (a == std::string::npos)
    return "";
  size_t b = line.find_last_not_of(" \t\r");
  return line.substr(a, b - a + 1);
}

static bool same_word(const std::string &a, const std::string &b)
{
  return ustricmp(a.c_str(), b.c_str()) == 0;
}

int write_setting(const char *path, const char *section, const char *name, const char *value)
{
  if (!path || !path[0])
    return 0;
  std::string text;
  if (exists(path) && !read_safe_text(path, 65536, &text))
    return 0;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::string setting = std::string(name) + " = " + value;
  std::string header = "[" + std::string(section) + "]";
  int in_section = -1;  // index of the section's header line
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done; i++) {
    std::string t = trimmed(lines[i]);
    if (!t.empty() && t[0] == '[') {
      if (in_section >= 0)
        break;
      if (same_word(t, header))
        in_section = (int)i;
      continue;
    }
    size_t eq = t.find('=');
    if (in_section >= 0 && eq != std::string::npos && same_word(trimmed(t.substr(0, eq)), name)) {
      lines[i] = setting;
      done = true;
    }
  }
  if (!done && in_section >= 0) {
    lines.insert(lines.begin() + in_section + 1, setting);
  } else if (!done) {
    while (!lines.empty() && trimmed(lines.back()).empty())
      lines.pop_back();
    if (!lines.empty())
      lines.push_back("");
    lines.push_back(header);
    lines.push_back(setting);
  }
  std::string out;
  for (const std::string &l : lines)
    out += l + "\n";
  // An installed game keeps the file in $XDG_CONFIG_HOME/vantrel/, which a new player may
  // not have yet (nor its parent).
  std::string folder = path;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "" : folder.substr(0, slash);
  struct stat st;
  if (!folder.empty() && stat(folder.c_str(), &st) != 0) {
    slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0)
      mkdir(folder.substr(0, slash).c_str(), 0700);
    mkdir(folder.c_str(), 0700);
  }
  return replace_file(path, out.data(), out.size()) ? -1 : 0;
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
