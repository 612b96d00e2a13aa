// The anchor of the start-up and idle benchmarks: the least an Allegro 4 program does to be
// seen. It opens a window of 640x480 times the scale given as its first argument, draws one
// frame, notes the moment as "first_frame SECONDS" (monotonic clock) in the file named by
// VANTREL_START_STATS, and then waits in rest() until it is killed or Esc is pressed.
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv)
{
  int scale = argc > 1 ? atoi(argv[1]) : 1;
  if (scale < 1)
    scale = 1;
  if (allegro_init() != 0)
    return 1;
  install_timer();
  install_keyboard();
  set_color_depth(8);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640 * scale, 480 * scale, 0, 0) != 0)
    return 1;
  // Without the wait for a retrace that set_palette adds.
  set_palette_range(default_palette, 0, PAL_SIZE - 1, FALSE);
  BITMAP *frame = create_bitmap(SCREEN_W, SCREEN_H);
  if (!frame)
    return 1;
  clear_to_color(frame, 1);
  textout_centre_ex(frame, font, "one frame", SCREEN_W / 2, SCREEN_H / 2, 15, -1);
  blit(frame, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
  const char *stats = getenv("VANTREL_START_STATS");
  if (stats) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    FILE *f = fopen(stats, "a");
    if (f) {
      fprintf(f, "first_frame %ld.%09ld\n", (long)now.tv_sec, now.tv_nsec);
      fclose(f);
    }
  }
  while (!key[KEY_ESC])
    rest(20);
  destroy_bitmap(frame);
  return 0;
}
END_OF_MAIN()
