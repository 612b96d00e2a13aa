// The browser's export inside the game: the clip its thread makes is, byte for byte, the one
// `vantrel-replay render` makes of the same replay with the same options, even while the
// game's own thread draws with Allegro's shared state changing under it (a see-through box
// in the drawing mode and colour map, stretched copies, the window's own play screen); and
// a cancelled or abandoned export leaves no file behind.
#include "video/video.h"

#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "gfx/gfx.h"
#include "replay/replay.h"
#include "screens/screens.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

static const std::string run_dir = VANTREL_RUN_DIR;
static const std::string tool = run_dir + "/vantrel-replay";
static const std::string climb_123 =
  std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/climb_123.kvl";
static const std::string long_climb =
  std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl";

class BrowserExport : public testing::Test {
protected:
  void SetUp() override
  {
    in_run = new ScopedChdir(run_dir);
    reset_options(&game_options);
    // Some eye candy: the rating picture is stretched every frame it shows.
    game_options.eye_candy = EYE_CANDY_SOME;
    game_options.sound_volume = 255;
    game_options.music_volume = 200;
    log_enabled = 0;
    char error[256] = "";
    ASSERT_TRUE(load_video_content("dorvik", 1, error, sizeof error)) << error;
    scratch = make_scratch_dir("export");
    videos = scratch + "/videos";
    ASSERT_EQ(mkdir(videos.c_str(), 0755), 0);
    memset(&x, 0, sizeof x);
  }
  void TearDown() override
  {
    end_video_export(&x);
    unload_video_content();
    delete in_run;
    if (system(("rm -rf '" + scratch + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot remove " << scratch;
  }
  // The replay's copy under the name the clip takes.
  std::string replay_named(const std::string &from, const std::string &name)
  {
    std::string path = scratch + "/" + name;
    write_file(path, read_file(from));
    return path;
  }
  ScopedChdir *in_run = nullptr;
  std::string scratch, videos;
  VIDEO_EXPORT x;
};

// What the game's thread draws meanwhile, most of the time in the see-through mode that
// Allegro's filled shapes read from its globals, and stretching (Allegro's stretcher keeps
// its state in one static record).
struct GAME_THREAD_DRAWING {
  BITMAP *window, *small;
  COLOR_MAP *map;
  REPLAY *replay;
  GAME game;
};

static void draw_as_the_game_thread(GAME_THREAD_DRAWING *d)
{
  COLOR_MAP *old = color_map;
  color_map = d->map;
  drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
  for (int i = 0; i < 8; i++)
    rectfill(d->window, 0, 0, 639, 479, 40 + i);
  solid_mode();
  color_map = old;
  stretch_blit(d->small, d->window, 0, 0, 160, 120, 0, 0, 640, 480);
  stretch_blit(d->window, d->small, 0, 0, 640, 480, 0, 0, 77, 51);
  play_pass(&d->game, 0);
  draw_play_screen(back_buffer, &d->game);
}

TEST_F(BrowserExport, ItsClipIsTheCommandLinesByteForByteWhileTheGameDraws)
{
  std::string replay = replay_named(climb_123, "climb.kvl");
  GAME_THREAD_DRAWING d;
  d.window = create_bitmap_ex(8, 640, 480);
  d.small = create_bitmap_ex(8, 160, 120);
  d.map = new COLOR_MAP;
  for (int a = 0; a < PAL_SIZE; a++)
    for (int b = 0; b < PAL_SIZE; b++)
      d.map->data[a][b] = (unsigned char)((a * 7 + b * 3 + 1) & 255);
  clear_to_color(d.small, 99);
  d.replay = load_replay(long_climb.c_str());
  ASSERT_NE(d.replay, nullptr);
  init_game(&d.game);
  new_replay_game(&d.game, d.replay);

  ASSERT_TRUE(start_video_export(&x, replay.c_str(), videos.c_str())) << x.message;
  long drawn_while_running = 0;
  while (x.state == EXPORT_RUNNING) {
    draw_as_the_game_thread(&d);
    drawn_while_running++;
    poll_video_export(&x);
  }
  ASSERT_EQ(x.state, EXPORT_DONE) << x.message;
  EXPECT_GT(drawn_while_running, 0);
  EXPECT_GT(x.total, 1000) << "the clip's frames, cards included";
  EXPECT_EQ(x.done, x.total);

  std::string cli = scratch + "/cli.mp4";
  std::string command = tool + " render '" + replay + "' -o '" + cli +
                        "' --scale 2 --character dorvik --eye-candy some --music-volume 200 "
                        "--sound-volume 255 --quiet 2>&1";
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char said[4096] = "";
  size_t n = fread(said, 1, sizeof said - 1, p);
  said[n] = 0;
  ASSERT_EQ(pclose(p), 0) << said;

  std::string ours = read_file(videos + "/climb.mp4"), theirs = read_file(cli);
  ASSERT_GT(theirs.size(), 100000u);
  EXPECT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs) << "the export's clip differs from the command line's";
  EXPECT_EQ(folder_names(videos), std::vector<std::string>{"climb.mp4"});

  destroy_bitmap(d.window);
  destroy_bitmap(d.small);
  delete d.map;
  destroy_replay(d.replay);
}

TEST_F(BrowserExport, CancelledOrAbandonedItLeavesNoFile)
{
  std::string replay = replay_named(long_climb, "long.kvl");
  for (int abandon = 0; abandon <= 1; abandon++) {
    ASSERT_TRUE(start_video_export(&x, replay.c_str(), videos.c_str())) << x.message;
    // Under way: frames are in the hidden file beside the clip's name.
    while (x.state == EXPORT_RUNNING && x.done < 20) {
      usleep(1000);
      poll_video_export(&x);
    }
    ASSERT_EQ(x.state, EXPORT_RUNNING) << x.message;
    EXPECT_EQ(folder_names(videos).size(), 1u) << "the unfinished file";
    if (abandon) {
      // The browser closing: the export is stopped and waited for.
      end_video_export(&x);
    } else {
      cancel_video_export(&x);
      EXPECT_EQ(x.state, EXPORT_CANCELLING);
      while (x.state == EXPORT_CANCELLING) {
        usleep(1000);
        poll_video_export(&x);
      }
    }
    EXPECT_EQ(x.state, EXPORT_CANCELLED) << (abandon ? "abandoned" : "cancelled");
    EXPECT_TRUE(folder_names(videos).empty()) << (abandon ? "abandoned" : "cancelled");
  }
}

TEST_F(BrowserExport, AReplayThatDoesNotVerifyFailsWithTheRenderersReason)
{
  std::string bad = scratch + "/bad.kvl";
  std::string bytes = read_file(climb_123);
  bytes[bytes.size() - 7] ^= 0x40;
  write_file(bad, bytes);
  ASSERT_TRUE(start_video_export(&x, bad.c_str(), videos.c_str()));
  while (x.state == EXPORT_RUNNING) {
    usleep(1000);
    poll_video_export(&x);
  }
  EXPECT_EQ(x.state, EXPORT_FAILED);
  EXPECT_NE(strstr(x.message, "not a valid replay file"), nullptr) << x.message;
  EXPECT_TRUE(folder_names(videos).empty());
}
