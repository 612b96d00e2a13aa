// The replay browser in the real program, driven with real keys under a private X server:
// "Load Replay" opens it, each sort key reorders the list (checked by watching the second
// replay of each order), a damaged replay is listed but refused, Del asks first and keeps
// the file on NO, a sub-folder opens and ".." comes back, and F1's file selector cancelled
// leaves the browser where it was, and the hidden edit of the name stored in a replay. At
// twice the size, the file selector's Cancel clicked with the mouse.
#include "support/game_process.h"
#include "replay/replay.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static void sleep_ms(int ms)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The browser reads the keyboard buffer, one key per pass: taps with a pass between them.
static void tap(const GameProcess &g, const std::string &key, int times = 1)
{
  for (int i = 0; i < times; i++) {
    send_key(g, key);
    sleep_ms(60);
  }
}

// Dialogs read the key array once per pass: a key held for a moment.
static void hold(const GameProcess &g, const std::string &key)
{
  send_key_action(g, "keydown", key);
  sleep_ms(150);
  send_key_action(g, "keyup", key);
}

// How many pixels of a rectangle of a window (in window pixels) are white; -1 when the
// window cannot be read (window_pixels.cpp).
int white_pixels(const std::string &window, int x, int y, int w, int h);

static std::string game_window()
{
  std::string id;
  FILE *p = popen("xdotool search --onlyvisible --name '^Vantrel v' 2>/dev/null | head -n 1", "r");
  if (p) {
    char buf[64] = "";
    if (fgets(buf, sizeof buf, p))
      id = buf;
    pclose(p);
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
    id.pop_back();
  return id;
}

static bool file_there(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class BrowserEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    std::string run = VANTREL_RUN_DIR;
    if (!file_there(run + "/vantrel") || !file_there(run + "/data/data.dat"))
      GTEST_SKIP() << "the game or its data file is not built";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override
  {
    if (g.pid > 0 && g.exit_code == -1)
      wait_exit(g, 0.1);
    stop_private_display(x);
  }

  // From the main menu with "Load Replay" under the cursor: Enter until the browser opens.
  // The menu reads the key array once per pass, so its keys are held for a moment.
  void open_browser()
  {
    int opened = count_in_log(g, " replay browser opened");
    for (int i = 0; i < 10 && count_in_log(g, " replay browser opened") == opened; i++) {
      press_key(g, "Return");
      wait_for_log_count(g, " replay browser opened", opened + 1, 1.0);
    }
    ASSERT_EQ(count_in_log(g, " replay browser opened"), opened + 1) << game_log_text(g);
    // Its first listing.
    ASSERT_TRUE(wait_for_log_count(g, "  listing ", listings + 1, 5)) << game_log_text(g);
    listings++;
  }

  // Waits for the next rescan and returns its log line.
  std::string next_listing()
  {
    EXPECT_TRUE(wait_for_log_count(g, "  listing ", listings + 1, 5)) << game_log_text(g);
    listings = count_in_log(g, "  listing ");
    std::string log = game_log_text(g);
    size_t at = log.rfind("  listing ");
    return log.substr(at, log.find('\n', at) - at);
  }

  GameProcess g;
  PrivateDisplay x;
  int listings = 0;
};

TEST_F(BrowserEndToEnd, SortWatchRefuseDeleteWalkFoldersAndCancelTheSelector)
{
  g = prepare_game("browser");
  // Results: a_climb17 145/12/5, b_idle 56/4/4, c_held 186/17/4, d_climb123 222/15/6;
  // e_damaged has a_climb17's header with one byte of the name changed.
  std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";
  std::string r = g.dir + "/replays/";
  write_file(r + "a_climb17.kvl", read_file(data + "climb_17.kvl"));
  write_file(r + "b_idle.kvl", read_file(data + "idle_tail_42.kvl"));
  write_file(r + "c_held.kvl", read_file(data + "held_jump_42.kvl"));
  write_file(r + "d_climb123.kvl", read_file(data + "climb_123.kvl"));
  std::string damaged = read_file(data + "climb_17.kvl");
  damaged[20] = 'X';
  write_file(r + "e_damaged.kvl", damaged);
  write_file(r + "notes.txt", read_file(data + "climb_17.kvl"));
  mkdir((r + "old").c_str(), 0755);
  write_file(r + "old/kept.kvl", read_file(data + "climb_17.kvl"));

  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_log(g, "\nMAIN MENU LOOP", 60)) << game_log_text(g);
  sleep_ms(1500);  // the fade-in
  press_key(g, "Down");
  open_browser();
  // "..", "old", then the five replays; notes.txt is left out.
  EXPECT_NE(game_log_text(g).find("  listing replays by name, 7 entries"), std::string::npos)
      << game_log_text(g);

  // Each sort key: the list under it starts "..", "old", then the best two; the second
  // replay of each order is chosen and watched, and Esc leaves it for the main menu.
  struct {
    const char *key, *order, *second;
  } sorts[] = {
    { "s", "score", "c_held.kvl" },
    { "c", "combo", "a_climb17.kvl" },
    { "f", "floor", "d_climb123.kvl" },
    { "n", "name", "b_idle.kvl" },
  };
  for (const auto &s : sorts) {
    SCOPED_TRACE(s.order);
    tap(g, s.key);
    EXPECT_EQ(next_listing(), std::string("  listing replays by ") + s.order + ", 7 entries");
    tap(g, "Down", 3);
    int chosen = count_in_log(g, "  chose ");
    tap(g, "Return");
    ASSERT_TRUE(wait_for_log_count(g, "  chose ", chosen + 1, 5)) << game_log_text(g);
    std::string log = game_log_text(g);
    size_t at = log.rfind("  chose ");
    EXPECT_EQ(log.substr(at, log.find('\n', at) - at), std::string("  chose replays/") + s.second);
    int quits = count_in_log(g, "  quit from replay");
    for (int i = 0; i < 20 && count_in_log(g, "  quit from replay") == quits; i++) {
      hold(g, "Escape");
      wait_for_log_count(g, "  quit from replay", quits + 1, 0.5);
    }
    ASSERT_EQ(count_in_log(g, "  quit from replay"), quits + 1) << game_log_text(g);
    sleep_ms(2500);  // the fades back into the menu
    open_browser();
  }

  // The damaged replay, last by name, is refused.
  tap(g, "Down", 6);
  tap(g, "Return");
  EXPECT_TRUE(wait_for_log(g, "  replays/e_damaged.kvl: Not a valid Vantrel replay.", 5))
      << game_log_text(g);
  next_listing();

  // Del on b_idle.kvl: NO keeps it, YES deletes it.
  tap(g, "Up", 3);
  tap(g, "Delete");
  sleep_ms(500);
  hold(g, "Return");
  next_listing();
  EXPECT_TRUE(file_there(r + "b_idle.kvl"));
  tap(g, "Delete");
  sleep_ms(500);
  hold(g, "Left");
  hold(g, "Return");
  EXPECT_EQ(next_listing(), "  listing replays by name, 6 entries");
  EXPECT_FALSE(file_there(r + "b_idle.kvl"));
  EXPECT_TRUE(file_there(r + "a_climb17.kvl"));
  EXPECT_NE(game_log_text(g).find("  deleted replays/b_idle.kvl"), std::string::npos);

  // Into "old" and back up through "..".
  tap(g, "Up", 6);
  tap(g, "Down");
  tap(g, "Return");
  EXPECT_EQ(next_listing(), "  listing " + g.dir + "/replays/old by name, 2 entries");
  tap(g, "Return");
  EXPECT_EQ(next_listing(), "  listing " + g.dir + "/replays by name, 6 entries");

  // F1's file selector, cancelled with Esc: the same folder again.
  tap(g, "F1");
  sleep_ms(1000);
  tap(g, "Escape");
  EXPECT_EQ(next_listing(), "  listing " + g.dir + "/replays by name, 6 entries");

  // The hidden name edit on a_climb17.kvl, the third row: Ctrl+E does nothing before U has
  // unlocked it, nor E without Ctrl after; then Ctrl+E edits the name stored in the file,
  // which keeps its date and still loads.
  std::string before = read_file(r + "a_climb17.kvl");
  tap(g, "Down", 2);
  tap(g, "ctrl+e");
  tap(g, "n");
  next_listing();
  tap(g, "u");
  tap(g, "e");
  tap(g, "n");
  next_listing();
  EXPECT_EQ(read_file(r + "a_climb17.kvl"), before);
  tap(g, "ctrl+e");
  sleep_ms(500);
  tap(g, "BackSpace", 40);
  send_key_action(g, "type", "'Zed Ray'");
  sleep_ms(300);
  hold(g, "Return");
  EXPECT_TRUE(wait_for_log(g, "  stored name of " + r + "a_climb17.kvl changed", 5)) << game_log_text(g);
  next_listing();
  REPLAY *old_one = nullptr, *edited = nullptr;
  write_file(g.dir + "/before.kvl", before);
  old_one = load_replay((g.dir + "/before.kvl").c_str());
  edited = load_replay((r + "a_climb17.kvl").c_str());
  ASSERT_TRUE(old_one && edited);
  EXPECT_STREQ(edited->name, "Zed Ray");
  EXPECT_STREQ(edited->date, old_one->date);
  EXPECT_EQ(edited->score, old_one->score);
  destroy_replay(old_one);
  destroy_replay(edited);

  // Esc leaves the browser; then the menu's Exit.
  tap(g, "Escape");
  sleep_ms(500);
  for (int i = 0; i < 20 && game_log_text(g).find("\nShowing credits") == std::string::npos; i++) {
    hold(g, "Escape");
    wait_for_log(g, "\nShowing credits", 0.5);
  }
  EXPECT_EQ(wait_exit(g, 30), 0);
  EXPECT_TRUE(message_boxes(g).empty());
}

