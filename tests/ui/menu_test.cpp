// The menu system without a display: item texts, value edits at their ends, the cursor
// moves of one frame, the repeat control, and whole handle_menu runs driven by a script of
// key presses that the background callback plays into the key array.
#include "base/base.h"
#include "content/content.h"
#include "shell/shell.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <string>
#include <vector>

static void clear_keys(void)
{
  for (int i = 0; i < KEY_MAX; i++)
    key[i] = 0;
}

static std::string item_text(const MENU_ITEM &item)
{
  char out[MENU_TEXT_SIZE];
  memset(out, 'x', sizeof out);
  format_menu_item(&item, out);
  EXPECT_LT(strnlen(out, sizeof out), sizeof out) << "unterminated text";
  return out;
}

TEST(MenuText, EveryKindOfItem)
{
  MENU_SLIDER slider = { 200, 0, 250, 25 };
  MENU_SLIDER empty = { 0, 0, 250, 25 };
  MENU_SLIDER beyond = { 100000, 0, 250, 25 };   // from a damaged file
  MENU_SLIDER below = { -7, 0, 250, 25 };
  MENU_SLIDER no_step = { 50, 0, 250, 0 };
  MENU_CHOICE choice = { 1, 3, { "Lots", "Some", "None" } };
  MENU_CHOICE bad_choice = { 7, 3, { "Lots", "Some", "None" } };
  MENU_RANGE range = { 2, 5 };
  int yes = -1, no = 0, one = 1, shift = KEY_LSHIFT, esc = KEY_ESC, wild = 99999;
  const struct {
    MENU_ITEM item;
    const char *text;
  } cases[] = {
    { { "Sound", 0, 110, 109, MI_SLIDER, &slider }, "Sound:}}}}}}}}{{" },
    { { "Sound", 0, 110, 109, MI_SLIDER, &empty }, "Sound:{{{{{{{{{{" },
    { { "Music", 0, 110, 109, MI_SLIDER, &beyond }, "Music:}}}}}}}}}}" },
    { { "Music", 0, 110, 109, MI_SLIDER, &below }, "Music:{{{{{{{{{{" },
    { { "Music", 0, 110, 109, MI_SLIDER, &no_step }, "Music:" },
    { { "Eye Candy", 0, 112, 111, MI_CHOICE, &choice }, "Eye Candy: Some" },
    { { "Eye Candy", 0, 112, 111, MI_CHOICE, &bad_choice }, "Eye Candy: " },
    { { "Fullscreen", 113, 0, 0, MI_TOGGLE, &yes }, "Fullscreen: YES" },
    { { "ReJump", 113, 0, 0, MI_TOGGLE, &one }, "ReJump: YES" },
    { { "ReJump", 113, 0, 0, MI_TOGGLE, &no }, "ReJump: NO" },
    { { "JUMP", 114, 0, 0, MI_KEY, &shift }, "JUMP: (L Shift)" },
    { { "LEFT", 114, 0, 0, MI_KEY, &esc }, "LEFT: (ESC)" },
    { { "LEFT", 114, 0, 0, MI_KEY, &wild }, "LEFT: (undefined)" },
    { { "Start floor", 0, 118, 119, MI_PICTURES, &range }, "Start floor:" },
    { { "Character", 0, 120, 121, MI_CHARACTER, &character_choice }, "Character:" },
    { { "Back", 108, 0, 0, MI_LAST | MI_SELECTED, nullptr }, "Back" },
    // The first matching flag decides.
    { { "Both", 0, 0, 0, MI_SLIDER | MI_TOGGLE, &empty }, "Both:{{{{{{{{{{" },
  };
  for (const auto &c : cases)
    EXPECT_EQ(item_text(c.item), c.text) << c.item.label;

  // A slider with millions of cells and the longest label stays inside the buffer.
  MENU_SLIDER huge = { INT_MAX, 0, INT_MAX, 1 };
  MENU_ITEM item = { "", 0, 0, 0, MI_SLIDER, &huge };
  memset(item.label, 'L', sizeof item.label - 1);
  item.label[sizeof item.label - 1] = 0;
  std::string text = item_text(item);
  EXPECT_EQ(text.size(), (size_t)MENU_TEXT_SIZE - 1);
  EXPECT_EQ(text.substr(0, 128), std::string(127, 'L') + ":");
}

