// Presenting one 640x480 frame to a real window at scale 1, 2 and 3: the copy into the game
// screen and the nearest-neighbour scaling of every row onto the window (each frame differs
// from the last in every row, as a scrolling play screen does). Needs an X display whose
// desktop holds a 1920x1440 window (Xvfb -screen 0 2048x1536x24); without one it is skipped.
// Goal: under 2 ms per frame at 3x.
#include "gfx/gfx.h"

#include "base/base.h"
#include "game/game.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

static void present_at_scale(benchmark::State &state)
{
  int scale = (int)state.range(0);
  scale_setting = scale;
  if (!open_game_screen(0, 640 * scale, 480 * scale)) {
    state.SkipWithError("no window of that size");
    return;
  }
  BITMAP *pictures[2] = { create_bitmap(640, 480), create_bitmap(640, 480) };
  for (int i = 0; i < 2; i++)
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++)
        putpixel(pictures[i], x, y, (x / 8 + y / 8 + i) % 200 + 16);
  int n = 0;
  for (auto _ : state)
    present_frame(pictures[n++ & 1]);
  state.SetLabel(std::to_string(640 * scale) + "x" + std::to_string(480 * scale));
  destroy_bitmap(pictures[0]);
  destroy_bitmap(pictures[1]);
}
BENCHMARK(present_at_scale)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
  if (!getenv("DISPLAY") || allegro_init() != 0) {
    printf("needs an X display: skipped\n");
    return 0;
  }
  install_timer();
  PALETTE pal;
  for (int i = 0; i < 256; i++)
    pal[i].r = pal[i].g = pal[i].b = (unsigned char)(i / 4);
  set_color_depth(8);
  benchmark::Initialize(&argc, argv);
  if (!open_game_screen(0, 640, 480))
    return 1;
  set_palette(pal);
  benchmark::RunSpecifiedBenchmarks();
  close_game_screen();
  return 0;
}
END_OF_MAIN()
