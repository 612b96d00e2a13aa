// Program entry: makes the program's folder the working directory, starts the log, runs
// start-up, the main menu loop and shutdown.
#include "shell/shell.h"

#include "base/base.h"

int main(int argc, char **argv)
{
  return vantrel_main(argc, argv);
}
END_OF_MAIN()