TEST(MenuValues, EditsStopAtTheirEnds)
{
  MENU_SLIDER s = { 0, 0, 250, 25 };
  EXPECT_TRUE(apply_menu_value(MC_SLIDER_DOWN, &s));
  EXPECT_EQ(s.value, 0);
  EXPECT_TRUE(apply_menu_value(MC_SLIDER_UP, &s));
  EXPECT_EQ(s.value, 25);
  s.value = 240;
  apply_menu_value(MC_SLIDER_UP, &s);
  EXPECT_EQ(s.value, 250);
  apply_menu_value(MC_SLIDER_UP, &s);
  EXPECT_EQ(s.value, 250);
  s.value = 10;
  apply_menu_value(MC_SLIDER_DOWN, &s);
  EXPECT_EQ(s.value, 0);

  // Eye candy through the graphics menu's own codes: RIGHT towards "Lots", LEFT to "None".
  MENU_CHOICE c = { 0, 3, { "Lots", "Some", "None" } };
  const MENU_ITEM &eye = gfx_menu[0];
  apply_menu_value(eye.right_code, &c);
  EXPECT_EQ(c.index, 0);
  apply_menu_value(eye.left_code, &c);
  EXPECT_EQ(c.index, 1);
  apply_menu_value(eye.left_code, &c);
  apply_menu_value(eye.left_code, &c);
  EXPECT_EQ(c.index, 2);

  MENU_RANGE r = { 0, 2 };
  apply_menu_value(MC_FLOOR_DOWN, &r);
  EXPECT_EQ(r.value, 0);
  for (int i = 0; i < 5; i++)
    apply_menu_value(MC_FLOOR_UP, &r);
  EXPECT_EQ(r.value, 2);

  MENU_CHARACTER ch = {};
  ch.index = 0;
  ch.max = 1;
  apply_menu_value(MC_CHARACTER_DOWN, &ch);
  EXPECT_EQ(ch.index, 0);
  apply_menu_value(MC_CHARACTER_UP, &ch);
  apply_menu_value(MC_CHARACTER_UP, &ch);
  EXPECT_EQ(ch.index, 1);

  for (int before : { 0, 1, -1, 5 }) {
    int v = before;
    apply_menu_value(MC_TOGGLE, &v);
    EXPECT_EQ(v, before == 0 ? -1 : 0) << before;
  }
  int untouched = 3;
  EXPECT_FALSE(apply_menu_value(MC_REDEFINE_KEY, &untouched));
  EXPECT_FALSE(apply_menu_value(105, &untouched));
  EXPECT_EQ(untouched, 3);
}

TEST(MenuTables, WayOutIsLastAndSubmenusPointAtTables)
{
  struct {
    MENU_ITEM *items;
    int count;
    int last_code;
  } tables[] = { { main_menu, 5, MC_EXIT },        { options_menu, 5, MC_BACK },
                 { game_options_menu, 4, MC_BACK }, { gfx_menu, 3, MC_BACK },
                 { sound_menu, 3, MC_BACK },        { controls_menu, 6, MC_BACK },
                 { after_game_menu, 4, MC_BACK } };
  for (const auto &t : tables) {
    for (int k = 0; k < t.count - 1; k++)
      EXPECT_FALSE(t.items[k].flags & MI_LAST) << t.items[k].label;
    EXPECT_TRUE(t.items[t.count - 1].flags & MI_LAST);
    EXPECT_EQ(t.items[t.count - 1].choose_code, t.last_code);
  }
  EXPECT_EQ(main_menu[3].value, options_menu);
  EXPECT_EQ(options_menu[0].value, game_options_menu);
  EXPECT_EQ(options_menu[1].value, gfx_menu);
  EXPECT_EQ(options_menu[2].value, sound_menu);
  EXPECT_EQ(options_menu[3].value, controls_menu);
  EXPECT_EQ(controls_menu[2].value, &player_controls.key_jump);
  EXPECT_EQ(gfx_menu[1].value, &game_options.fullscreen);
  EXPECT_EQ(controls_menu[4].value, &game_options.rejump);
}

// A menu of four plain items and a way out, drawn into a memory bitmap with the built-in font.
class MenuFrameTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    clear_keys();
    bmp = create_bitmap(640, 480);
    cursor = create_bitmap(16, 16);
    clear_bitmap(cursor);
    memset(&menu, 0, sizeof menu);
    menu.font = font;
    menu.cursor = cursor;
    init_controls(&menu.menu_controls);
    init_controls(&player);
    reset_menu(items, &menu, 0);
  }
  void TearDown() override
  {
    clear_keys();
    destroy_bitmap(bmp);
    destroy_bitmap(cursor);
  }
  // One frame with the given actions held on the menu's fixed keys.
  int frame(int menu_state, int player_state = 0, bool input = true)
  {
    menu.menu_controls.state = (unsigned char)menu_state;
    player.state = (unsigned char)player_state;
    return menu_frame(bmp, items, &menu, input ? &player : nullptr, 40, 270, &value);
  }
  int selected()
  {
    int found = -1;
    for (int k = 0; k < 5; k++)
      if (items[k].flags & MI_SELECTED) {
        EXPECT_EQ(found, -1) << "two items selected";
        found = k;
      }
    return found;
  }
  int a = 1, b = 2;
  MENU_ITEM items[5] = {
    { "First", 101, 201, 301, 0, &a },
    { "Second", 102, 202, 302, 0, &b },
    { "Third", 0, 0, 0, 0, nullptr },
    { "Fourth", 104, 0, 0, 0, nullptr },
    { "Back", 108, 0, 0, MI_LAST, nullptr },
  };
  BITMAP *bmp = nullptr;
  BITMAP *cursor = nullptr;
  MENU menu;
  CONTROLS player;
  void *value = nullptr;
};

