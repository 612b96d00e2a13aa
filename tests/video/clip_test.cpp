// Clips worth posting, made by vantrel-replay render as a player runs it: a replay that
// idles before it climbs starts two seconds before its first floor, the clip opens on the
// title card and its last three seconds are the end card over the last frame (pixels
// compared with the cards drawn here), --whole keeps the whole game, and a GIF of three
// minutes of play stays under 8 MB.
#include "video/video.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

// Judges the command-line tool by what it leaves behind: exit codes, printed text, file sizes, and
// frames counted and decoded by ffprobe and ffmpeg. The fixture builds one idle-start replay,
// which the first test renders through the tool and also simulates and draws in this process, so
// the expected counts and pixels come by a second route. Both routes must use the same character
// and eye candy, so the options in SetUp and the flags in render have to change together.
static const std::string run_dir = VANTREL_RUN_DIR;
static const std::string tool = run_dir + "/vantrel-replay";
static const std::string source = VANTREL_SOURCE_DIR;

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
  // A shell ended by a signal has no exit status; -1 then matches neither the 0 nor the 1 the
  // tests expect.
  if (code)
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

static long frame_count(const std::string &video)
{
  // Counts frames by decoding the stream. If ffprobe prints nothing, atol gives 0 and the caller's
  // comparison fails.
  return atol(run("ffprobe -v error -count_frames -select_streams v -show_entries "
                  "stream=nb_read_frames -of csv=p=0 '" + video + "'").c_str());
}

// Frame n as 640x480 RGB bytes.
static std::string decoded_frame(const std::string &video, long n)
{
  // The backslash keeps ffmpeg's filter parser from taking the comma as the start of another
  // filter. n counts from 0.
  return run("ffmpeg -v error -i '" + video + "' -vf 'select=eq(n\\," + std::to_string(n) +
             ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
}

static std::string rgb_of(BITMAP *b, const RGB *palette)
{
  std::string out;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      // The bitmap holds palette indices, so equal pictures compare equal only through the right
      // palette. Bytes go out red, green, blue to match rgb24, 921600 for a frame.
      uint32_t c = video_colour(palette[getpixel(b, x, y)]);
      out.push_back((char)(c >> 16));
      out.push_back((char)(c >> 8));
      out.push_back((char)c);
    }
  return out;
}

static long differing_pixels(const std::string &a, const std::string &b)
{
  // A failed or short decode gives -1, which fails both the "equal to 0" and the "greater than
  // 100000" checks.
  if (a.size() != b.size())
    return -1;
  long n = 0;
  for (size_t i = 0; i + 2 < a.size(); i += 3)
    n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  return n;
}

struct FirstFloor {
  long pass = -1;
};

static void first_floor(const GAME *, const PASS_SNAPSHOT *s, void *context)
{
  FirstFloor *f = (FirstFloor *)context;
  // Called for each pass, but only the first one above floor 0 is kept; -1 means none has come
  // yet.
  if (f->pass < 0 && s->floor > 0)
    f->pass = s->pass;
}

class Clip : public testing::Test {
protected:
  void SetUp() override
  {
    in_run = new ScopedChdir(run_dir);
    reset_options(&game_options);
    game_options.eye_candy = EYE_CANDY_LOTS;
    log_enabled = 0;
    char error[256] = "";
    ASSERT_TRUE(load_video_content("dorvik", 0, error, sizeof error)) << error;
    scratch = make_scratch_dir("clip");
    // The held-jump climb of seed 42 after 20 seconds of standing still.
    std::string script = scratch + "/idle.script";
    // 1000 passes with no input, at 50 a second, are the 20 seconds.
    write_file(script, "# seed 42, ReJump 0\n1000 0\n" +
                         read_file(source + "/tests/tools/data/held_jump_42.script"));
    idle = scratch + "/idle.kvl";
    int code;
    std::string out = run("'" + tool + "' make --seed 42 --rejump 0 --input '" + script + "' '" +
                            idle + "' 2>&1", &code);
    ASSERT_EQ(0, code) << out;
  }
  void TearDown() override
  {
    unload_video_content();
    delete in_run;
  }
  std::string render(const std::string &replay, const std::string &out, const std::string &args)
  {
    int code;
    std::string said = run("'" + tool + "' render '" + replay + "' -o '" + out +
                             "' --character dorvik --eye-candy lots " + args + " 2>&1",
                           &code);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // method returns a string.
    EXPECT_EQ(0, code) << said;
    return said;
  }
  ScopedChdir *in_run = nullptr;
  std::string scratch, idle;
};

