/*
 * Checks how key presses, stored bindings and gamepad maps become the action bits the game reads.
 * Keyboard tests write into the global key array, call poll_controls and look at the state byte;
 * the storage test sends a CONTROLS record through a file and back. The gamepad tests load map
 * text and then read the global gamepad_map, gamepad_axis_map and gamepad_dead_zone. Those globals
 * outlive a test, so a test that depends on the default map must set it first.
 */
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The key array is global, so it is cleared both before and after each test: a key left at 1 would
// show up as an extra bit in a later poll.
class ControlsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    for (int i = 0; i < KEY_MAX; i++)
      key[i] = 0;
    init_controls(&c);
  }
  void TearDown() override
  {
    for (int i = 0; i < KEY_MAX; i++)
      key[i] = 0;
  }
  CONTROLS c;
};

TEST_F(ControlsTest, DefaultsAndPolling)
{
  // The loop below presses the KEY_ constants against these default bindings, so the plain numbers
  // and the constants have to agree.
  EXPECT_EQ(c.key_left, 82);
  EXPECT_EQ(c.key_right, 83);
  EXPECT_EQ(c.key_up, 84);
  EXPECT_EQ(c.key_down, 85);
  EXPECT_EQ(c.key_jump, 75);
  EXPECT_EQ(c.key_select, 67);
  EXPECT_EQ(c.key_pause, 16);
  EXPECT_EQ(c.use_joystick, 0);

  const struct {
    int scancode, bit;
    int (*test)(const CONTROLS *);
  } cases[] = {{KEY_LEFT, CTRL_LEFT, control_left},       {KEY_RIGHT, CTRL_RIGHT, control_right},
               {KEY_UP, CTRL_UP, control_up},             {KEY_DOWN, CTRL_DOWN, control_down},
               {KEY_SPACE, CTRL_JUMP, control_jump},      {KEY_ENTER, CTRL_SELECT, control_select},
               {KEY_P, CTRL_PAUSE, control_pause}};
  // Each row presses one key, polls with and without the keyboard, and releases the key again, so
  // that the next row finds only its own bit in the state.
  for (const auto &k : cases) {
    key[k.scancode] = 1;
    EXPECT_EQ(poll_controls(&c, 0), 0);
    EXPECT_EQ(c.state, k.bit) << k.scancode;
    EXPECT_EQ(k.test(&c), -1);
    EXPECT_EQ(control_any(&c), k.bit == CTRL_PAUSE ? 0 : -1) << "pause is not 'any'";
    // The key is still down here. A state of 0 therefore shows both that the keyboard was skipped
    // and that a poll rebuilds the state instead of adding to the last one.
    poll_controls(&c, -1);
    EXPECT_EQ(c.state, 0) << "keys are not read with joystick_only";
    EXPECT_EQ(k.test(&c), 0);
    key[k.scancode] = 0;
  }

  // Both directions at once, and one key bound to two actions.
  key[KEY_LEFT] = key[KEY_RIGHT] = 1;
  poll_controls(&c, 0);
  EXPECT_EQ(c.state, CTRL_LEFT | CTRL_RIGHT);
  key[KEY_RIGHT] = 0;
  // key_left still holds KEY_LEFT too, so one pressed key must set two bits.
  c.key_jump = KEY_LEFT;
  poll_controls(&c, 0);
  EXPECT_EQ(c.state, CTRL_LEFT | CTRL_JUMP);
}

TEST_F(ControlsTest, BindingsOutsideTheKeyArrayAreIgnored)
{
  c.key_left = -5;
  // KEY_MAX is the first index past the end of the array; the other two bindings lie below it and
  // far above it.
  c.key_right = KEY_MAX;
  c.key_jump = 0x7FFFFFFF;
  poll_controls(&c, 0);
  EXPECT_EQ(c.state, 0);
}