// At twice the size, with the mouse: F1 opens Allegro's file selector, the path is edited
// to a sub-folder (so that OK would change the folder), and the mouse moves onto Cancel and
// clicks it. The selector closes and the browser lists the same folder again. With the
// pointer off from the mouse, the click misses: the selector stays open.
TEST_F(BrowserEndToEnd, FileSelectorCancelClickedWithTheMouseAtTwiceTheSize)
{
  stop_private_display(x);
  ASSERT_TRUE(start_private_display(x, "1920x1080x24"));
  g = prepare_game("selector2x");
  write_file(g.dir + "/vantrel.ini", "[vantrel]\nscale = 2\n");
  std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";
  write_file(g.dir + "/replays/a_climb17.kvl", read_file(data + "climb_17.kvl"));
  mkdir((g.dir + "/replays/old").c_str(), 0755);

  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_log(g, "\nMAIN MENU LOOP", 60)) << game_log_text(g);
  EXPECT_NE(game_log_text(g).find(" shown at 1280x960"), std::string::npos) << game_log_text(g);
  sleep_ms(1500);  // the fade-in
  press_key(g, "Down");
  open_browser();
  std::string window = game_window();
  ASSERT_FALSE(window.empty());

  // The selector's 400x400 box is centred on the 640x480 picture: its list, white, covers
  // the game pixels (180..279, 260..319), dark blue in the browser.
  auto selector_shown = [&]() { return white_pixels(window, 360, 520, 200, 120) == 200 * 120; };
  ASSERT_FALSE(selector_shown());
  tap(g, "F1");
  for (int i = 0; i < 100 && !selector_shown(); i++)
    sleep_ms(50);
  ASSERT_TRUE(selector_shown()) << "the file selector did not open";
  send_key_action(g, "type", "old/");

  // Cancel's middle is at game pixel (370, 401): window pixel (740, 802). The mouse comes
  // from elsewhere in the window, and the button is held for a moment (the selector polls).
  system(("xdotool mousemove --window " + window + " 300 300 >/dev/null 2>&1").c_str());
  sleep_ms(200);
  system(("xdotool mousemove --window " + window + " 740 802 >/dev/null 2>&1").c_str());
  sleep_ms(300);
  system("xdotool mousedown 1 >/dev/null 2>&1");
  sleep_ms(250);
  system("xdotool mouseup 1 >/dev/null 2>&1");
  EXPECT_EQ(next_listing(), "  listing replays by name, 3 entries");
  EXPECT_FALSE(selector_shown()) << "the file selector is still open";

  tap(g, "Escape");
  sleep_ms(500);
  for (int i = 0; i < 20 && game_log_text(g).find("\nShowing credits") == std::string::npos; i++) {
    hold(g, "Escape");
    wait_for_log(g, "\nShowing credits", 0.5);
  }
  EXPECT_EQ(wait_exit(g, 30), 0);
}