TEST_F(Clip, AnIdleStartIsCutTheCardsOpenAndCloseIt)
{
  REPLAY *r = load_replay(idle.c_str());
  ASSERT_NE(nullptr, r);
  GAME g;
  init_game(&g);
  g.rules_decoration = 0;
  GAME_OUTCOME outcome;
  FirstFloor f;
  simulate_replay(&g, r, &outcome, first_floor, &f);
  ASSERT_GT(f.pass, 1000) << "the player stands still for 20 s";
  long passes = outcome.passes;
  EXPECT_EQ(f.pass - CLIP_LEAD_PASSES, clip_climb_start(r));

  std::string gif = scratch + "/clip.gif";
  // No size limit here: shrinking the clip to fit would upset the exact frame count and pixels
  // checked below.
  render(idle, gif, "--max-size 0 --server-name 'Club Night'");
  // Both ends count: play from pass 1000 to pass 3000 would be 2001 frames.
  long play = passes - (f.pass - CLIP_LEAD_PASSES) + 1;
  long frames = frame_count(gif);
  EXPECT_EQ(CLIP_TITLE_PASSES + play + CLIP_END_PASSES, frames)
    << "a second of title, the play from 2 s before the first floor, 3 s of end card";

  // The cards as drawn here, in the palette the clip shows them in.
  CLIP_CARD card;
  clip_card_of(r, "Club Night", &card);
  EXPECT_STREQ("Club Night", card.server);
  EXPECT_EQ(r->score, card.score);
  VIDEO_GAME v;
  ASSERT_TRUE(start_video_game(&v, r, 0, nullptr));
  BITMAP *picture = create_bitmap_ex(8, 640, 480);
  draw_title_card(picture, &card);
  std::string title = rgb_of(picture, v.palette);
  // Plays to the last pass, leaving the final picture in v.frame and its colours in v.palette.
  for (long p = 0; p < passes; p++)
    video_game_pass(&v);
  // The end card goes on a copy, since v.frame must stay without it for last_play.
  blit(v.frame, picture, 0, 0, 0, 0, 640, 480);
  draw_end_card(picture, &card);
  std::string end = rgb_of(picture, v.palette);
  std::string last_play = rgb_of(v.frame, v.palette);
  end_video_game(&v);
  destroy_bitmap(picture);
  destroy_replay(r);

  EXPECT_EQ(0, differing_pixels(title, decoded_frame(gif, 0)));
  EXPECT_EQ(0, differing_pixels(title, decoded_frame(gif, CLIP_TITLE_PASSES - 1)));
  // 100000 of 307200 pixels, about a third, so a slightly altered title card would not pass as
  // play.
  EXPECT_GT(differing_pixels(title, decoded_frame(gif, CLIP_TITLE_PASSES)), 100000)
    << "the play follows the title";
  // The end card fills the last CLIP_END_PASSES frames, so the frame just before them is the last
  // of play.
  EXPECT_EQ(0, differing_pixels(last_play, decoded_frame(gif, frames - CLIP_END_PASSES - 1)));
  for (long n : {frames - CLIP_END_PASSES, frames - CLIP_END_PASSES / 2, frames - 1})
    EXPECT_EQ(0, differing_pixels(end, decoded_frame(gif, n))) << "frame " << n;

  // --whole: every pass from the first, and nothing more.
  std::string whole = scratch + "/whole.gif";
  render(idle, whole, "--max-size 0 --whole");
  // The extra frame is the picture before the first pass; no card frames are added.
  EXPECT_EQ(passes + 1, frame_count(whole));
}

TEST_F(Clip, AGifOfThreeMinutesOfPlayStaysUnder8MBAndSaysHow)
{
  std::string gif = scratch + "/long.gif";
  // Without --max-size the default limit applies, and the printed text must name it.
  std::string said = render(source + "/tests/replay/data/long_climb_4.kvl", gif, "--to 180");
  struct stat st;
  ASSERT_EQ(0, stat(gif.c_str(), &st)) << said;
  EXPECT_LE(st.st_size, 8000000) << said;
  EXPECT_NE(std::string::npos, said.find("reduced to ")) << said;
  EXPECT_NE(std::string::npos, said.find("to stay under 8.0 MB")) << said;
  printf("3 min of play: %lld bytes; %s", (long long)st.st_size, said.c_str());

  // A limit of its own, and one no clip can keep.
  std::string small = scratch + "/small.gif";
  render(source + "/tests/tools/data/climb_123.kvl", small, "--max-size 3M");
  ASSERT_EQ(0, stat(small.c_str(), &st));
  EXPECT_LE(st.st_size, 3000000);
  int code;
  // Calls run directly because render expects exit code 0. 10K is about 0.01 MB, hence the "0.0
  // MB" in the message.
  std::string out = run("'" + tool + "' render '" + source + "/tests/tools/data/climb_123.kvl' -o '" +
                          scratch + "/none.gif' --max-size 10K 2>&1", &code);
  EXPECT_EQ(1, code) << out;
  EXPECT_NE(std::string::npos, out.find("cannot fit in 0.0 MB")) << out;
  EXPECT_NE(0, stat((scratch + "/none.gif").c_str(), &st)) << "nothing is left";
}