TEST_F(MenuFrameTest, CursorMovesAndWraps)
{
  EXPECT_EQ(menu.line_height, text_height(font));
  EXPECT_EQ(frame(CTRL_UP), 0);
  EXPECT_EQ(selected(), 4) << "UP on the first item wraps to the last";
  EXPECT_EQ(menu.cursor_index, 4);
  EXPECT_EQ(frame(CTRL_DOWN), 0);
  EXPECT_EQ(selected(), 0) << "DOWN on the last wraps to the first";
  EXPECT_EQ(frame(CTRL_UP | CTRL_DOWN), 0);
  EXPECT_EQ(selected(), 0) << "UP and DOWN together cancel";
  frame(0, CTRL_DOWN);
  EXPECT_EQ(selected(), 1) << "the player's record moves the cursor too";
  EXPECT_EQ(value, &b);
  EXPECT_EQ(frame(CTRL_DOWN, 0, false), 0);
  EXPECT_EQ(selected(), 1) << "no input when controls are null";
  EXPECT_EQ(value, &b);
}

TEST_F(MenuFrameTest, ChooseLeftRightAndTheirOrder)
{
  const struct {
    int menu_state, player_state, code;
  } cases[] = {
    { CTRL_SELECT, 0, 101 },
    { CTRL_JUMP, 0, 101 },
    { 0, CTRL_JUMP, 101 },
    { 0, CTRL_SELECT, 0 },  // the player's SELECT is not a menu action
    { CTRL_LEFT, 0, 201 },
    { CTRL_RIGHT, 0, 301 },
    { CTRL_LEFT | CTRL_SELECT, 0, 201 },
    { CTRL_RIGHT | CTRL_LEFT | CTRL_JUMP, 0, 301 },
    { CTRL_DOWN | CTRL_SELECT, 0, 102 },  // the choice is made on the item moved to
  };
  for (const auto &c : cases) {
    reset_menu(items, &menu, 0);
    EXPECT_EQ(frame(c.menu_state, c.player_state), c.code) << c.menu_state << " " << c.player_state;
  }
  // LEFT on an item without a left code gives 0 even while choosing.
  reset_menu(items, &menu, 3);
  EXPECT_EQ(frame(CTRL_LEFT | CTRL_SELECT), 0);
}

TEST_F(MenuFrameTest, EscGoesToTheWayOutThenTakesIt)
{
  reset_menu(items, &menu, 1);
  key[KEY_ESC] = 1;
  EXPECT_EQ(frame(0), 0);
  EXPECT_EQ(selected(), 4);
  EXPECT_EQ(frame(0), 108);
  EXPECT_EQ(selected(), 4);
  // Already on the way out: one Esc takes it.
  reset_menu(items, &menu, 4);
  EXPECT_EQ(frame(0), 108);
}

TEST_F(MenuFrameTest, ResetMenuKeepsOneSelection)
{
  items[2].flags |= MI_SELECTED;
  reset_menu(items, &menu, 3);
  EXPECT_EQ(selected(), 3);
  reset_menu(items, &menu, 17);  // a cursor left over from a longer table
  EXPECT_EQ(selected(), 0);
}

TEST(MenuRepeat, HeldInputActsOnceThenEveryFortyFrames)
{
  int counter = 0;
  EXPECT_TRUE(menu_input_enabled(&counter, 0));
  std::vector<int> acting;
  // Input acts in frame f when the call of frame f - 1 enabled it; frame 0 acts on a press.
  int enabled = -1;
  for (int f = 0; f < 130; f++) {
    if (enabled)
      acting.push_back(f);
    enabled = menu_input_enabled(&counter, 1);
  }
  EXPECT_EQ(acting, (std::vector<int>{ 0, 40, 80, 120 }));
  EXPECT_EQ(counter, 30);
  EXPECT_TRUE(menu_input_enabled(&counter, 0)) << "letting go enables at once";
  EXPECT_EQ(counter, 0);
}

// ---- Whole menus: a script of key changes played by the background callback ----
struct KEY_EVENT {
  int frame;
  int scancode;
  int down;
};

static const KEY_EVENT *script = nullptr;
static int script_frame = 0;
static std::vector<int> script_cursor;  // cursor_index as each frame is drawn

static void script_background(void)
{
  script_cursor.push_back(main_menu_state.cursor_index);
  for (const KEY_EVENT *e = script; e->frame >= 0; e++)
    if (e->frame == script_frame)
      key[e->scancode] = (char)e->down;
  clear_bitmap(back_buffer);
  script_frame++;
  // A menu that never ends would hang the test run: give up on it.
  if (script_frame > 2000) {
    ADD_FAILURE() << "the menu did not end within 2000 frames";
    exit(1);
  }
}

class HandleMenuTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    clear_keys();
    key[KEY_TAB] = 1;  // flat out: no waiting for a tick that never comes
    old_back = back_buffer;
    back_buffer = create_bitmap(640, 480);
    cursor = create_bitmap(16, 16);
    memset(&main_menu_state, 0, sizeof main_menu_state);
    main_menu_state.font = font;
    main_menu_state.cursor = cursor;
    init_controls(&main_menu_state.menu_controls);
    init_controls(&player);
    script_frame = 0;
    script_cursor.clear();
  }
  void TearDown() override
  {
    clear_keys();
    destroy_bitmap(back_buffer);
    destroy_bitmap(cursor);
    back_buffer = old_back;
  }
  int run(MENU_ITEM *items, const KEY_EVENT *events, int start = 0)
  {
    script = events;
    main_menu_state.cursor_index = start;
    return handle_menu(items, &main_menu_state, &player, back_buffer, script_background, 40, 270);
  }
  BITMAP *old_back = nullptr;
  BITMAP *cursor = nullptr;
  CONTROLS player;
};

TEST_F(HandleMenuTest, PressThatOpenedTheMenuDoesNotActAgain)
{
  // Enter is already down when the menu opens and stays down for 10 frames: nothing is
  // chosen. The next press chooses "Start Game".
  key[KEY_ENTER] = 1;
  main_menu_state.menu_controls.state = CTRL_SELECT;
  const KEY_EVENT events[] = { { 10, KEY_ENTER, 0 }, { 12, KEY_ENTER, 1 }, { -1, 0, 0 } };
  EXPECT_EQ(run(main_menu, events), MC_START);
  // The press comes while frame 12 is drawn; frame 13 takes it before it draws anything.
  EXPECT_EQ(script_frame, 13) << "chosen at the first poll that saw the press";
}

// Short presses, one every four frames from frame `first`: down for one frame, so each
// is seen as a fresh press.
static std::vector<KEY_EVENT> presses(int first, std::initializer_list<int> keys)
{
  std::vector<KEY_EVENT> events;
  int f = first;
  for (int k : keys) {
    events.push_back({ f, k, 1 });
    events.push_back({ f + 1, k, 0 });
    f += 4;
  }
  events.push_back({ -1, 0, 0 });
  return events;
}

TEST_F(HandleMenuTest, EscTwiceLeavesAndHeldDownRepeats)
{
  // Down held from frame 1 to 90 moves the cursor at frames 2, 42 and 82; then Esc, Esc.
  // Every key goes down while a frame is drawn and acts at the next frame's poll, which
  // comes before that frame is drawn: the frame that takes a key shows its answer.
  const KEY_EVENT events[] = { { 1, KEY_DOWN, 1 },  { 90, KEY_DOWN, 0 }, { 95, KEY_ESC, 1 },
                               { 96, KEY_ESC, 0 },  { 99, KEY_ESC, 1 },  { 100, KEY_ESC, 0 },
                               { -1, 0, 0 } };
  EXPECT_EQ(run(main_menu, events), MC_EXIT);
  ASSERT_GT(script_cursor.size(), 96u);
  EXPECT_EQ(script_cursor[1], 0);
  EXPECT_EQ(script_cursor[2], 1);
  EXPECT_EQ(script_cursor[41], 1);
  EXPECT_EQ(script_cursor[42], 2);
  EXPECT_EQ(script_cursor[81], 2);
  EXPECT_EQ(script_cursor[82], 3);
  EXPECT_EQ(script_cursor[95], 3);
  EXPECT_EQ(script_cursor[96], 4) << "the first Esc only moves to Exit";
  EXPECT_EQ(script_frame, 100);
}

TEST_F(HandleMenuTest, SubmenuEditsValuesAndReturnsToItsParent)
{
  // Down twice and Enter open "Sound Options"; there RIGHT, LEFT, LEFT on "Sound", Esc
  // twice back to the options menu (cursor still on "Sound Options"), Down twice, Enter on
  // "Back".
  MENU_SLIDER saved = sound_slider;
  sound_slider.value = 150;
  std::vector<KEY_EVENT> events =
      presses(1, { KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_RIGHT, KEY_LEFT, KEY_LEFT, KEY_ESC,
                   KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_ENTER });
  EXPECT_EQ(run(options_menu, events.data()), MC_BACK);
  EXPECT_EQ(sound_slider.value, 125);
  EXPECT_TRUE(options_menu[4].flags & MI_SELECTED);
  EXPECT_TRUE(sound_menu[2].flags & MI_SELECTED);
  EXPECT_LT(script_frame, 60) << "left through Back, not the runaway guard";
  sound_slider = saved;
}

