// Program entry and main menu loop.
#include "app/app.h"

#include <unistd.h>

int vantrel_main(int argc, char **argv)
{
  allegro_init();
  char folder[1024];
  get_executable_name(folder, sizeof folder);
  replace_filename(folder, folder, "", sizeof folder);
  if (chdir(folder) != 0)
    return 1;
  create_log();
  game_log("Game started with the following commands:");
  for (int i = 0; i < argc; i++)
    game_log("   %s", argv[i]);
  game_log("Working directory is:\n   %s", folder);
  return 0;
}
