// The game at home on a desktop: the window at a whole-number scale whose picture is the
// game's own 640x480 frame pixel for pixel, the scale setting, and the close button as a
// window manager sends it (a WM_DELETE_WINDOW client message).
#include "base/base.h"
#include "game/game.h"
#include "input/input.h"
#include "scores/scores.h"
#include "shell/shell.h"
#include "support/game_process.h"
#include "support/test_support.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <cstring>
#include <sys/stat.h>
#include <vector>
#include "gfx/gfx.h"
#include <unistd.h>
// Last: Xlib's macros (None, Status, ...) would clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

class Desktop : public testing::Test {
protected:
  virtual const char *screen_size() { return "1920x1080x24"; }
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ASSERT_TRUE(start_private_display(x, screen_size()));
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    // A failed request (a window that went away) fails its check instead of ending the test.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
  }
  void TearDown() override
  {
    if (dpy)
      XCloseDisplay(dpy);
    stop_private_display(x);
  }

  Window game_window()
  {
    FILE *p = popen("xdotool search --name '^Vantrel v' 2>/dev/null | head -n 1", "r");
    char id[64] = { 0 };
    if (p) {
      if (!fgets(id, sizeof id, p))
        id[0] = 0;
      pclose(p);
    }
    return (Window)strtoul(id, nullptr, 10);
  }

  void window_size(int *w, int *h)
  {
    XWindowAttributes a;
    *w = *h = 0;
    if (Window win = game_window())
      if (XGetWindowAttributes(dpy, win, &a)) {
        *w = a.width;
        *h = a.height;
      }
  }

  // Allegro shows full screen in an unnamed window of its own over the whole root window.
  bool full_screen_shown(int w, int h)
  {
    Window root = DefaultRootWindow(dpy), parent, *kids = nullptr;
    unsigned n = 0;
    bool found = false;
    if (XQueryTree(dpy, root, &root, &parent, &kids, &n)) {
      for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable && a.x == 0 &&
            a.y == 0 && a.width == w && a.height == h)
          found = true;
      }
      XFree(kids);
    }
    return found;
  }

  // What a window manager sends when the player clicks the close button.
  void press_close_button()
  {
    Window win = game_window();
    ASSERT_NE(win, 0u);
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, win, False, NoEventMask, &e);
    XFlush(dpy);
  }

  PrivateDisplay x;
  Display *dpy = nullptr;
};

static bool start_to_menu(GameProcess &g)
{
  return start_game(g, {}) && wait_for_state(g, "menu main item=Start Game", 60);
}

static bool start_a_game(GameProcess &g)
{
  return choose_menu_item(g, "main", "Start Game", "game started mode=live*");
}

static bool file_exists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Compares a capture of the display with the game's own screenshot: each game pixel must be
// a scale-by-scale block of its palette colour at (ox, oy) (6-bit components on the
// palette, 8-bit on the display). Returns the number of display pixels that differ.
static int pixels_not_matching(XImage *img, BITMAP *frame, const PALETTE pal, int scale, int ox,
                               int oy)
{
  int wrong = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      const RGB &c = pal[getpixel(frame, x, y)];
      for (int dy = 0; dy < scale; dy++)
        for (int dx = 0; dx < scale; dx++) {
          unsigned long p = XGetPixel(img, ox + scale * x + dx, oy + scale * y + dy);
          int r = (int)((p & img->red_mask) >> 16), g = (int)((p & img->green_mask) >> 8),
              b = (int)(p & img->blue_mask);
          wrong += (r >> 2) != c.r || (g >> 2) != c.g || (b >> 2) != c.b;
        }
    }
  return wrong;
}