TEST_F(ControlsTest, StoredBlock)
{
  std::string dir = make_scratch_dir("controls");
  std::string path = dir + "/controls.bin";
  c.use_joystick = -1;
  c.key_left = KEY_A;
  c.key_jump = KEY_LCONTROL;
  // Eight four-byte numbers fill bytes 0 to 31, which puts the state at byte 32; three zero bytes
  // then bring the block to 36.
  c.state = 0xFF;
  PACKFILE *f = pack_fopen(path.c_str(), F_WRITE);
  write_controls(&c, f);
  pack_fclose(f);
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), (size_t)CONTROLS_BLOCK_BYTES);
  EXPECT_EQ((unsigned char)bytes[0], 0xFF) << "use_joystick -1, little-endian";
  EXPECT_EQ((unsigned char)bytes[4], KEY_A);
  EXPECT_EQ((unsigned char)bytes[20], 105) << "Left Ctrl, numbered as the key names number it";
  EXPECT_EQ((unsigned char)bytes[32], 0xFF);
  EXPECT_EQ(bytes.substr(33), std::string(3, '\0'));

  CONTROLS back;
  // The defaults differ from the stored use_joystick, key_left and key_jump, so those values can
  // only have come from the file.
  init_controls(&back);
  f = pack_fopen(path.c_str(), F_READ);
  read_controls(&back, f);
  // End of file here means that reading takes exactly as many bytes as writing put out.
  EXPECT_EQ(pack_getc(f), EOF);
  pack_fclose(f);
  EXPECT_EQ(back.use_joystick, -1);
  EXPECT_EQ(back.key_left, KEY_A);
  EXPECT_EQ(back.key_right, KEY_RIGHT);
  EXPECT_EQ(back.key_jump, KEY_LCONTROL);
  EXPECT_EQ(back.key_pause, KEY_P);
}

TEST(Controls, GamepadWords)
{
  std::string dir = make_scratch_dir("gamepad");
  std::string path = dir + "/gamepad.txt";
  // Words match in either case and blanks around the equals sign are optional. An unknown word
  // such as "fire", or an entry that is absent, gives 0.
  write_file(path, "up = jump\nleft=LEFT\nb3 = JUMP\nb4 = fire\nb5 = Down\nright = right\n");
  set_config_file(path.c_str());
  const struct {
    const char *entry;
    int bits;
  } cases[] = {{"up", CTRL_JUMP}, {"left", CTRL_LEFT}, {"right", CTRL_RIGHT},
               {"b3", CTRL_JUMP}, {"b4", 0},         {"b5", CTRL_DOWN},
               {"down", 0},       {"b32", 0}};
  for (const auto &c : cases)
    EXPECT_EQ(gamepad_action(c.entry), c.bits) << c.entry;
}

TEST(Controls, KeyNames)
{
  const struct {
    int scancode;
    const char *name;
  } cases[] = {{1, "A"},          {26, "Z"},        {27, "0"},         {36, "9"},
               {37, "0 (Pad)"},   {46, "9 (Pad)"},  {47, "F1"},        {58, "F12"},
               {59, "ESC"},       {63, "Backspace"}, {70, "\\"},       {71, "\\"},
               {75, "Space"},     {82, "Left"},     {85, "Down"},      {91, "Enter (Pad)"},
               {92, "Print Scroll"}, {93, "Pause"}, {94, "undefined"}, {95, "Yen"},
               {96, "Kana"},      {97, "undefined"}, {102, "undefined"}, {103, "undefined"}, {KEY_LSHIFT, "L Shift"},
               {KEY_ALTGR, "Alt Gr"}, {KEY_CAPSLOCK, "Caps Lock"}, {114, "undefined"}, {127, "undefined"}, {0, "undefined"},
               {-3, "undefined"}, {100000, "undefined"}};
  for (const auto &c : cases) {
    // The longest name expected here, "Print Scroll", needs 13 bytes with its terminator.
    char out[16];
    key_name(c.scancode, out);
    EXPECT_STREQ(out, c.name) << c.scancode;
  }
}