TEST_F(HandleMenuTest, PlayersOwnKeysDoNotMoveTheMenu)
{
  // The player has bound A and Z to up and down: in menus only the fixed keys count.
  player.key_up = KEY_A;
  player.key_down = KEY_Z;
  player.key_jump = KEY_J;
  std::vector<KEY_EVENT> events = presses(1, { KEY_Z, KEY_J, KEY_Z, KEY_DOWN, KEY_SPACE });
  EXPECT_EQ(run(main_menu, events.data()), MC_LOAD_REPLAY);
}

// ---- The option menus and the options record ----
TEST(OptionsMenus, LoadedAtStartAndAppliedAfterEveryFrame)
{
  GAME_OPTIONS saved_options = game_options;
  CHARACTER_ENTRY *saved_list = character_list;
  int saved_count = character_count, saved_selected = selected_character;
  MENU_CHARACTER saved_choice = character_choice;

  reset_options(&game_options);
  game_options.sound_volume = 50;
  game_options.music_volume = 0;
  game_options.eye_candy = EYE_CANDY_NONE;
  game_options.start_floor_limit = 3;
  game_options.start_floor = 2;
  options_to_menu();
  EXPECT_EQ(slider_value(&sound_slider), 50);
  EXPECT_EQ(slider_value(&music_slider), 0);
  EXPECT_EQ(choice_index(&eye_candy_choice), EYE_CANDY_NONE);
  EXPECT_EQ(start_floor_range.value, 2);
  EXPECT_EQ(start_floor_range.max, 3);

  // Two characters; the menu moves to the second.
  CHARACTER_ENTRY list[2];
  memset(list, 0, sizeof list);
  list[0].preview = create_bitmap(8, 8);
  list[1].preview = create_bitmap(8, 8);
  strcpy(list[0].name, "dorvik");
  strcpy(list[1].name, "selka");
  list[1].palette[7].g = 42;
  character_list = list;
  character_count = 2;
  character_choice.index = 1;

  sound_slider.value = 200;
  start_floor_range.value = 3;
  eye_candy_choice.index = EYE_CANDY_SOME;
  game_options.start_floor_limit = 5;  // a game unlocked more
  game_options.fullscreen = -1;        // no screen here: nothing to switch
  menu_to_options();
  EXPECT_EQ(game_options.sound_volume, 200);
  EXPECT_EQ(game_options.music_volume, 0);
  EXPECT_EQ(game_options.eye_candy, EYE_CANDY_SOME);
  EXPECT_EQ(game_options.start_floor, 3);
  EXPECT_EQ(start_floor_range.max, 5) << "the range follows an unlock at once";
  EXPECT_EQ(main_menu_state.picture_index, ITEM_FLOOR_TILES + 9);
  EXPECT_STREQ(game_options.character_name, "selka");
  EXPECT_EQ(selected_character, 1);
  EXPECT_EQ(character_choice.picture, list[1].preview);
  EXPECT_EQ(character_choice.palette[7].g, 42);
  EXPECT_EQ(game_options.fullscreen, -1);

  // A character index that names no character changes nothing.
  character_choice.index = 9;
  menu_to_options();
  EXPECT_STREQ(game_options.character_name, "selka");
  EXPECT_EQ(selected_character, 1);

  destroy_bitmap(list[0].preview);
  destroy_bitmap(list[1].preview);
  character_list = saved_list;
  character_count = saved_count;
  selected_character = saved_selected;
  character_choice = saved_choice;
  game_options = saved_options;
  options_to_menu();
}