// Holds F1 until the game has saved screenshot `number` and captures the display meanwhile
// (the game waits for F1's release, so the display keeps the saved frame). Returns the
// capture of window `win` and loads the screenshot into *frame and pal.
static XImage *capture_with_screenshot(Display *dpy, Window win, int w, int h,
                                       const GameProcess &g, int number, BITMAP **frame,
                                       PALETTE pal)
{
  char name[32];
  snprintf(name, sizeof name, "/vantrel%03d.pcx", number);
  std::string shot = g.dir + name;
  send_key_action(g, "keydown", "F1");
  for (int i = 0; i < 100 && !file_exists(shot); i++)
    usleep(50000);
  usleep(300000);
  XImage *img = XGetImage(dpy, win, 0, 0, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  send_key_action(g, "keyup", "F1");
  *frame = load_bitmap(shot.c_str(), pal);
  return img;
}

// A handheld's 1280x800 screen, where 2x does not fit.
class HandheldDesktop : public Desktop {
protected:
  const char *screen_size() override { return "1280x800x24"; }
};

// The window holds the largest 4:3 picture, sharp-bilinear: every screen pixel that lies
// inside one game pixel shows its colour exactly, and each of the few that lie on an edge
// (at most one per edge, as the scaling's own test shows) a mix of the game pixels around it.
TEST_F(HandheldDesktop, TheWindowFitsTheScreenAndItsPixelsStaySharp)
{
  GameProcess g = prepare_game("fitted");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  EXPECT_NE(game_log_text(g).find(" shown at 1066x800"), std::string::npos) << game_log_text(g);
  int w, h;
  window_size(&w, &h);
  ASSERT_EQ(w, 1066);
  ASSERT_EQ(h, 800);
  ASSERT_TRUE(start_a_game(g)) << game_log_text(g);
  usleep(1500000);
  BITMAP *frame = nullptr;
  PALETTE pal;
  XImage *img = capture_with_screenshot(dpy, game_window(), w, h, g, 0, &frame, pal);
  ASSERT_NE(img, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->w, 640);
  EXPECT_EQ(frame->h, 480);
  std::vector<int> x0(1066), x1(1066), wx(1066), y0(800), y1(800), wy(800);
  sharp_bilinear_axis(640, 1066, x0.data(), x1.data(), wx.data());
  sharp_bilinear_axis(480, 800, y0.data(), y1.data(), wy.data());
  int exact = 0, wrong = 0, edge = 0;
  for (int y = 0; y < 800; y++)
    for (int x = 0; x < 1066; x++) {
      unsigned long p = XGetPixel(img, x, y);
      int got[3] = {(int)((p & img->red_mask) >> 16), (int)((p & img->green_mask) >> 8),
                    (int)(p & img->blue_mask)};
      int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
      // A zero weight takes the first game pixel alone.
      int last_y = wy[y] ? y1[y] : y0[y], last_x = wx[x] ? x1[x] : x0[x];
      for (int gy : {y0[y], last_y})
        for (int gx : {x0[x], last_x}) {
          const RGB &c = pal[getpixel(frame, gx, gy)];
          int want[3] = {c.r, c.g, c.b};
          for (int k = 0; k < 3; k++) {
            int v = _rgb_scale_6[want[k]];
            low[k] = v < low[k] ? v : low[k];
            high[k] = v > high[k] ? v : high[k];
          }
        }
      bool inside = x0[x] == last_x && y0[y] == last_y;
      for (int k = 0; k < 3; k++) {
        if (inside ? got[k] != low[k] : got[k] < low[k] - 1 || got[k] > high[k] + 1) {
          if (wrong < 12)
            ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": " << got[k]
                          << " not in " << low[k] << ".." << high[k] << (inside ? " (inside)" : "");
          wrong++;
          break;
        }
      }
      (inside ? exact : edge)++;
    }
  EXPECT_EQ(wrong, 0) << exact << " screen pixels inside a game pixel, " << edge << " on edges";
  EXPECT_GT(exact, 1066 * 800 / 5) << "most screen pixels show one game pixel alone";
  destroy_bitmap(frame);
  XDestroyImage(img);
  wait_exit(g, 0.1);
}

TEST_F(Desktop, OnA1080pDesktopTheWindowIsTwiceTheSizeAndShowsTheScreenshotPixelForPixel)
{
  GameProcess g = prepare_game("scaled");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  int w, h;
  window_size(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  ASSERT_TRUE(start_a_game(g)) << game_log_text(g);
  usleep(1500000);  // the game under way for the picture

  BITMAP *frame = nullptr;
  PALETTE pal;
  XImage *img = capture_with_screenshot(dpy, game_window(), 1280, 960, g, 0, &frame, pal);
  ASSERT_NE(img, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->w, 640);
  EXPECT_EQ(frame->h, 480);
  EXPECT_EQ(pixels_not_matching(img, frame, pal, 2, 0, 0), 0);
  destroy_bitmap(frame);
  XDestroyImage(img);
  wait_exit(g, 0.1);
}

// The title moves its mascot, its highscore window and its ticker in far-apart parts of the
// picture, each put on the window apart from the others: after a few seconds of that, and
// a move of the menu's hand, the window still shows the frame exactly.
TEST_F(Desktop, TheMainMenuOnTheWindowIsTheScreenshotPixelForPixel)
{
  GameProcess g = prepare_game("title");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  usleep(3000000);  // the title's parts under way
  ASSERT_TRUE(hold_key_until(g, "Down", "menu main item=Load Replay"));

  BITMAP *frame = nullptr;
  PALETTE pal;
  XImage *img = capture_with_screenshot(dpy, game_window(), 1280, 960, g, 0, &frame, pal);
  ASSERT_NE(img, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(pixels_not_matching(img, frame, pal, 2, 0, 0), 0);
  destroy_bitmap(frame);
  XDestroyImage(img);
  wait_exit(g, 0.1);
}

// A second of the idle main menu at 1x and at 2x: each frame is drawn over the one before
// and sent to the window in the parts that changed, and the game checks each one against
// the same frame drawn and scaled whole (VANTREL_FRAME_CHECK). Afterwards the window shows
// the screenshot pixel for pixel.
TEST_F(Desktop, EveryFrameOfTheIdleMenuSentInPartsIsTheFrameDrawnWhole)
{
  for (int scale : { 1, 2 }) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    GameProcess g = prepare_game("idle-frames");
    write_file(g.dir + "/vantrel.ini", "[vantrel]\nscale = " + std::to_string(scale) + "\n");
    setenv("VANTREL_FRAME_CHECK", "1", 1);
    bool started = start_to_menu(g);
    unsetenv("VANTREL_FRAME_CHECK");
    ASSERT_TRUE(started) << game_log_text(g);
    const int second = 50;
    for (int i = 0; i < second + 10; i++)
      ASSERT_TRUE(wait_for_state(g, "frame n=*"));
    struct FRAME {
      int n;
      char same[8], drawn[8];
      long sent;
    };
    std::vector<FRAME> frames;
    for (const std::string &line : state_lines(g)) {
      FRAME f;
      if (sscanf(line.c_str(), "frame n=%d same=%7s sent=%ld drawn=%7s", &f.n, f.same, &f.sent,
                 f.drawn) == 4)
        frames.push_back(f);
    }
    // From the first frame drawn in parts on, a second of them.
    size_t from = 0;
    while (from < frames.size() && strcmp(frames[from].drawn, "parts") != 0)
      from++;
    ASSERT_GE(frames.size(), from + second + 1) << "too few frames in parts";
    for (size_t i = from; i <= from + second; i++) {
      SCOPED_TRACE("frame " + std::to_string(frames[i].n));
      EXPECT_EQ(frames[i].n, frames[from].n + (int)(i - from)) << "a frame was not checked";
      EXPECT_STREQ(frames[i].same, "yes");
      EXPECT_STREQ(frames[i].drawn, "parts");
    }
    // Only what moves went to the window: the ticker, the mascot and the highscore window.
    long sent = frames[from + second].sent - frames[from].sent;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, second * 640L * 480L / 3);

    BITMAP *frame = nullptr;
    PALETTE pal;
    XImage *img = capture_with_screenshot(dpy, game_window(), 640 * scale, 480 * scale, g, 0,
                                          &frame, pal);
    ASSERT_NE(img, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pixels_not_matching(img, frame, pal, scale, 0, 0), 0);
    destroy_bitmap(frame);
    XDestroyImage(img);
    wait_exit(g, 0.1);
  }
}

TEST_F(Desktop, TheScaleSettingBesideTheGameIsObeyed)
{
  const struct {
    const char *text;
    int w, h;
  } cases[] = {
      {"[vantrel]\nscale = 1\n", 640, 480},
      {"[vantrel]\nscale = 3\n", 1920, 1440},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    GameProcess g = prepare_game("setting");
    write_file(g.dir + "/vantrel.ini", c.text);
    ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
    int w, h;
    window_size(&w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    wait_exit(g, 0.1);
  }
}

TEST_F(Desktop, TheCloseButtonLeavesFromTheMenuWithTheConfigurationSaved)
{
  GameProcess g = prepare_game("close-menu");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  press_close_button();
  EXPECT_EQ(wait_exit(g, 30), 0);
  std::string log = game_log_text(g);
  EXPECT_NE(log.find("\nWindow closed\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  saving config and scores\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Showing credits"), std::string::npos);
  EXPECT_TRUE(file_exists(g.dir + "/vantrel.cfg"));
}

TEST_F(Desktop, TheCloseButtonAsksInAGameAndThenLeaves)
{
  GameProcess g = prepare_game("close-game");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  ASSERT_TRUE(start_a_game(g)) << game_log_text(g);
  press_close_button();
  ASSERT_TRUE(wait_for_state(g, "game paused by=esc"));
  // In the exit dialog it answers as Esc: the game ends.
  press_close_button();
  ASSERT_TRUE(wait_for_state(g, "game ended quit=yes*"));
  // Outside a game it leaves the program.
  ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
  press_close_button();
  EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
  EXPECT_NE(game_log_text(g).find("\nWindow closed"), std::string::npos);
  EXPECT_TRUE(file_exists(g.dir + "/vantrel.cfg"));
}

// A key being redefined waits for the press outside the game's ticks: its translucent bands
// must reach the window all the same.
TEST_F(Desktop, TheBandsOfAKeyBeingRedefinedAreOnTheWindow)
{
  GameProcess g = prepare_game("redefine");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Controls", "menu controls item=*"));
  ASSERT_TRUE(move_menu_cursor(g, "controls", "JUMP"));
  usleep(300000);  // the frame with the hand on JUMP reaches the window
  Window win = game_window();
  ASSERT_NE(win, 0u);
  XImage *menu = XGetImage(dpy, win, 0, 0, 1280, 960, AllPlanes, ZPixmap);
  ASSERT_TRUE(hold_key_until(g, "Return", "screen enter=keys item=JUMP"));
  usleep(300000);  // the bands are shown before that line; the X server gets a moment
  XImage *asking = XGetImage(dpy, win, 0, 0, 1280, 960, AllPlanes, ZPixmap);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(asking, nullptr);
  // Game rows 240..257 between x 200 and 359: still sky and roofs in the menu, under three
  // of the bands while a key is asked for.
  int changed = 0, all = 0;
  for (int y = 480; y < 516; y++)
    for (int x = 400; x < 720; x++, all++)
      changed += XGetPixel(menu, x, y) != XGetPixel(asking, x, y);
  XDestroyImage(menu);
  XDestroyImage(asking);
  EXPECT_GT(changed, all / 2) << changed << " of " << all << " pixels changed";

  press_key(g, "Escape", MENU_HOLD_MS); // keeps the binding
  ASSERT_TRUE(wait_for_state(g, "option jump=Space"));
  press_close_button();
  EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
}

TEST_F(Desktop, FullScreenFromTheMenuFillsTheDesktopAndTheGameGoesOn)
{
  GameProcess g = prepare_game("fullscreen");
  ASSERT_TRUE(start_to_menu(g)) << game_log_text(g);
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "GFX OPTIONS", "menu gfx item=*"));
  ASSERT_TRUE(choose_menu_item(g, "gfx", "Fullscreen", "screen mode=*"));
  ASSERT_EQ(last_state(g, "screen mode=*"), "screen mode=fullscreen")
      << "this server grants full screen at its own size\n" << game_log_text(g);
  EXPECT_NE(game_log_text(g).find("Switching to fullscreen (640x480)\nSetting fullscreen mode 1920x1080\n"),
            std::string::npos) << game_log_text(g);
  for (int i = 0; i < 100 && !full_screen_shown(1920, 1080); i++)
    usleep(50000);
  EXPECT_TRUE(full_screen_shown(1920, 1080));

  // The 640x480 picture at 2x, centred on black.
  BITMAP *frame = nullptr;
  PALETTE pal;
  XImage *img = capture_with_screenshot(dpy, DefaultRootWindow(dpy), 1920, 1080, g, 0, &frame, pal);
  ASSERT_NE(img, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(pixels_not_matching(img, frame, pal, 2, 320, 60), 0);
  for (int at : { 0, 319, 1600, 1919 })
    EXPECT_EQ(XGetPixel(img, at, 540) & 0xFFFFFF, 0u) << at;
  EXPECT_EQ(XGetPixel(img, 960, 59) & 0xFFFFFF, 0u);
  EXPECT_EQ(XGetPixel(img, 960, 1020) & 0xFFFFFF, 0u);
  destroy_bitmap(frame);
  XDestroyImage(img);

  // The menus go on in full screen: a game starts there, pauses and is quit.
  ASSERT_TRUE(choose_menu_item(g, "gfx", "Back", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Back", "menu main item=*"));
  ASSERT_TRUE(start_a_game(g));
  ASSERT_TRUE(hold_key_until(g, "p", "game paused by=pause"));
  ASSERT_TRUE(hold_key_until(g, "Right", "game resumed"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "game paused by=esc"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "game ended quit=yes*"));
  ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
  EXPECT_EQ(last_state(g, "screen mode=*"), "screen mode=fullscreen");
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0) << game_log_text(g);
}

// Where the X server can show nothing more once the Fullscreen option changes (a stand-in in
// front of set_gfx_mode refuses every mode from the moment its file exists), the game leaves
// as Exit leaves: what the player changed since the last save is saved, everything is
// released in order, and then it says why and ends with code 1.
TEST_F(Desktop, WhenNoScreenModeCanBeSetTheGameSavesLeavesInOrderAndSaysWhy)
{
  GameProcess g = prepare_game("no-mode");
  std::string refuse = g.dir + "/refuse-modes";
  setenv("LD_PRELOAD", REFUSE_MODES_LIBRARY, 1);
  setenv("VANTREL_REFUSE_MODES", refuse.c_str(), 1);
  bool started = start_game(g, {});
  unsetenv("LD_PRELOAD");
  unsetenv("VANTREL_REFUSE_MODES");
  ASSERT_TRUE(started);
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));

  // The music a step down (never saved so far), then Fullscreen with every mode refused.
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Sound Options", "menu sound item=*"));
  ASSERT_TRUE(move_menu_cursor(g, "sound", "Music"));
  ASSERT_TRUE(hold_key_until(g, "Left", "option music=*"));
  std::string music = last_state(g, "option music=*");
  ASSERT_TRUE(choose_menu_item(g, "sound", "Back", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "GFX OPTIONS", "menu gfx item=*"));
  ASSERT_TRUE(move_menu_cursor(g, "gfx", "Fullscreen"));
  write_file(refuse, "");
  ASSERT_TRUE(hold_key_until(g, "Return", "screen mode=none"));
  EXPECT_EQ(wait_exit(g, 30), 1);

  std::vector<std::string> boxes = message_boxes(g);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Failed to set graphics mode.");
  std::string log = game_log_text(g);
  size_t at = 0;
  for (const char *step : { "Switching to fullscreen (640x480)\n", " *** no graphics mode can be set\n",
                            "  saving config and scores\n", "Freeing sound memory\n",
                            "Free player\n", "Exiting Allegro\n", "Failed to set graphics mode.\n",
                            "\nDone...\n" }) {
    size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << "\"" << step << "\" missing or out of order:\n" << log;
    at = found + strlen(step);
  }

  // The next start reads the music as it was changed, and tries a window first.
  ScopedChdir in(g.dir);
  for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 1000, 0);
  }
  init_controls(&player_controls);
  reset_options(&game_options);
  load_config();
  EXPECT_EQ("option music=" + std::to_string(game_options.music_volume), music);
  EXPECT_NE(game_options.music_volume, 150);
  EXPECT_EQ(game_options.fullscreen, 0);
}

