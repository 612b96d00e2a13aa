// The option menus in the real program: a player walks every submenu with real keys,
// changes the volumes, the eye candy, ReJump, a key binding and the character, switches to
// full screen and back, and leaves. The next start keeps all of it, as the game's own
// reader of "vantrel.cfg" shows. What the game plays is recorded through ALSA's file
// plugin, so the test hears the menu music stop.
#include "base/base.h"
#include "content/content.h"
#include "game/game.h"
#include "scores/scores.h"
#include "support/game_process.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static long file_size(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// Lowest and highest 16-bit sample the game sent to the sound device after byte `from`;
// silence is 0x8000 in both.
static void sound_range(const std::string &path, long from, int *low, int *high)
{
  std::string bytes = read_file(path);
  *low = 65535;
  *high = 0;
  for (size_t i = (size_t)from & ~(size_t)1; i + 1 < bytes.size(); i += 2) {
    int v = (unsigned char)bytes[i] | (unsigned char)bytes[i + 1] << 8;
    *low = v < *low ? v : *low;
    *high = v > *high ? v : *high;
  }
}

// The screen's palette as F1 saved it with the title screen's screenshot.
static bool screenshot_palette(const GameProcess &g, int number, PALETTE pal)
{
  char name[32];
  snprintf(name, sizeof name, "/vantrel%03d.pcx", number);
  std::string path = g.dir + name;
  press_key(g, "F1", 120);
  for (int i = 0; i < 50 && !exists(path.c_str()); i++)
    usleep(100000);
  usleep(200000);
  BITMAP *b = load_bitmap(path.c_str(), pal);
  if (!b)
    return false;
  destroy_bitmap(b);
  return true;
}

static bool same_palette(const PALETTE a, const PALETTE b)
{
  for (int i = 0; i < PAL_SIZE; i++)
    if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
      return false;
  return true;
}

class MenusEndToEnd : public testing::Test {
protected:
  void SetUp() override
  {
    if (!display_available())
      GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    ASSERT_TRUE(start_private_display(x));
  }
  void TearDown() override
  {
    unsetenv("ALSA_CONFIG_PATH");
    stop_private_display(x);
  }
  PrivateDisplay x;
};

