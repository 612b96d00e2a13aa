// The replay browser's list: walking one folder for sub-folders and ".kvl" files, reading
// each file's header once, sorting, and keeping the selection inside the list.
#include "replay/replay.h"

#include "base/base.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

BROWSER_LIST browser_list = { 0, 0, 0 };

// The part after the last separator: what the list shows and sorts by.
static const char *file_part(const char *path)
{
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

static int has_replay_extension(const char *path)
{
  const char *name = file_part(path);
  const char *dot = strrchr(name, '.');
  return dot && strcasecmp(dot + 1, "kvl") == 0;
}

void free_browser_list(BROWSER_LIST *list)
{
  for (int i = 0; i < list->count; i++) {
    free(list->entries[i].path);
    free(list->entries[i].label);
  }
  free(list->entries);
  list->entries = 0;
  list->count = 0;
  list->room = 0;
}

// Adds one entry with a copy of path; 0 when memory runs out (the entry is left out).
BROWSER_ENTRY *add_browser_entry(BROWSER_LIST *list, const char *path)
{
  if (list->count == list->room) {
    int room = list->room ? list->room * 2 : 64;
    BROWSER_ENTRY *grown = (BROWSER_ENTRY *)realloc(list->entries, (size_t)room * sizeof *grown);
    if (!grown)
      return 0;
    list->entries = grown;
    list->room = room;
  }
  char *copy = strdup(path);
  if (!copy)
    return 0;
  BROWSER_ENTRY *e = &list->entries[list->count++];
  memset(e, 0, sizeof *e);
  e->path = copy;
  return e;
}

// One name found in the folder: a folder, or a ".kvl" file whose header does not say it is
// something else. Other files, and pipes or devices named like replays, are left out.
static void add_found_path(BROWSER_LIST *list, const char *path, const char *name, int is_dir)
{
  if (strcmp(name, ".") == 0)
    return;
  if (is_dir) {
    if (BROWSER_ENTRY *e = add_browser_entry(list, path)) {
      e->is_dir = 1;
      e->is_parent = strcmp(name, "..") == 0;
    }
    return;
  }
  if (!has_replay_extension(path))
    return;
  REPLAY_SUMMARY values;
  int found = peek_replay_summary(path, &values);
  // A file that cannot be opened is listed all the same and shows as not valid.
  if (found < 0)
    return;
  if (BROWSER_ENTRY *e = add_browser_entry(list, path)) {
    e->openable = found > 0 ? -1 : 0;
    e->values = values;
  }
}

static int sort_key_in_use = REPLAY_SORT_NAME;

static int32_t sort_value(const BROWSER_ENTRY *e)
{
  switch (sort_key_in_use) {
  case REPLAY_SORT_SCORE:
    return e->values.score;
  case REPLAY_SORT_COMBO:
    return e->values.combo;
  case REPLAY_SORT_FLOOR:
    return e->values.floor;
  default:
    return 0;
  }
}

// Folders first, ".." before the other folders; files by the sort key, larger values first.
// Equal values fall back to the names, so the same folder always lists the same way.
static int compare_entries(const void *a, const void *b)
{
  const BROWSER_ENTRY *x = (const BROWSER_ENTRY *)a;
  const BROWSER_ENTRY *y = (const BROWSER_ENTRY *)b;
  if (x->is_dir != y->is_dir)
    return x->is_dir ? -1 : 1;
  if (x->is_parent != y->is_parent)
    return x->is_parent ? -1 : 1;
  if (!x->is_dir) {
    int32_t vx = sort_value(x), vy = sort_value(y);
    if (vx != vy)
      return vx > vy ? -1 : 1;
  }
  int by_name = strcasecmp(x->path, y->path);
  return by_name ? by_name : strcmp(x->path, y->path);
}

void sort_browser_list(BROWSER_LIST *list, int sort_key)
{
  sort_key_in_use = sort_key;
  if (list->count > 1)
    qsort(list->entries, (size_t)list->count, sizeof(BROWSER_ENTRY), compare_entries);
}

int scan_folder_into(BROWSER_LIST *list, const char *dir, int sort_key)
{
  free_browser_list(list);
  // The folder is read directly rather than through Allegro's file search, which looks up
  // every name a second time: with thousands of replays that alone would delay the first
  // frame. Hidden names are listed like any other, by their bytes as they are.
  DIR *d = opendir(dir);
  size_t len = strlen(dir);
  if (!d) {
    // A folder that cannot be listed (no permission, deleted while shown, never there)
    // still offers the way up, so the player is never left in an empty list.
    int e = errno;
    std::string up = std::string(dir) + (len > 0 && dir[len - 1] == '/' ? ".." : "/..");
    if (strcmp(dir, "/") != 0) {
      if (BROWSER_ENTRY *parent = add_browser_entry(list, up.c_str())) {
        parent->is_dir = 1;
        parent->is_parent = 1;
      }
    }
    errno = e;
    return 0;
  }
  // "/" itself must not become "//", whose entries would read "//name".
  int slash = len > 0 && dir[len - 1] == '/' ? 0 : 1;
  char *path = 0;
  size_t room = 0;
  while (struct dirent *found = readdir(d)) {
    size_t need = len + slash + strlen(found->d_name) + 1;
    if (need > room) {
      char *grown = (char *)realloc(path, need * 2);
      if (!grown)
        break;
      path = grown;
      room = need * 2;
    }
    memcpy(path, dir, len);
    if (slash)
      path[len] = '/';
    strcpy(path + len + slash, found->d_name);
    int type = found->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
      // Links count as what they point at; a broken one is left out.
      struct stat st;
      if (stat(path, &st) != 0)
        continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG)
      add_found_path(list, path, found->d_name, type == DT_DIR);
  }
  free(path);
  closedir(d);
  sort_browser_list(list, sort_key);
  return -1;
}

