// vantrel-replay-render: `vantrel-replay render`, which hands its arguments over to this
// program so that only rendering loads the video encoders' libraries.
#include "render_command.h"

#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
  if (argc < 2 || strcmp(argv[1], "render") != 0) {
    fputs("usage: vantrel-replay render FILE -o OUT [OPTION]... (see vantrel-replay --help)\n",
          stderr);
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    fputs("vantrel-replay: cannot start Allegro\n", stderr);
    return 2;
  }
  return command_render(argc - 2, argv + 2);
}