// ---- The pictures of the game options: whose character, which start floor ----
// The game options menu drawn with the real data file over a black screen. The letters of
// the outlined texts are colour 15 (their outline colour 1), the padlock's body gold.
class OptionPictures : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    packfile_password(VANTREL_TEST_DATA_PASSWORD);
    data = load_datafile((std::string(VANTREL_RUN_DIR) + "/data/data.dat").c_str());
    packfile_password(nullptr);
  }
  static void TearDownTestSuite()
  {
    if (data)
      unload_datafile(data);
    data = nullptr;
  }
  void SetUp() override
  {
    ASSERT_NE(data, nullptr) << "no data file in " << VANTREL_RUN_DIR;
    saved_list = character_list;
    saved_count = character_count;
    saved_choice = character_choice;
    saved_range = start_floor_range;
    memset(list, 0, sizeof list);
    // The last ends in the first byte of a UTF-8 sequence, as a folder's name may.
    static const char *names[4] = { "dorvik", "selka", "abigfellowwithaverylongname", "ska\xf0" };
    for (int i = 0; i < 4; i++) {
      // A 20x40 picture with four clear rows over the head, in a colour no text uses.
      list[i].preview = create_bitmap_ex(8, 20, 40);
      clear_to_color(list[i].preview, bitmap_mask_color(list[i].preview));
      rectfill(list[i].preview, 2, 4, 17, 39, 200);
      strcpy(list[i].name, names[i]);
    }
    character_list = list;
    character_count = 4;
    memset(&menu, 0, sizeof menu);
    menu.font = (FONT *)data[ITEM_FONT_LARGE].dat;
    menu.cursor = (BITMAP *)data[ITEM_CURSOR].dat;
    menu.data = data;
    reset_menu(game_options_menu, &menu, 0);
    bmp = create_bitmap_ex(8, 640, 480);
  }
  void TearDown() override
  {
    destroy_bitmap(bmp);
    for (auto &e : list)
      destroy_bitmap(e.preview);
    character_list = saved_list;
    character_count = saved_count;
    character_choice = saved_choice;
    start_floor_range = saved_range;
  }
  void draw(int character, int floor, int limit)
  {
    character_choice.index = character;
    character_choice.picture = list[character].preview;
    memset(character_choice.palette, 0, sizeof(PALETTE));
    start_floor_range.value = floor;
    start_floor_range.max = limit;
    menu.picture_index = ITEM_FLOOR_TILES + 3 * floor;
    clear_bitmap(bmp);
    draw_menu(bmp, game_options_menu, &menu, X, Y);
  }
  // The pixels of colour c in a region, cut to their bounding box, as rows of '#' and '.'.
  static std::vector<std::string> shape(BITMAP *b, int x0, int y0, int w, int h, int c)
  {
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (getpixel(b, x0 + x, y0 + y) == c) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    std::vector<std::string> rows;
    for (int y = top; y <= bottom; y++) {
      std::string row;
      for (int x = left; x <= right; x++)
        row += getpixel(b, x0 + x, y0 + y) == c ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  // The letters of text in the small font, drawn alone.
  static std::vector<std::string> letters(const char *text)
  {
    BITMAP *b = create_bitmap_ex(8, 300, 40);
    clear_bitmap(b);
    textout_ex(b, (FONT *)data[ITEM_FONT_SMALL].dat, text, 2, 2, 15, -1);
    std::vector<std::string> s = shape(b, 0, 0, 300, 40, 15);
    destroy_bitmap(b);
    return s;
  }
  static int count(BITMAP *b, int x0, int y0, int w, int h, int c)
  {
    int n = 0;
    for (int y = y0; y < y0 + h; y++)
      for (int x = x0; x < x0 + w; x++)
        n += getpixel(b, x, y) == c;
    return n;
  }
  static const int X = 40, Y = 270;
  static DATAFILE *data;
  CHARACTER_ENTRY list[4];
  CHARACTER_ENTRY *saved_list = nullptr;
  int saved_count = 0;
  MENU_CHARACTER saved_choice;
  MENU_RANGE saved_range;
  MENU menu;
  BITMAP *bmp = nullptr;
};
DATAFILE *OptionPictures::data = nullptr;

TEST_F(OptionPictures, ChosenCharacterIsNamedOverItsPicture)
{
  MENU_ROW_LAYOUT row;
  struct { int index; const char *shown; } cases[] = { { 0, "Dorvik" }, { 1, "Selka" }, { 3, "Ska?" } };
  int font_h = text_height((FONT *)data[ITEM_FONT_SMALL].dat);
  ASSERT_GE(font_h, 8);
  for (const auto &c : cases) {
    draw(c.index, 0, 0);
    menu_row_layout(game_options_menu, &menu, 0, X, Y, &row);
    int head = row.value.y + 4;  // four clear rows over the head
    // The band over the head, from the value column to the highscore frame.
    const int bx = X + menu_value_column(game_options_menu, &menu), bw = 369 - bx + 1,
              by = head - font_h - 4, bh = font_h + 4;
    EXPECT_EQ(shape(bmp, bx, by, bw, bh, 15), letters(c.shown)) << c.shown << " is not written over the head";
    EXPECT_EQ(count(bmp, row.value.x, head, 20, 36, 200), 16 * 36) << "the name covers the picture";
  }
  // A long name keeps clear of the highscore frame and of the labels, and still begins as
  // the name does.
  draw(2, 0, 0);
  menu_row_layout(game_options_menu, &menu, 0, X, Y, &row);
  int head = row.value.y + 4, bx = X + menu_value_column(game_options_menu, &menu);
  int by = head - font_h - 4, bh = font_h + 4;
  EXPECT_EQ(count(bmp, 370, by - 2, 270, bh + 4, 15) + count(bmp, 370, by - 2, 270, bh + 4, 1), 0);
  EXPECT_EQ(count(bmp, 0, by - 2, bx, bh + 4, 15), 0) << "the long name runs over the labels";
  std::vector<std::string> drawn = shape(bmp, bx, by, 369 - bx + 1, bh, 15), start = letters("Abigfel");
  ASSERT_FALSE(drawn.empty()) << "the long name is missing";
  ASSERT_EQ(drawn.size(), start.size());
  for (size_t r = 0; r < start.size(); r++)
    EXPECT_EQ(drawn[r].substr(0, start[r].size() - 1), start[r].substr(0, start[r].size() - 1));
}

TEST_F(OptionPictures, StartFloorShowsItsNumberAndALockWhileHigherFloorsAreLocked)
{
  struct { int floor, limit; bool locked; } cases[] = {
    { 0, 0, true }, { 2, 5, false }, { 5, 5, true }, { 7, 9, false }, { 9, 9, false },
  };
  for (const auto &c : cases) {
    draw(0, c.floor, c.limit);
    MENU_ROW_LAYOUT row;
    menu_row_layout(game_options_menu, &menu, 1, X, Y, &row);
    int top = row.value.y;  // the start floor's tiles
    char number[4];
    snprintf(number, sizeof number, "%d", c.floor);
    // Under the tiles, where the play screen hangs a floor's sign.
    EXPECT_EQ(shape(bmp, row.value.x - 5, top + 16, 70, 30, 15), letters(number))
        << "start floor " << c.floor << " does not show its number";
    // The padlock's steel shackle, which no letter of the menu font has.
    int steel = count(bmp, row.value.x - 5, top - 10, 100, 26, 45);
    EXPECT_EQ(steel > 0, c.locked) << "start floor " << c.floor << " of " << c.limit << ": " << steel
                                   << " padlock pixels";
  }
}

// The character and the start floor, at each end of their lists and between: an arrow on
// each side where the list goes on, a padlock on the right past the highest unlocked floor,
// and then a line under the menu that says what unlocks the next.
TEST_F(OptionPictures, ArrowsShowWhereTheListGoesOnAndThePadlockSaysWhatItNeeds)
{
  struct {
    int character, floor, limit;
    const char *character_signs, *floor_signs, *hint;
  } cases[] = {
    { 0, 0, 0, "none more", "none locked", "Reach floor 100 in a game to unlock start floor 1" },
    { 3, 2, 5, "more none", "more more", nullptr },
    { 1, 5, 5, "more more", "more locked", "Reach floor 600 in a game to unlock start floor 6" },
    { 1, 9, 9, "more more", "more none", nullptr },
    { 1, 0, 9, "more more", "none more", nullptr },
  };
  static const char *const names[] = { "none", "more", "locked" };
  character_choice.max = 3;
  int ink = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "character " << c.character << ", floor " << c.floor << " of " << c.limit);
    reset_menu(game_options_menu, &menu, 1);
    draw(c.character, c.floor, c.limit);
    for (int k = 0; k < 2; k++) {
      int left, right;
      ASSERT_TRUE(menu_item_signs(&game_options_menu[k], &left, &right));
      EXPECT_EQ(std::string(names[left]) + " " + names[right], k == 0 ? c.character_signs : c.floor_signs)
          << game_options_menu[k].label;
      // What the signs say is what is drawn: the menu font's letters where an arrow
      // stands, nothing where none does, on either side of the tiles that both rows'
      // arrows bracket (the character stands on them); the padlock's steel shackle.
      MENU_ROW_LAYOUT row, tiles;
      menu_row_layout(game_options_menu, &menu, k, X, Y, &row);
      menu_row_layout(game_options_menu, &menu, 1, X, Y, &tiles);
      int aw = text_length(menu.font, "<");
      int left_x = tiles.value.x - 6 - aw, right_x = tiles.value.x + tiles.value.w + 6;
      if (row.left.w) {
        EXPECT_EQ(row.left.x, left_x);
      }
      if (row.right.w) {
        EXPECT_EQ(row.right.x, right_x);
      }
      int left_ink = 0, right_ink = 0, steel = 0;
      for (int yy = row.label.y + 6; yy < row.label.y + row.label.h - 12; yy++) {
        for (int xx = left_x; xx < left_x + aw; xx++)
          left_ink += getpixel(bmp, xx, yy) != 0;
        for (int xx = right_x; xx < right_x + aw; xx++) {
          right_ink += getpixel(bmp, xx, yy) != 0;
          steel += getpixel(bmp, xx, yy) == 45;
        }
      }
      EXPECT_EQ(left == MENU_SIGN_MORE, row.left.w > 0);
      EXPECT_EQ(right != MENU_SIGN_NONE, row.right.w > 0);
      EXPECT_EQ(left_ink > 0, left == MENU_SIGN_MORE) << "left of the tiles, " << game_options_menu[k].label;
      EXPECT_EQ(steel > 0, right == MENU_SIGN_LOCKED) << "padlock, " << game_options_menu[k].label;
      EXPECT_EQ(right_ink > 0, right != MENU_SIGN_NONE) << "right of the tiles, " << game_options_menu[k].label;
      ink += left_ink + right_ink;
    }
    // The hint, while the start floor is selected.
    char hint[MENU_TEXT_SIZE];
    bool shown = menu_locked_hint(&game_options_menu[1], hint, sizeof hint);
    EXPECT_EQ(shown, c.hint != nullptr);
    if (c.hint && shown) {
      EXPECT_STREQ(hint, c.hint);
    }
    MENU_BOX box;
    EXPECT_EQ(menu_hint_layout(game_options_menu, &menu, X, Y, &box), c.hint != nullptr);
    if (c.hint) {
      EXPECT_EQ(shape(bmp, box.x, box.y, box.w, box.h, 15), letters(c.hint)) << "the hint is not drawn";
    }
  }
  EXPECT_GT(ink, 0);
  // With another item selected, no hint.
  reset_menu(game_options_menu, &menu, 0);
  draw(0, 0, 0);
  MENU_BOX box;
  EXPECT_FALSE(menu_hint_layout(game_options_menu, &menu, X, Y, &box));
}