// A map naming every kind of input: several actions on one line, axes by number with their
// direction, a dead zone; inputs it does not name do nothing.
TEST(Controls, GamepadMapFile)
{
  std::string text = "b1 = jump select\nb2 = Back\nb8 = pause\nb9 = fire, jump\n"
                     "b5 = folder\nb6 = Export jump\n"
                     "left = left\na7- = left\na7+ = RIGHT\na8- = up\na16+ = down,back\n"
                     "[other]\nb3 = jump\n";
  default_gamepad_map();
  ASSERT_EQ(load_gamepad_map(text.data(), (long)text.size()), -1);
  // Button bN sits at index N + 3, after the four directions: b1 at 4, b9 at 12. Axis aN is row N
  // - 1, with column 0 for minus and 1 for plus, so a16+ is [15][1].
  const struct {
    int got, bits;
    const char *what;
  } cases[] = {{gamepad_map[4], CTRL_JUMP | CTRL_SELECT, "b1"},
               {gamepad_map[5], CTRL_BACK, "b2"},
               {gamepad_map[6], 0, "b3 only inside a section"},
               {gamepad_map[11], CTRL_PAUSE, "b8"},
               {gamepad_map[12], CTRL_JUMP, "b9: the unknown word adds nothing"},
               {gamepad_map[8], CTRL_FOLDER, "b5: the browser's folder"},
               {gamepad_map[9], CTRL_EXPORT | CTRL_JUMP, "b6: export beyond the state byte"},
               {gamepad_map[2], CTRL_LEFT, "stick left"},
               {gamepad_map[0], 0, "stick up not named"},
               {gamepad_axis_map[6][0], CTRL_LEFT, "a7-"},
               {gamepad_axis_map[6][1], CTRL_RIGHT, "a7+"},
               {gamepad_axis_map[7][0], CTRL_UP, "a8-"},
               {gamepad_axis_map[7][1], 0, "a8+ not named"},
               {gamepad_axis_map[15][1], CTRL_DOWN | CTRL_BACK, "a16+"},
               {gamepad_dead_zone, GAMEPAD_DEFAULT_DEAD_ZONE, "no deadzone line"}};
  for (const auto &c : cases)
    EXPECT_EQ(c.got, c.bits) << c.what;

  const struct {
    const char *line;
    int zone;
  } zones[] = {{"deadzone = 25", 25}, {"deadzone = -3", 0}, {"deadzone = 400", 95},
               {"deadzone = much", GAMEPAD_DEFAULT_DEAD_ZONE},
               {"deadzone = 99999999999999999999999", 95}};
  // Values are held to 0 to 95, even when the number is too long for an integer. "much" comes
  // right after a load that left 95 and still expects the default, so each load starts afresh and
  // keeps nothing from the one before.
  for (const auto &z : zones) {
    ASSERT_EQ(load_gamepad_map(z.line, (long)strlen(z.line)), -1);
    EXPECT_EQ(gamepad_dead_zone, z.zone) << z.line;
  }
}

// Without a map file: an Xbox-style pad, A and X and Y jump, B and Back go back, Start
// pauses, LB and RB are the browser's folder and export, the stick and the d-pad (axes 7
// and 8) move. The example file says the same.
TEST(Controls, GamepadDefaultsMatchTheExampleFile)
{
  default_gamepad_map();
  EXPECT_EQ(gamepad_map[4], CTRL_JUMP);
  EXPECT_EQ(gamepad_map[5], CTRL_BACK);
  EXPECT_EQ(gamepad_map[11], CTRL_PAUSE);
  EXPECT_EQ(gamepad_map[8], CTRL_FOLDER);
  EXPECT_EQ(gamepad_map[9], CTRL_EXPORT);
  EXPECT_EQ(gamepad_axis_map[7][1], CTRL_DOWN);
  int map[GAMEPAD_MAP_SIZE], axes[GAMEPAD_AXES][2];
  // Loading overwrites the global maps, so the defaults are copied first and compared with the
  // result afterwards.
  memcpy(map, gamepad_map, sizeof map);
  memcpy(axes, gamepad_axis_map, sizeof axes);
  std::string example = read_file(VANTREL_SOURCE_DIR "/packaging/gamepad.txt");
  ASSERT_FALSE(example.empty());
  ASSERT_EQ(load_gamepad_map(example.data(), (long)example.size()), -1);
  EXPECT_EQ(memcmp(map, gamepad_map, sizeof map), 0);
  EXPECT_EQ(memcmp(axes, gamepad_axis_map, sizeof axes), 0);
  EXPECT_EQ(gamepad_dead_zone, GAMEPAD_DEFAULT_DEAD_ZONE);
}

TEST(Controls, AxisDeadZone)
{
  // The zone is a percentage of 128, and the position must lie beyond it. 40% is 51.2, so 51 rests
  // and 52 moves; 95% is 121.6, so 121 rests while full deflection still counts. With zone 0 a
  // position of 1 is enough, but 0 remains at rest.
  const struct {
    int pos, zone, direction;
  } cases[] = {{0, 40, 0},    {51, 40, 0},   {52, 40, 1},  {-52, 40, -1}, {-51, 40, 0},
               {128, 95, 1},  {-128, 95, -1}, {1, 0, 1},   {-1, 0, -1},   {121, 95, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(axis_direction(c.pos, c.zone), c.direction) << c.pos << " at " << c.zone << "%";
}
