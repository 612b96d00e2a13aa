// Clips of real replays with the game's own content: the frames against the replay viewer's
// F1 screenshots, the sound's onsets against the passes that play it, the music's seam,
// and that a render is the same every time. Decoding is done by the ffmpeg program, as a
// player's tools would read the file.
#include "video/video.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"
#include "support/test_support.h"
#include "input/input.h"
#include "screens/screens.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

static const std::string run_dir = VANTREL_RUN_DIR;
static const std::string tool = run_dir + "/vantrel-replay";
static const std::string long_climb =
  std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl";
static const std::string climb_123 = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/climb_123.kvl";

// Runs a command and returns its standard output; *code gets its exit code.
static std::string run(const std::string &command, int *code = nullptr)
{
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  int status = pclose(p);
  if (code)
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Frame n of a video as 640x480 RGB bytes.
static std::string decoded_frame(const std::string &video, int n)
{
  return run("ffmpeg -v error -i '" + video + "' -vf 'select=eq(n\\," + std::to_string(n) +
             ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

// The whole sound track as interleaved 16-bit stereo at 48 kHz.
static std::vector<int16_t> decoded_sound(const std::string &video)
{
  std::string bytes = run("ffmpeg -v error -i '" + video + "' -f s16le -ac 2 -ar 48000 -");
  std::vector<int16_t> s(bytes.size() / 2);
  memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

class RenderedReplay : public testing::Test {
protected:
  void SetUp() override
  {
    in_run = new ScopedChdir(run_dir);
    reset_options(&game_options);
    game_options.eye_candy = EYE_CANDY_LOTS;
    game_options.sound_volume = 255;
    game_options.music_volume = 0;
    init_controls(&player_controls);
    log_enabled = 0;
    char error[256] = "";
    ASSERT_TRUE(load_video_content("dorvik", 1, error, sizeof error)) << error;
    scratch = make_scratch_dir("video");
  }
  void TearDown() override
  {
    unload_video_content();
    delete in_run;
    run("rm -rf '" + scratch + "'");
  }
  ScopedChdir *in_run = nullptr;
  std::string scratch;
};

// The replay viewer at normal speed with no key pressed, as play_game runs it: set-up, then
// every pass the rules and the drawn frame with its palette step and shake. F1 pressed at
// pass p saves the frame drawn at the pass before, with the palette then in force, so the
// screenshot of frame n is taken at pass n + 1. The decoration is made equal to a render's
// (the decorative seed from the replay, seconds counted in whole passes).
static void viewer_screenshots(const std::string &replay, const std::vector<int> &frames,
                               const std::string &shots_dir)
{
  current_replay = load_replay(replay.c_str());
  ASSERT_NE(current_replay, nullptr);
  int saved_floor = game_options.start_floor;
  game_options.start_floor = 0;
  GAME &game = live_game;
  init_game(&game);
  crt::srand(&game, (unsigned int)current_replay->seed);
  destroy_character(&current_character);
  ASSERT_TRUE(new_game());
  start_play_rules(&game);
  game.second_ticks = 0;
  draw_play_screen(back_buffer, &game);
  set_palette(current_character.palette);
  int last = *std::max_element(frames.begin(), frames.end()) + 1;
  for (int pass = 1; pass <= last; pass++) {
    if ((pass - 1) % VIDEO_PASS_RATE == 0)
      game.second_ticks = 0;
    play_pass(&game, 0);
    if (std::find(frames.begin(), frames.end(), pass - 1) != frames.end()) {
      ScopedChdir into(shots_dir);
      take_screenshot(back_buffer);
    }
    draw_play_screen(back_buffer, &game);
    if (colour_cycle_flag)
      cycle_palette_range(224, 239);
    if (game.player.shake != 0) {
      int off = game.play_state.shake_offset;
      blit(back_buffer, back_buffer, 0, off, 0, 0, 640, 480 - off);
    }
  }
  game_options.start_floor = saved_floor;
  destroy_replay(current_replay);
  current_replay = nullptr;
}

TEST_F(RenderedReplay, LosslessFramesEqualTheViewersScreenshots)
{
  // Early in the climb, during a 54-floor combo past the floor-50 milestone, and while that
  // combo's rating spins with the cycling colours.
  const std::vector<int> frames = {40, 600, 650};
  screenshot_counter = 0;
  viewer_screenshots(long_climb, frames, scratch);

  // The viewer's panel is not part of a clip: its corner is left out of the comparison.
  BITMAP *panel = data_bitmap(ITEM_REPLAY_PANEL);
  int px = 635 - panel->w, py = 475 - panel->h;

  for (const char *format : {"gif", "mp4"}) {
    std::string video = scratch + "/clip." + format;
    int code = -1;
    std::string out = run(tool + " render '" + long_climb + "' -o '" + video +
                          "' --whole --max-size 0 --to 13.1 --quality lossless --character dorvik --eye-candy lots "
                          "--no-sound --quiet 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    for (size_t k = 0; k < frames.size(); k++) {
      char name[64];
      snprintf(name, sizeof name, "/vantrel%03d.pcx", (int)k);
      PALETTE pal;
      BITMAP *shot = load_pcx((scratch + name).c_str(), pal);
      ASSERT_NE(shot, nullptr) << "screenshot of frame " << frames[k];
      std::string rgb = decoded_frame(video, frames[k]);
      ASSERT_EQ(rgb.size(), 640u * 480u * 3u) << format << " frame " << frames[k];
      long differ = 0;
      std::string first;
      for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
          if (x >= px && y >= py)
            continue;
          uint32_t c = video_colour(pal[shot->line[y][x]]);
          const unsigned char *p = (const unsigned char *)&rgb[(y * 640 + x) * 3];
          uint32_t got = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
          if (got != c && differ++ == 0) {
            char text[128];
            snprintf(text, sizeof text, "first at (%d, %d): %06x, screenshot %06x", x, y, got, c);
            first = text;
          }
        }
      }
      EXPECT_EQ(differ, 0) << format << " frame " << frames[k] << ": " << first;
      destroy_bitmap(shot);
    }
  }
}

// The lossy clips' pictures are made from the 8-bit picture by the renderer itself (Y, Cb
// and Cr per palette colour, the chroma shared over 2x2 output pixels), so a wrong plane,
// row or column at any scale shows as a frame far from the screenshot; the encoder's own
// loss keeps it well above the threshold.
TEST_F(RenderedReplay, LossyFramesKeepTheViewersPictureAtEveryScale)
{
  const int frame = 40;
  screenshot_counter = 0;
  viewer_screenshots(long_climb, {frame}, scratch);
  PALETTE pal;
  BITMAP *shot = load_pcx((scratch + "/vantrel000.pcx").c_str(), pal);
  ASSERT_NE(shot, nullptr);
  BITMAP *panel = data_bitmap(ITEM_REPLAY_PANEL);
  int px = 635 - panel->w, py = 475 - panel->h;

  struct CASE {
    const char *format;
    int scale;
  } cases[] = {{"mp4", 1}, {"mp4", 2}, {"mp4", 3}, {"mp4", 4}, {"webm", 2}};
  for (const CASE &c : cases) {
    std::string video = scratch + "/lossy." + c.format;
    int code = -1;
    std::string out = run(tool + " render '" + long_climb + "' -o '" + video + "' --whole --to 1 --scale " +
                          std::to_string(c.scale) + " --quality high --character dorvik "
                          "--eye-candy lots --no-sound --quiet 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    int w = 640 * c.scale, h = 480 * c.scale;
    std::string rgb = decoded_frame(video, frame);
    ASSERT_EQ(rgb.size(), (size_t)w * h * 3) << c.format << " at scale " << c.scale;
    double error = 0;
    long count = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) {
        if (x / c.scale >= px && y / c.scale >= py)
          continue;
        uint32_t want = video_colour(pal[shot->line[y / c.scale][x / c.scale]]);
        const unsigned char *p = (const unsigned char *)&rgb[((size_t)y * w + x) * 3];
        for (int k = 0; k < 3; k++) {
          double d = (double)p[k] - (double)(want >> (16 - 8 * k) & 255);
          error += d * d;
        }
        count += 3;
      }
    }
    double psnr = 10.0 * log10(255.0 * 255.0 / (error / count));
    EXPECT_GT(psnr, 30.0) << c.format << " at scale " << c.scale << ": PSNR " << psnr
                          << " dB against the screenshot";
  }
  destroy_bitmap(shot);
}

// Every sound the game starts, by the pass that starts it.
struct PLAYED {
  int pass;
  const SAMPLE *sample;
};
static std::vector<PLAYED> played;
static int passes_run = 0;

static int note_play(const SAMPLE *s, int, int, int, int)
{
  played.push_back(PLAYED{passes_run + 1, s});
  return 0;
}

static void count_pass(const GAME *, const PASS_SNAPSHOT *s, void *)
{
  passes_run = s->pass;
}

TEST_F(RenderedReplay, JumpSoundsStartWithinOnePassOfTheirPasses)
{
  // Where the game plays its sounds in this replay.
  current_replay = load_replay(climb_123.c_str());
  ASSERT_NE(current_replay, nullptr);
  CONTENT_PLAY_FUNC saved = content_play_sample;
  content_play_sample = note_play;
  played.clear();
  passes_run = 0;
  GAME_OUTCOME outcome;
  GAME game;
  init_game(&game);
  simulate_replay(&game, current_replay, &outcome, count_pass, nullptr);
  content_play_sample = saved;
  ASSERT_TRUE(outcome.finished);

  // The clip, with the music off and the landings silent: every jump follows a landing
  // by a pass or two, and the landing's sound would hide where the jump's begins.
  RENDER_OPTIONS options = {VIDEO_MP4, 1, 0, -1, -1, QUALITY_MEDIUM, 0, nullptr, nullptr, 1, 0, nullptr};
  std::string video = scratch + "/sound.mp4";
  char error[512] = "";
  SAMPLE *step = sound_set.step;
  sound_set.step = nullptr;
  RENDER_JOB *job = start_render(climb_123.c_str(), video.c_str(), &options, error, sizeof error);
  int state = -1;
  if (job) {
    while ((state = render_steps(job, 500)) == 1) {
    }
  }
  sound_set.step = step;
  ASSERT_NE(job, nullptr) << error;
  ASSERT_EQ(state, 0) << render_error(job);
  end_render(job);
  std::vector<int16_t> sound = decoded_sound(video);
  ASSERT_GT(sound.size(), 48000u * 2 * 20);

  // The loudness of each millisecond.
  std::vector<int> level(sound.size() / 96);
  for (size_t ms = 0; ms < level.size(); ms++)
    for (int i = 0; i < 96; i++)
      level[ms] = std::max(level[ms], std::abs((int)sound[ms * 96 + i]));

  const SAMPLE *jumps[3] = {current_character.jump_lo, current_character.jump_med,
                            current_character.jump_hi};
  int checked = 0;
  std::string late;
  for (size_t k = 0; k < played.size(); k++) {
    const PLAYED &p = played[k];
    if (std::find(jumps, jumps + 3, p.sample) == jumps + 3)
      continue;
    // Judge a jump where the sound before it has died down: its onset is the first
    // millisecond at half its peak.
    int at = p.pass * 20;
    if (at < 100 || at + 60 >= (int)level.size())
      continue;
    int quiet = *std::max_element(level.begin() + at - 30, level.begin() + at - 5);
    int peak = *std::max_element(level.begin() + at, level.begin() + at + 60);
    if (quiet * 4 > peak)
      continue;
    int onset = at - 30;
    while (level[onset] * 2 < peak)
      onset++;
    checked++;
    if (std::abs(onset - at) > 20)
      late += " pass " + std::to_string(p.pass) + " (onset " + std::to_string(onset) + " ms)";
  }
  EXPECT_GE(checked, 5) << "too few jumps heard on their own to judge";
  EXPECT_TRUE(late.empty()) << "jump sounds not within one pass of their pass:" << late;
}

TEST_F(RenderedReplay, PlayMusicLoopsWithoutAClick)
{
  // The music of a game with this character, looped through the mixer across two seams.
  const SAMPLE *music = current_character.bg_music ? current_character.bg_music : sound_set.bg_beat;
  ASSERT_NE(music, nullptr);
  OFFLINE_MIXER m;
  mixer_reset(&m);
  mixer_play(&m, music, 255, 128, 1000, 1);
  long loop_frames = (long)((double)music->len * MIXER_RATE / music->freq);
  long total = loop_frames * 2 + MIXER_RATE / 10;
  std::vector<int16_t> out((size_t)total * 2);
  mixer_mix(&m, out.data(), (int)total);

  // The largest step from one frame to the next inside the music, and at each seam.
  auto step = [&](long n) {
    return std::max(std::abs(out[2 * n + 2] - out[2 * n]), std::abs(out[2 * n + 3] - out[2 * n + 1]));
  };
  int inside = 0;
  for (long n = 100; n < loop_frames - 100; n++)
    inside = std::max(inside, step(n));
  for (int seam = 1; seam <= 2; seam++) {
    int at_seam = 0;
    for (long n = seam * loop_frames - 4; n < seam * loop_frames + 4; n++)
      at_seam = std::max(at_seam, step(n));
    EXPECT_LE(at_seam, inside) << "seam " << seam << " jumps by " << at_seam
                               << ", the music itself by at most " << inside;
  }
}

TEST_F(RenderedReplay, RenderingTwiceGivesTheSameFramesAndSamples)
{
  std::string hashes[2];
  for (int i = 0; i < 2; i++) {
    std::string video = scratch + "/same" + std::to_string(i) + ".mp4";
    int code = -1;
    std::string out = run(tool + " render '" + climb_123 + "' -o '" + video +
                          "' --to 8 --character dorvik --quiet 2>&1", &code);
    ASSERT_EQ(code, 0) << out;
    hashes[i] = run("ffmpeg -v error -i '" + video + "' -f framemd5 - | grep -v '^#'");
  }
  EXPECT_GT(std::count(hashes[0].begin(), hashes[0].end(), '\n'), 400) << hashes[0];
  EXPECT_EQ(hashes[0], hashes[1]);
}

// A clip from the middle of a game: the passes before it are played and mixed but not
// drawn, and its frames are the very pictures a render of the whole game shows there.
TEST_F(RenderedReplay, AClipFromLaterInTheGameHasTheWholeGamesFramesThere)
{
  auto frame_hashes = [&](const std::string &args) {
    std::string video = scratch + "/part.mp4";
    int code = -1;
    std::string out = run(tool + " render '" + climb_123 + "' -o '" + video + "' " + args +
                            " --quality lossless --no-sound --whole --quiet --force 2>&1",
                          &code);
    EXPECT_EQ(code, 0) << out;
    std::vector<std::string> hashes;
    std::string list = run("ffmpeg -v error -i '" + video + "' -f framemd5 - | grep -v '^#'");
    size_t at = 0;
    while (at < list.size()) {
      size_t end = list.find('\n', at);
      std::string line = list.substr(at, end - at);
      hashes.push_back(line.substr(line.rfind(',') + 1));
      at = end == std::string::npos ? list.size() : end + 1;
    }
    return hashes;
  };
  std::vector<std::string> whole = frame_hashes("--to 10");
  std::vector<std::string> part = frame_hashes("--from 7 --to 10");
  ASSERT_GT(whole.size(), 450u);
  ASSERT_GT(part.size(), 100u);
  std::vector<std::string> tail(whole.end() - (long)part.size(), whole.end());
  EXPECT_TRUE(tail == part) << "the clip's frames differ from the whole game's";
}