TEST_F(MenusEndToEnd, EveryOptionChangedIsAppliedAndKept)
{
  GameProcess g = prepare_game("menus");
  std::string sound_file = g.dir + "/sound.raw";
  write_file(g.dir + "/asound.conf", "pcm.!default { type file; slave.pcm \"null\"; file \"" +
                                         sound_file + "\"; format \"raw\" }\npcm.null { type null }\n");
  setenv("ALSA_CONFIG_PATH", (g.dir + "/asound.conf").c_str(), 1);
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));

  // Game options: the character item is first. The neighbouring character's colours
  // become the screen's.
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options item=Game Options"));
  ASSERT_TRUE(hold_key_until(g, "Return", "menu game-options item=Character"));
  std::string start_log = game_log_text(g);
  size_t chosen = start_log.find(" getting palette from <(");
  ASSERT_NE(chosen, std::string::npos);
  int first_index = atoi(start_log.c_str() + chosen + 24);
  PALETTE before, after;
  ASSERT_TRUE(screenshot_palette(g, 0, before));
  ASSERT_TRUE(hold_key_until(g, first_index > 0 ? "Left" : "Right", "option character=*"));
  ASSERT_TRUE(screenshot_palette(g, 1, after));
  EXPECT_FALSE(same_palette(before, after)) << "the chosen character's palette is not shown";
  ASSERT_TRUE(choose_menu_item(g, "game-options", "Back", "menu options item=*"));

  // Graphics: LEFT from "Lots" gives "Some"; Fullscreen toggled twice ends in a window.
  ASSERT_TRUE(choose_menu_item(g, "options", "GFX OPTIONS", "menu gfx item=Eye Candy"));
  ASSERT_TRUE(hold_key_until(g, "Left", "option eye-candy=Some"));
  ASSERT_TRUE(choose_menu_item(g, "gfx", "Fullscreen", "screen mode=*"));
  if (last_state(g, "screen mode=*") == "screen mode=fullscreen") {
    ASSERT_TRUE(hold_key_until(g, "Return", "screen mode=window"));
  }
  ASSERT_TRUE(choose_menu_item(g, "gfx", "Back", "menu options item=*"));

  // Sound: two steps down on "Sound", "Music" all the way to 0; the music stops.
  ASSERT_TRUE(choose_menu_item(g, "options", "Sound Options", "menu sound item=Sound"));
  ASSERT_TRUE(hold_key_until(g, "Left", "option sound=125"));
  ASSERT_TRUE(hold_key_until(g, "Left", "option sound=100"));
  ASSERT_TRUE(move_menu_cursor(g, "sound", "Music"));
  long before_silence = file_size(sound_file);
  ASSERT_GT(before_silence, 0) << "nothing reached the sound device";
  int low, high;
  usleep(500000);
  sound_range(sound_file, before_silence, &low, &high);
  EXPECT_GT(high - low, 200) << "the menu music was not playing";
  for (int volume = 125; volume >= 0; volume -= 25)
    ASSERT_TRUE(hold_key_until(g, "Left", "option music=" + std::to_string(volume)));
  usleep(1000000);  // the last menu sounds fade
  long silent_from = file_size(sound_file);
  usleep(1000000);
  sound_range(sound_file, silent_from, &low, &high);
  EXPECT_EQ(low, 0x8000) << "the menu music still plays at volume 0";
  EXPECT_EQ(high, 0x8000);
  ASSERT_TRUE(choose_menu_item(g, "sound", "Back", "menu options item=*"));

  // Controls: JUMP becomes Left Shift; LEFT is asked for and kept with Esc; ReJump off.
  ASSERT_TRUE(choose_menu_item(g, "options", "Controls", "menu controls item=LEFT"));
  ASSERT_TRUE(choose_menu_item(g, "controls", "JUMP", "screen enter=keys item=JUMP"));
  // A key being redefined is held until the question has seen it, and taken once it is
  // let go.
  ASSERT_TRUE(hold_key_until(g, "Shift_L", "keys pressed=L Shift"));
  ASSERT_TRUE(wait_for_state(g, "option jump=L Shift"));
  ASSERT_TRUE(choose_menu_item(g, "controls", "LEFT", "screen enter=keys item=LEFT"));
  ASSERT_TRUE(hold_key_until(g, "Escape", "keys pressed=ESC"));
  ASSERT_TRUE(wait_for_state(g, "option left=Left"));
  ASSERT_TRUE(choose_menu_item(g, "controls", "ReJump", "option rejump=no"));
  ASSERT_TRUE(choose_menu_item(g, "controls", "Back", "menu options item=*"));

  // Back out of everything and leave.
  ASSERT_TRUE(choose_menu_item(g, "options", "Back", "menu main item=*"));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
  unsetenv("ALSA_CONFIG_PATH");
  // Full screen was asked for; a refused switch went back to the window, a granted one
  // came back to it with the second toggle.
  std::string log = game_log_text(g);
  size_t asked = log.find("Switching to fullscreen (640x480)\n");
  ASSERT_NE(asked, std::string::npos);
  bool refused = log.compare(asked + 34, 12, " *** failed\n") == 0;
  if (!refused) {
    EXPECT_NE(log.find("Switching to window (640x480)\n", asked), std::string::npos) << log;
  }

  // A second start reads what the first wrote and writes it back unchanged.
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);

  ScopedChdir in(g.dir);
  for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
    if (!*t)
      *t = create_hiscore_table();
    reset_hiscore_table(*t, "QMX", 1000, 0);
  }
  HISCORE_TABLE *defaults = create_hiscore_table();
  reset_hiscore_table(defaults, "QMX", 1000, 0);
  init_controls(&player_controls);
  reset_options(&game_options);
  load_config();
  EXPECT_EQ(game_options.sound_volume, 100);
  EXPECT_EQ(game_options.music_volume, 0);
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_SOME);
  EXPECT_EQ(game_options.rejump, 0);
  EXPECT_EQ(game_options.fullscreen, 0);
  EXPECT_STRNE(game_options.character_name, "dorvik");
  EXPECT_EQ(player_controls.key_jump, KEY_LSHIFT);
  EXPECT_EQ(player_controls.key_left, KEY_LEFT);
  EXPECT_EQ(player_controls.key_right, KEY_RIGHT);
  for (HISCORE_TABLE *t : { score_table, floor_table, combo_table })
    EXPECT_EQ(memcmp(t, defaults, sizeof *defaults), 0);
  destroy_hiscore_table(defaults);
  char name[16];
  key_name(player_controls.key_jump, name);
  EXPECT_STREQ(name, "L Shift");
}