int scan_replay_folder(const char *dir)
{
  return scan_folder_into(&browser_list, dir, game_options.replay_sort);
}

// ---- the selection ----

static void keep_visible(BROWSER_CURSOR *c, int count)
{
  if (c->visible < 1)
    c->visible = 1;
  if (count <= 0) {
    c->selected = c->top = 0;
    return;
  }
  if (c->selected < 0)
    c->selected = 0;
  if (c->selected > count - 1)
    c->selected = count - 1;
  if (c->top > c->selected)
    c->top = c->selected;
  if (c->top < c->selected - c->visible + 1)
    c->top = c->selected - c->visible + 1;
  // No empty rows below the list while it is longer than the frame.
  if (c->top > count - c->visible)
    c->top = count - c->visible;
  if (c->top < 0)
    c->top = 0;
}

void browser_cursor_up(BROWSER_CURSOR *c, int count)
{
  c->selected--;
  keep_visible(c, count);
}

void browser_cursor_down(BROWSER_CURSOR *c, int count)
{
  c->selected++;
  keep_visible(c, count);
}

void bound_browser_cursor(BROWSER_CURSOR *c, int count)
{
  if (c->selected < 0 || c->selected >= count)
    c->selected = c->top = 0;
  keep_visible(c, count);
}

const BROWSER_ENTRY *browser_selected_entry(const BROWSER_LIST *list, const BROWSER_CURSOR *c)
{
  if (list->count <= 0 || c->selected < 0 || c->selected >= list->count)
    return 0;
  return &list->entries[c->selected];
}

// ---- folders ----

void canonical_folder(char *dir, const char *path, int size)
{
  if (size < 2)
    return;
  // Worked out on the bytes themselves, "." and ".." taken by their names: a folder whose
  // name is no UTF-8 text is opened by its real name, and one that is gone still has a
  // parent. An empty path is the working folder, not the root.
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
      return;
    whole = std::string(cwd) + "/" + whole;
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= whole.size()) {
    size_t slash = whole.find('/', at);
    if (slash == std::string::npos)
      slash = whole.size();
    std::string part = whole.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string &part : parts)
    out += "/" + part;
  if (out.empty())
    out = "/";
  // A path the folder text cannot hold is not taken at all: a cut one would name another.
  if (out.size() + 1 > (size_t)size)
    return;
  memcpy(dir, out.c_str(), out.size() + 1);
}

void folder_of_selection(char *dir, const char *chosen, int size)
{
  struct stat st;
  if (stat(chosen, &st) == 0 && S_ISDIR(st.st_mode)) {
    canonical_folder(dir, chosen, size);
    return;
  }
  // The folder part by the bytes themselves (Allegro's path functions read the name as
  // UTF-8 and would change a name that is not).
  const char *slash = strrchr(chosen, '/');
  std::string folder = slash ? std::string(chosen, (size_t)(slash - chosen) + 1) : std::string();
  canonical_folder(dir, folder.empty() ? "." : folder.c_str(), size);
}
