// How long one frame of the play screen takes: drawing a busy screen into the back buffer,
// and drawing plus presenting it to a real window. A pass has 20 ms; drawing should stay
// under 1 ms and drawing plus presenting under 3 ms.
#include "gfx/gfx.h"
#include "gfx_fixture.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "replay/replay.h"

#include <benchmark/benchmark.h>
#include <errno.h>
#include <stdlib.h>

static int windowed = 0;

// Uses the real data file of the run folder when it is there, so the sprites have their
// real sizes; the fixture's small stand-ins otherwise.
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

// Floors on every row with signs, 512 live game.particles, a running combo, the reward picture,
// the hurry-up banner, the game-over panel and the replay panel.
static void make_busy_screen(void)
{
  install_fake_play_screen();
  if (real_data)
    main_data = real_data;
  for (int r = 0; r < FLOOR_ROWS; r++) {
    FLOOR_ROW &row = game.floor_field.rows[r];
    row.kind = 0;
    row.left = 5 + r % 7;
    row.right = 25 + r % 9;
    row.serial = 4000 + r;
    row.style = r % 11;
    row.label = r % 3 == 0 ? 100 + r : 0;
  }
  game.floor_field.scroll = 1234;
  for (int i = 0; i < MAX_PARTICLES; i++) {
    game.particles[i].life = 200;
    game.particles[i].x = itofix(60 + (i * 37) % 520);
    game.particles[i].y = itofix((i * 53) % 480);
    game.particles[i].frame = i & 7;
  }
  PLAYER *p = &game.player;
  p->jump_state = PLAYER_RISING;
  p->vx = 4.0;
  p->vy = -6.0;
  p->spinning = 1;
  p->combo_timer = 60;
  p->combo_floors = 23;
  p->death_counter = 150;
  p->floor = 321;
  game.hurry_banner_y = 300;
  game.combo_text_timer = 50;
  game.combo_text_rating = 7;
  game.combo_text_scale = itofix(1);
  game.recording = 0;
  current_replay = create_replay(1000);
  game.replay = current_replay;
  game.replay_pos = 400;
  game_options.eye_candy = EYE_CANDY_LOTS;
}

static void clear_busy_screen(void)
{
  destroy_replay(current_replay);
  current_replay = nullptr;
  remove_fake_play_screen();
}

static void BM_DrawPlayScreenBusy(benchmark::State &state)
{
  make_busy_screen();
  int spin = 0;
  for (auto _ : state) {
    spin += itofix(8);
    game.player.spin_angle = spin;
    game.combo_text_scale = itofix(1) + (spin >> 6) % 65536;
    draw_play_screen(back_buffer, &game);
    benchmark::ClobberMemory();
  }
  clear_busy_screen();
}
BENCHMARK(BM_DrawPlayScreenBusy)->Unit(benchmark::kMicrosecond);

static void BM_DrawAndPresentToWindow(benchmark::State &state)
{
  if (!windowed) {
    state.SkipWithError("no X display: run under Xvfb");
    return;
  }
  make_busy_screen();
  set_palette(default_palette);
  for (auto _ : state) {
    draw_play_screen(back_buffer, &game);
    if (colour_cycle_flag)
      cycle_palette_range(224, 239);
    present_frame(back_buffer);
  }
  clear_busy_screen();
}
BENCHMARK(BM_DrawAndPresentToWindow)->Unit(benchmark::kMicrosecond);

static void BM_PresentOnly(benchmark::State &state)
{
  if (!windowed) {
    state.SkipWithError("no X display: run under Xvfb");
    return;
  }
  make_busy_screen();
  draw_play_screen(back_buffer, &game);
  for (auto _ : state)
    present_frame(back_buffer);
  clear_busy_screen();
}
BENCHMARK(BM_PresentOnly)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
  const char *display = getenv("DISPLAY");
  if (display && *display && allegro_init() == 0) {
    set_color_depth(8);
    windowed = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) == 0;
  } else {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
  }
  load_real_data();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (real_data)
    unload_datafile(real_data);
  return 0;
}
