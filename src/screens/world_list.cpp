// The browser's "world" folder: the runs of the world tables as list entries. A run's
// replay lives in the online cache once downloaded, under the name the entry carries, so
// the browser can load it like any other file.
#include "screens/screens.h"

#include "online/online.h"
#include "replay/replay.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The world folder and the replays folder, absolute, as the browser keeps its folder.
static void world_dir(char *out, int size)
{
  canonical_folder(out, ONLINE_WORLD_FOLDER, size);
}

int is_world_folder(const char *dir)
{
  char world[1024];
  world_dir(world, sizeof world);
  return online_available() && strcmp(dir, world) == 0 ? -1 : 0;
}

void add_world_folder_entry(BROWSER_LIST *list, const char *dir)
{
  if (!online_available() || !online.registered)
    return;
  char here[1024], replays[1024], world[1024];
  canonical_folder(here, dir, sizeof here);
  canonical_folder(replays, "replays", sizeof replays);
  if (strcmp(here, replays) != 0)
    return;
  world_dir(world, sizeof world);
  if (BROWSER_ENTRY *e = add_browser_entry(list, world)) {
    e->is_dir = 1;
    e->label = strdup("world");
  }
}

void scan_world_into(BROWSER_LIST *list)
{
  free_browser_list(list);
  char replays[1024];
  canonical_folder(replays, "replays", sizeof replays);
  if (BROWSER_ENTRY *e = add_browser_entry(list, replays)) {
    e->is_dir = 1;
    e->is_parent = 1;
  }
  const WORLD_ROW *runs[WORLD_PERIODS * WORLD_ROWS];
  int n = world_runs(&online.tables, runs, WORLD_PERIODS * WORLD_ROWS);
  for (int i = 0; i < n; i++) {
    char path[160];
    world_replay_path(runs[i]->run, path, sizeof path);
    BROWSER_ENTRY *e = add_browser_entry(list, path);
    if (!e)
      break;
    char label[96];
    snprintf(label, sizeof label, "%s (%d)", runs[i]->name, runs[i]->score);
    e->label = strdup(label);
    e->openable = -1;
    e->values.score = runs[i]->score;
    e->values.floor = runs[i]->floor;
    e->values.combo = runs[i]->combo;
  }
}

int world_entry_run(const BROWSER_ENTRY *e, char *out, int size)
{
  if (e->is_dir)
    return 0;
  const char *slash = strrchr(e->path, '/');
  const char *name = slash ? slash + 1 : e->path;
  size_t n = strlen(name);
  if (n < 5 || strcmp(name + n - 4, ".kvl") != 0 || (int)(n - 4) >= size)
    return 0;
  memcpy(out, name, n - 4);
  out[n - 4] = 0;
  return valid_online_token(out);
}
