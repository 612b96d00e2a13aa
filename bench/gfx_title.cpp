// How long one title-screen frame takes to draw into the back buffer, plain and with the
// fun-mode zoom, with the real data file when the run folder has it. The main menu draws
// it every pass of 20 ms, under the menu, and should leave the processor idle most of it.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "scores/scores.h"

#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

static DATAFILE *real_data = nullptr;

static void load_real_data(void)
{
  set_data_password();
  real_data = load_datafile(VANTREL_RUN_DIR "/data/data.dat");
  clear_data_password();
  if (real_data && check_main_data(real_data) != nullptr) {
    unload_datafile(real_data);
    real_data = nullptr;
  }
}

static void BM_DrawTitleScreen(benchmark::State &state)
{
  install_fake_play_screen();
  if (real_data)
    main_data = real_data;
  create_light_table(&light_table, (RGB *)main_data[ITEM_PALETTE].dat, 0, 0, 0, nullptr);
  HISCORE_TABLE **tables[] = { &score_table, &floor_table, &combo_table };
  for (HISCORE_TABLE **t : tables) {
    *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 1000, 0);
  }
  init_scroller(&greeting_scroller, data_font(ITEM_FONT_TITLE), greeting_text, 640, 30, SCROLLER_HORIZONTAL);
  fun_level = (int)state.range(0);
  for (auto _ : state) {
    draw_title_screen();
    benchmark::ClobberMemory();
  }
  fun_level = 0;
  for (HISCORE_TABLE **t : tables) {
    destroy_hiscore_table(*t);
    *t = nullptr;
  }
  remove_fake_play_screen();
}
BENCHMARK(BM_DrawTitleScreen)->Arg(0)->Arg(2)->ArgName("fun_level")->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  load_real_data();
  if (!real_data)
    fprintf(stderr, "no data file in " VANTREL_RUN_DIR ": timing the stand-in pictures\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (real_data)
    unload_datafile(real_data);
  return 0;
}
