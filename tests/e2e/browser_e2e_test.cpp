// The replay browser in the real program, driven with real keys under a private X server:
// "Load Replay" opens it, each sort key reorders the list (checked by watching the second
// replay of each order), a damaged replay is listed but refused, Del asks first and keeps
// the file on NO, a sub-folder opens and ".." comes back, and F1's file selector cancelled
// leaves the browser where it was, and the hidden edit of the name stored in a replay. A
// folder that cannot be listed still leads back up. At twice the size, the file selector's
// Cancel clicked with the mouse. A replay paused with Space shows its sign on the screen,
// not in a screenshot, until it goes on.
#include "support/game_process.h"
#include "replay/replay.h"
#include "support/test_support.h"

#include <allegro.h>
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

  // From the main menu: "Load Replay", until the browser has listed its folder.
  void open_browser(const std::string &listing)
  {
    ASSERT_TRUE(choose_menu_item(g, "main", "Load Replay", "screen enter=browser"));
    ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
    EXPECT_EQ(last_state(g, "browser folder=*"), listing);
  }

  // Moves the selection with `key` (Down or Up), one entry at a time, until it is on `name`.
  // A tap that a starved machine lets go of late reaches the game as a repeated key and can
  // step past the entry; at the end of the list a step then brings no line, and the walk
  // turns round.
  void select_entry(const std::string &name, const char *key = "Down")
  {
    std::string wanted = "menu browser item=" + name;
    std::string way = key;
    for (int i = 0; i < 24 && last_state(g, "menu browser item=*") != wanted; i++) {
      if (!tap_key_seen(g, way, "menu browser item=*", 5))
        way = way == "Down" ? "Up" : "Down";
    }
    ASSERT_EQ(last_state(g, "menu browser item=*"), wanted) << game_log_text(g);
  }

  // Esc out of the browser, then the main menu's Exit.
  void leave_browser_and_exit()
  {
    ASSERT_TRUE(tap_key_until(g, "Escape", "screen leave=browser"));
    ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
    ASSERT_TRUE(leave_through_exit(g));
    EXPECT_EQ(wait_exit(g, 30), 0);
  }

  GameProcess g;
  PrivateDisplay x;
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
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  // "..", "old", then the five replays; notes.txt is left out.
  open_browser("browser folder=replays sort=name entries=7");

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
    ASSERT_TRUE(tap_key_until(g, s.key, "browser folder=*"));
    EXPECT_EQ(last_state(g, "browser folder=*"), std::string("browser folder=replays sort=") + s.order + " entries=7");
    for (int i = 0; i < 3; i++)
      ASSERT_TRUE(tap_key_until(g, "Down", "menu browser item=*"));
    EXPECT_EQ(last_state(g, "menu browser item=*"), std::string("menu browser item=") + s.second);
    ASSERT_TRUE(tap_key_until(g, "Return", "replay watch*"));
    std::string log = game_log_text(g);
    size_t at = log.rfind("  chose ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.substr(at, log.find('\n', at) - at), std::string("  chose replays/") + s.second);
    ASSERT_TRUE(wait_for_state(g, "game started mode=replay*"));
    ASSERT_TRUE(hold_key_until(g, "Escape", "game ended quit=yes*"));
    ASSERT_TRUE(wait_for_state(g, "menu main item=Load Replay"));
    open_browser(std::string("browser folder=replays sort=") + s.order + " entries=7");
  }

  // The damaged replay, last by name, is refused.
  select_entry("e_damaged.kvl");
  size_t watched = state_lines(g).size();
  ASSERT_TRUE(tap_key_until(g, "Return", "browser folder=*"));
  EXPECT_TRUE(wait_for_log(g, "  replays/e_damaged.kvl: Not a valid Vantrel replay.", 5))
      << game_log_text(g);
  std::vector<std::string> lines = state_lines(g);
  for (size_t i = watched; i < lines.size(); i++)
    EXPECT_FALSE(state_matches(lines[i], "replay watch")) << "a damaged replay was played";

  // Del on b_idle.kvl: NO keeps it, YES deletes it.
  select_entry("b_idle.kvl", "Up");
  ASSERT_TRUE(tap_key_until(g, "Delete", "dialog ask=yes text=Do you really want to delete 'b_idle.kvl'?*"));
  ASSERT_TRUE(hold_key_until(g, "Return", "answer choice=no"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=replays sort=name entries=7"));
  EXPECT_TRUE(file_there(r + "b_idle.kvl"));
  ASSERT_TRUE(tap_key_until(g, "Delete", "dialog ask=yes*"));
  ASSERT_TRUE(hold_key_until(g, "Left", "dialog choice=yes"));
  ASSERT_TRUE(hold_key_until(g, "Return", "answer choice=yes"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=replays sort=name entries=6"));
  EXPECT_FALSE(file_there(r + "b_idle.kvl"));
  EXPECT_TRUE(file_there(r + "a_climb17.kvl"));
  EXPECT_NE(game_log_text(g).find("  deleted replays/b_idle.kvl"), std::string::npos);

  // Into "old" and back up through "..".
  select_entry("old", "Up");
  ASSERT_TRUE(tap_key_until(g, "Return", "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"), "browser folder=" + g.dir + "/replays/old sort=name entries=2");
  ASSERT_TRUE(wait_for_state(g, "menu browser item=.."));
  ASSERT_TRUE(tap_key_until(g, "Return", "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"), "browser folder=" + g.dir + "/replays sort=name entries=6");

  // F1's file selector, cancelled with Esc: the same folder again.
  ASSERT_TRUE(tap_key_until(g, "F1", "screen enter=selector"));
  ASSERT_TRUE(tap_key_until(g, "Escape", "screen leave=selector"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"), "browser folder=" + g.dir + "/replays sort=name entries=6");

  // The hidden name edit on a_climb17.kvl: Ctrl+E does nothing before U has unlocked it,
  // nor E without Ctrl after (the N after each shows the keys before it were read); then
  // Ctrl+E edits the name stored in the file, which keeps its date and still loads.
  std::string before = read_file(r + "a_climb17.kvl");
  select_entry("a_climb17.kvl");
  send_key(g, "ctrl+e");
  ASSERT_TRUE(tap_key_until(g, "n", "browser folder=*"));
  send_key(g, "u");
  send_key(g, "e");
  ASSERT_TRUE(tap_key_until(g, "n", "browser folder=*"));
  EXPECT_EQ(last_state(g, "field *"), "") << "a field opened without Ctrl+E after U";
  EXPECT_EQ(read_file(r + "a_climb17.kvl"), before);
  ASSERT_TRUE(wait_for_state(g, "menu browser item=*"));
  select_entry("a_climb17.kvl");
  ASSERT_TRUE(tap_key_until(g, "ctrl+e", "field state=open*"));
  ASSERT_TRUE(clear_field(g));
  // The field takes as many characters as the file keeps: 31 of these 32.
  std::string typed = "Zed Ray climbed all the way up12";
  ASSERT_EQ(typed.size(), 32u);
  ASSERT_TRUE(type_into_field(g, typed.substr(0, 31)));
  send_key(g, typed.substr(31));
  ASSERT_TRUE(tap_key_until(g, "Return", "field state=enter*"));
  EXPECT_EQ(last_state(g, "field *"), "field state=enter text=" + typed.substr(0, 31));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  EXPECT_TRUE(wait_for_log(g, "  stored name of " + r + "a_climb17.kvl changed", 5)) << game_log_text(g);
  REPLAY *old_one = nullptr, *edited = nullptr;
  write_file(g.dir + "/before.kvl", before);
  old_one = load_replay((g.dir + "/before.kvl").c_str());
  edited = load_replay((r + "a_climb17.kvl").c_str());
  ASSERT_TRUE(old_one && edited);
  EXPECT_EQ(std::string(edited->name), typed.substr(0, 31)) << "what the field took is what is stored";
  EXPECT_STREQ(edited->date, old_one->date);
  EXPECT_EQ(edited->score, old_one->score);
  destroy_replay(old_one);
  destroy_replay(edited);

  leave_browser_and_exit();
  EXPECT_TRUE(message_boxes(g).empty());
}

// A folder whose name is no UTF-8 text is entered by its real bytes; deleted while it is
// shown, it lists only "..", and so does the next "Load Replay", which opens it again; ".."
// leads back to the folder above.
TEST_F(BrowserEndToEnd, AFolderThatCannotBeListedStillOffersTheWayBack)
{
  g = prepare_game("browserback");
  const std::string odd = "caf\xe9 \xff";
  std::string r = g.dir + "/replays/";
  ASSERT_EQ(mkdir((r + odd).c_str(), 0755), 0);
  write_file(r + odd + "/in.kvl",
             read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/climb_17.kvl"));
  ASSERT_EQ(mkdir((r + "old").c_str(), 0755), 0);

  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  open_browser("browser folder=replays sort=name entries=3");
  select_entry(odd);
  ASSERT_TRUE(tap_key_until(g, "Return", "browser folder=*"));
  const std::string inside = "browser folder=" + g.dir + "/replays/" + odd + " sort=name";
  EXPECT_EQ(last_state(g, "browser folder=*"), inside + " entries=2");

  // Gone while shown: the next listing (N sorts by name again) has only "..".
  ASSERT_EQ(unlink((r + odd + "/in.kvl").c_str()), 0);
  ASSERT_EQ(rmdir((r + odd).c_str()), 0);
  ASSERT_TRUE(tap_key_until(g, "n", "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"), inside + " entries=1");
  EXPECT_TRUE(wait_for_log(g, "  *** cannot list " + g.dir + "/replays/" + odd +
                                  " (No such file or directory), only its parent is offered", 5))
      << game_log_text(g);
  ASSERT_TRUE(tap_key_until(g, "Escape", "screen leave=browser"));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Load Replay"));
  open_browser(inside + " entries=1");
  ASSERT_TRUE(wait_for_state(g, "menu browser item=.."));
  ASSERT_TRUE(tap_key_until(g, "Return", "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"),
            "browser folder=" + g.dir + "/replays sort=name entries=2");
  leave_browser_and_exit();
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
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  EXPECT_NE(game_log_text(g).find(" shown at 1280x960"), std::string::npos) << game_log_text(g);
  open_browser("browser folder=replays sort=name entries=3");
  std::string window = game_window();
  ASSERT_FALSE(window.empty());

  // The selector's 400x400 box is centred on the 640x480 picture: its list, white, covers
  // the game pixels (180..279, 260..319), dark blue in the browser.
  auto selector_shown = [&]() { return white_pixels(window, 360, 520, 200, 120) == 200 * 120; };
  ASSERT_FALSE(selector_shown());
  ASSERT_TRUE(tap_key_until(g, "F1", "screen enter=selector"));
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
  ASSERT_TRUE(wait_for_state(g, "screen leave=selector"));
  ASSERT_TRUE(wait_for_state(g, "browser folder=*"));
  EXPECT_EQ(last_state(g, "browser folder=*"), "browser folder=replays sort=name entries=3");
  // The listing comes before the frame that shows it.
  for (int i = 0; i < 100 && selector_shown(); i++)
    sleep_ms(50);
  EXPECT_FALSE(selector_shown()) << "the file selector is still open";
  leave_browser_and_exit();
}

TEST_F(BrowserEndToEnd, APausedReplayShowsItsSignOnTheScreenUntilItGoesOn)
{
  g = prepare_game("pausesign");
  // Window pixels are game pixels.
  write_file(g.dir + "/vantrel.ini", "[vantrel]\nscale = 1\n");
  write_file(g.dir + "/replays/long_climb.kvl",
             read_file(std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl"));
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  open_browser("browser folder=replays sort=name entries=2");
  select_entry("long_climb.kvl");
  ASSERT_TRUE(tap_key_until(g, "Return", "game started mode=replay*"));
  std::string window = game_window();
  ASSERT_FALSE(window.empty());
  // The sign's white frame: its top edge runs from (192, 172) to (447, 172). The climb
  // draws nothing pure white there.
  auto sign_shown = [&]() { return white_pixels(window, 192, 172, 256, 1) == 256; };
  auto wait_sign = [&](bool shown) {
    for (int i = 0; i < 100 && sign_shown() != shown; i++)
      sleep_ms(50);
    return sign_shown() == shown;
  };
  EXPECT_TRUE(wait_sign(false)) << "a sign stands over a replay that plays";
  ASSERT_TRUE(hold_key_until(g, "space", "replay sign=paused"));
  EXPECT_TRUE(wait_sign(true)) << "the paused replay shows no sign";

  // F1 while paused: the screenshot holds the game without the sign.
  std::string shot = g.dir + "/vantrel000.pcx";
  press_key(g, "F1", 120);
  for (int i = 0; i < 100 && !file_there(shot); i++)
    sleep_ms(50);
  sleep_ms(200);
  PALETTE pal;
  BITMAP *b = load_bitmap(shot.c_str(), pal);
  ASSERT_NE(b, nullptr) << "no screenshot while paused";
  int white_in_shot = 0;
  for (int xx = 192; xx < 448; xx++) {
    const RGB &c = pal[getpixel(b, xx, 172)];
    white_in_shot += c.r == 63 && c.g == 63 && c.b == 63;
  }
  destroy_bitmap(b);
  EXPECT_LT(white_in_shot, 256) << "the pause sign is in the screenshot";
  EXPECT_TRUE(sign_shown()) << "the sign went with the screenshot";

  // Space goes on: the sign goes at once, and the replay plays on to Esc.
  ASSERT_TRUE(hold_key_until(g, "space", "replay sign=none"));
  EXPECT_TRUE(wait_sign(false)) << "the sign stays after the replay went on";
  ASSERT_TRUE(wait_for_state(g, "game resumed"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "game ended quit=yes*"));
  ASSERT_TRUE(wait_for_state(g, "menu main item=*"));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
}
