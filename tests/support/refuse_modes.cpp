// Loaded into the game with LD_PRELOAD by the tests only: stands in front of Allegro's
// set_gfx_mode and, once the file named by VANTREL_REFUSE_MODES exists, refuses every
// graphics mode but text mode, as an X server would that can show nothing more. Such a
// server cannot be had here; everything else the game does stays real.
#include <allegro.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

// The game's children (the message box program) must not load it: Allegro in a shell script
// is no good to anyone.
__attribute__((constructor)) static void keep_out_of_children(void)
{
  unsetenv("LD_PRELOAD");
}

extern "C" int set_gfx_mode(int card, int w, int h, int v_w, int v_h)
{
  typedef int (*SET_GFX_MODE)(int, int, int, int, int);
  static SET_GFX_MODE real = (SET_GFX_MODE)dlsym(RTLD_NEXT, "set_gfx_mode");
  const char *flag = getenv("VANTREL_REFUSE_MODES");
  struct stat st;
  if (card != GFX_TEXT && flag && stat(flag, &st) == 0) {
    ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, "Refused by the test");
    return -1;
  }
  return real ? real(card, w, h, v_w, v_h) : -1;
}