// The character and the start floor in the game options, walked to both ends with real
// keys: the arrows beside each go where its list goes on, and the start floor's padlock
// stands past the one floor a game has unlocked.
TEST_F(MenusEndToEnd, CharacterAndStartFloorShowWhereTheirListsGoOn)
{
  GameProcess g = prepare_game("menusigns");
  {
    ScopedChdir in(g.dir);
    for (HISCORE_TABLE **t : { &score_table, &floor_table, &combo_table }) {
      if (!*t)
        *t = create_hiscore_table();
      reset_hiscore_table(*t, "QMX", 1000, 0);
    }
    init_controls(&player_controls);
    reset_options(&game_options);
    game_options.start_floor_limit = 1;
    save_config();
  }
  ASSERT_TRUE(start_game(g, {}));
  ASSERT_TRUE(wait_for_state(g, "menu main item=Start Game", 60));
  ASSERT_TRUE(choose_menu_item(g, "main", "Options", "menu options item=Game Options"));
  ASSERT_TRUE(hold_key_until(g, "Return", "menu game-options item=Character"));
  ASSERT_TRUE(wait_for_state(g, "menu signs item=Character *"));
  // Two characters: at the first only the right arrow, at the last only the left one. A
  // press past an end changes nothing.
  ASSERT_TRUE(hold_key_until(g, "Left", "option character=*"));
  EXPECT_EQ(last_state(g, "menu signs item=Character *"), "menu signs item=Character left=none right=more");
  ASSERT_TRUE(hold_key_until(g, "Right", "menu signs item=Character *"));
  EXPECT_EQ(last_state(g, "menu signs item=Character *"), "menu signs item=Character left=more right=none");
  ASSERT_TRUE(hold_key_until(g, "Right", "option character=*"));
  EXPECT_EQ(last_state(g, "menu signs item=Character *"), "menu signs item=Character left=more right=none");

  // Start floor 0 of 1 unlocked: right only; at 1 the padlock, and no step further.
  ASSERT_TRUE(move_menu_cursor(g, "game-options", "Start floor"));
  ASSERT_TRUE(wait_for_state(g, "menu signs item=Start floor *"));
  EXPECT_EQ(last_state(g, "menu signs item=Start floor *"), "menu signs item=Start floor left=none right=more");
  ASSERT_TRUE(hold_key_until(g, "Right", "menu signs item=Start floor *"));
  EXPECT_EQ(last_state(g, "menu signs item=Start floor *"), "menu signs item=Start floor left=more right=locked");
  EXPECT_EQ(last_state(g, "option start-floor=*"), "option start-floor=1");
  ASSERT_TRUE(hold_key_until(g, "Right", "option start-floor=*"));
  EXPECT_EQ(last_state(g, "option start-floor=*"), "option start-floor=1");
  ASSERT_TRUE(hold_key_until(g, "Left", "menu signs item=Start floor *"));
  EXPECT_EQ(last_state(g, "menu signs item=Start floor *"), "menu signs item=Start floor left=none right=more");

  ASSERT_TRUE(choose_menu_item(g, "game-options", "Back", "menu options item=*"));
  ASSERT_TRUE(choose_menu_item(g, "options", "Back", "menu main item=*"));
  ASSERT_TRUE(leave_through_exit(g));
  EXPECT_EQ(wait_exit(g, 30), 0);
}