// ---- The close button where the game waits for something other than a tick ----

// The configuration the game wrote, as the next start reads it.
static void read_saved_config(const GameProcess &g)
{
  ScopedChdir in(g.dir);
  for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "---", 1000, 0);
  }
  init_controls(&player_controls);
  reset_options(&game_options);
  load_config();
}

// Waits for the game to leave through the close button: exit code 0, the configuration saved,
// no credits.
static void expect_left_through_close(GameProcess &g)
{
  EXPECT_EQ(wait_exit(g, 30), 0);
  std::string log = game_log_text(g);
  EXPECT_NE(log.find("\nWindow closed\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  saving config and scores\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Showing credits"), std::string::npos) << log;
}

// No key follows the close in these tests: a wait that only a key ended kept the game open.
TEST_F(Desktop, TheCloseButtonLeavesWhileAKeyIsAskedFor)
{
  GameProcess g = prepare_game("close-keys");
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Controls", "menu controls item=*"));
  ASSERT_TRUE(choose_menu_item(g, "controls", "JUMP", "screen enter=keys item=JUMP"));
  press_close_button();
  ASSERT_TRUE(wait_for_state(g, "screen leave=keys"));
  expect_left_through_close(g);
  read_saved_config(g);
  EXPECT_EQ(player_controls.key_jump, KEY_SPACE) << "the close is no key to bind";
}