static bool overlap(const MENU_BOX &a, const MENU_BOX &b)
{
  return a.w > 0 && b.w > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every options menu: each row's value starts at one column, a blank past the menu's
// longest label; the parts of the rows (labels, arrows, values, padlock, hint) never meet,
// whatever the switches say; and all of it stays left of the title screen's highscore frame.
TEST_F(OptionPictures, ValuesStandAtOneColumnCloseToTheLabelsAndNothingMeets)
{
  int blank = text_length(menu.font, " ");
  int floor_shown = 0, tiles_at[4] = { 0, 0, 0, 0 };
  character_choice.max = 3;
  for (MENU_ITEM *items : { game_options_menu, gfx_menu, sound_menu, controls_menu }) {
    for (int state = 0; state < 4; state++) {
      SCOPED_TRACE(testing::Message() << items[0].label << " state " << state);
      // The switches both ways, the pictures at both ends and locked.
      int on = state & 1;
      game_options.fullscreen = on;
      game_options.rejump = on;
      online_play_action.state = &game_options.fullscreen;
      reset_menu(items, &menu, items == game_options_menu ? 1 : 0);
      draw(state & 2 ? 1 : 0, state & 2 ? 3 : 0, 3);
      int n = 0;
      while (!(items[n].flags & MI_LAST))
        n++;
      int column = menu_value_column(items, &menu), widest = 0;
      std::vector<MENU_BOX> boxes;
      for (int k = 0; k <= n; k++) {
        MENU_ROW_LAYOUT row;
        menu_row_layout(items, &menu, k, X, Y, &row);
        if (items[k].flags & ~(MI_SELECTED | MI_LAST))
          widest = std::max(widest, row.label.w);
        // A label's letters fill less than its text's height: rows of the menu font overlap
        // by 12 pixels, which hold no letters.
        MENU_BOX label = { row.label.x, row.label.y + 6, row.label.w, row.label.h - 12 };
        boxes.push_back(label);
        if (items[k].flags & (MI_PICTURES | MI_CHARACTER)) {
          // An arrow's letters, as a label's; the padlock whole.
          if (row.left.w)
            boxes.push_back({ row.left.x, row.left.y + 6, row.left.w, row.left.h - 12 });
          if (row.right.w && row.right.h == 16)
            boxes.push_back(row.right);
          else if (row.right.w)
            boxes.push_back({ row.right.x, row.right.y + 6, row.right.w, row.right.h - 12 });
          if (items[k].flags & MI_PICTURES) {
            // The tiles, and the sign that hangs under their middle.
            BITMAP *sign = (BITMAP *)data[ITEM_SIGNS + start_floor_range.value].dat;
            boxes.push_back({ row.value.x, row.value.y, row.value.w, 16 });
            boxes.push_back({ row.value.x + 29 - sign->w / 2, row.value.y + 16, sign->w, sign->h });
            tiles_at[state] = row.value.x;
            floor_shown++;
          } else if (row.value.w) {
            boxes.push_back(row.value);  // the character
          }
        } else if (row.value.w) {
          EXPECT_EQ(row.value.x, X + column) << items[k].label;
          MENU_BOX value = { row.value.x, row.value.y + 6, row.value.w, row.value.h - 12 };
          boxes.push_back(value);
        }
      }
      EXPECT_EQ(column, widest + blank) << "the values stand away from the labels";
      MENU_BOX hint;
      if (menu_hint_layout(items, &menu, X, Y, &hint))
        boxes.push_back(hint);
      for (size_t i = 0; i < boxes.size(); i++) {
        EXPECT_LT(boxes[i].x + boxes[i].w, 370) << "part " << i << " reaches the highscore frame";
        for (size_t j = i + 1; j < boxes.size(); j++)
          EXPECT_FALSE(overlap(boxes[i], boxes[j]))
              << "parts " << i << " (" << boxes[i].x << ", " << boxes[i].y << ", " << boxes[i].w << "x"
              << boxes[i].h << ") and " << j << " (" << boxes[j].x << ", " << boxes[j].y << ", "
              << boxes[j].w << "x" << boxes[j].h << ") meet";
      }
    }
  }
  EXPECT_GT(floor_shown, 0);
  // Nothing moves when a switch changes.
  EXPECT_EQ(tiles_at[0], tiles_at[1]);
  EXPECT_EQ(tiles_at[2], tiles_at[3]);
  online_play_action.state = nullptr;
  game_options.fullscreen = 0;
}