// A message box waits for its keys to be let go after the answer; the close ends that wait.
TEST_F(Desktop, TheCloseButtonLeavesWhileADialogWaitsForItsKeysToBeLetGo)
{
  GameProcess g = prepare_game("close-dialog");
  std::string replay = g.dir + "/replays/climb.kvl";
  write_file(replay, read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/climb_17.kvl"));
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(choose_menu_item(g, "main", "Load Replay", "browser folder=*"));
  for (int i = 0; i < 5 && last_state(g, "menu browser item=*") != "menu browser item=climb.kvl"; i++)
    ASSERT_TRUE(hold_key_until(g, "Down", "menu browser item=*"));
  ASSERT_EQ(last_state(g, "menu browser item=*"), "menu browser item=climb.kvl");
  ASSERT_TRUE(hold_key_until(g, "Delete", "dialog ask=yes*"));
  // Enter answers NO and stays down.
  send_key_action(g, "keydown", "Return");
  EXPECT_TRUE(wait_for_state(g, "answer choice=no"));
  press_close_button();
  bool left = wait_for_state(g, "window close") && wait_exit(g, 30) == 0;
  send_key_action(g, "keyup", "Return");
  EXPECT_TRUE(left) << game_log_text(g);
  expect_left_through_close(g);
  EXPECT_TRUE(file_exists(replay));
}

// The close pressed while the initials' panel slides in waits until the initials are in; the
// new row is saved. "QMX" at fun level 1 then shows the special screen, whose wait for a key
// the pending close ends at once.
TEST_F(Desktop, TheCloseButtonDuringTheInitialsKeepsTheHighscoreAndPassesTheSpecialScreen)
{
  GameProcess g = prepare_game("close-initials");
  {
    // Tables any game with a floor beats, and the fun level's marker.
    ScopedChdir in(g.dir);
    for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
      if (!*t)
        *t = create_hiscore_table();
      reset_hiscore_table(*t, "ZZZ", 0, 0);
    }
    reset_options(&game_options);
    init_controls(&player_controls);
    save_config();
    char marker[32];
    fun_marker_name(marker);
    write_file(marker, "");
  }
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(hold_key_until(g, "Return", "game started mode=live*"));
  // A game that ends on the ground floor earns nothing: "Play Again" then.
  bool earned = false;
  for (int n = 1; n <= 4 && !earned; n++) {
    int menus = count_states(g, "menu after-game item=*");
    ASSERT_TRUE(play_game_to_its_end(g, PLAY_WITH_KEYS));
    for (int i = 0; i < 400 && !earned; i++) {
      earned = count_states(g, "screen enter=initials") > 0;
      if (!earned && count_states(g, "menu after-game item=*") > menus)
        break;
      usleep(50000);
    }
    if (!earned) {
      ASSERT_TRUE(choose_menu_item(g, "after-game", "Play Again", "game started mode=live*"));
    }
  }
  ASSERT_TRUE(earned) << "no game earned a highscore";
  ASSERT_TRUE(wait_for_state(g, "screen enter=initials"));
  press_close_button();
  ASSERT_TRUE(wait_for_state(g, "window close"));
  ASSERT_TRUE(wait_for_state(g, "initials count=0*"));
  send_key_action(g, "type --delay 150", "qmx");
  ASSERT_TRUE(wait_for_state(g, "initials count=3 text=QMX"));
  ASSERT_TRUE(wait_for_state(g, "screen enter=special-initials"));
  ASSERT_TRUE(wait_for_state(g, "screen leave=special-initials"));
  expect_left_through_close(g);
  read_saved_config(g);
  bool row = false;
  for (HISCORE_TABLE *t : { score_table, floor_table, combo_table })
    for (const HISCORE_ENTRY &e : t->rows)
      row = row || strcmp(e.name, "QMX") == 0;
  EXPECT_TRUE(row) << "the highscore earned before the close was lost";
}
