// The dialogs' decisions without a screen: the box width, the answer to a question, the
// text field's limit and its keys, which must never write past the caller's buffer.
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

TEST(MessageBox, WidthIsTheWiderLineAtLeast200)
{
  // The built-in font is 8 pixels per character.
  EXPECT_EQ(message_box_width(font, "Short", "Two"), 200);
  EXPECT_EQ(message_box_width(font, nullptr, nullptr), 200);
  std::string long_line(40, 'x');
  EXPECT_EQ(message_box_width(font, long_line.c_str(), "Two"), 320);
  EXPECT_EQ(message_box_width(font, nullptr, long_line.c_str()), 320);
}

TEST(MessageBox, AnswerFollowsLeftRightAndEscSaysNo)
{
  CONTROLS player, menu;
  init_controls(&player);
  init_controls(&menu);
  const struct {
    int answer_before, player_state, menu_state, esc;
    int answer, done;
  } cases[] = {
    { 0, 0, 0, 0, 0, 0 },                               // opens on NO, nothing held
    { 0, CTRL_LEFT, 0, 0, -1, 0 },                      // LEFT highlights YES
    { 0, 0, CTRL_LEFT, 0, -1, 0 },
    { -1, 0, CTRL_RIGHT, 0, 0, 0 },
    { 0, CTRL_LEFT, CTRL_RIGHT, 0, 0, 0 },              // RIGHT wins
    { -1, 0, 0, 1, 0, 1 },                              // Esc closes with NO
    { -1, CTRL_JUMP, 0, 0, -1, 1 },                     // JUMP closes with the answer
    { -1, 0, CTRL_SELECT, 0, -1, 1 },                   // as does the menu's SELECT
    { -1, CTRL_SELECT, 0, 0, -1, 0 },                   // but not the player's
    { 0, CTRL_LEFT | CTRL_JUMP, 0, 0, -1, 1 },
  };
  for (const auto &c : cases) {
    player.state = (unsigned char)c.player_state;
    menu.state = (unsigned char)c.menu_state;
    int done = 0;
    EXPECT_EQ(message_box_input(c.answer_before, &player, &menu, c.esc, &done), c.answer);
    EXPECT_EQ(done, c.done);
  }
}

TEST(TextEntry, LimitFromFieldAndBuffer)
{
  // Built-in font: "w" is 8 pixels wide.
  EXPECT_EQ(text_entry_limit(340, font, 64), 340 / 8 - 2);
  EXPECT_EQ(text_entry_limit(340, font, 9), 8) << "the buffer is smaller than the field";
  EXPECT_EQ(text_entry_limit(8, font, 64), 0);
  EXPECT_EQ(text_entry_limit(0, font, 64), 0);

  // A font without a glyph for "w" draws it with no width; the field then sets no limit.
  FONT *narrow = extract_font_range(font, '0', '9');
  ASSERT_NE(narrow, nullptr);
  ASSERT_EQ(text_length(narrow, "w"), 0);
  EXPECT_EQ(text_entry_limit(340, narrow, 20), 19);
  destroy_font(narrow);
}

TEST(TextEntry, KeysEditWithinLimitAndBuffer)
{
  char text[8];
  memset(text, '#', sizeof text);
  strcpy(text, "ab");
  EXPECT_EQ(text_entry_key(text, sizeof text, 5, KEY_C, 'c'), 1);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(text_entry_key(text, sizeof text, 5, KEY_SPACE, ' '), 1);
  EXPECT_EQ(text_entry_key(text, sizeof text, 5, KEY_STOP, '.'), 1);
  EXPECT_STREQ(text, "abc .");
  EXPECT_EQ(text_entry_key(text, sizeof text, 5, KEY_D, 'd'), 1);
  EXPECT_STREQ(text, "abc .") << "the field is full";
  // Keys without a printable character do nothing.
  for (int sc : { KEY_ENTER_PAD, KEY_F1, KEY_LEFT, KEY_LSHIFT })
    EXPECT_EQ(text_entry_key(text, sizeof text, 5, sc, 0), 1);
  EXPECT_EQ(text_entry_key(text, sizeof text, 5, KEY_ENTER_PAD, '\r'), 1);
  EXPECT_STREQ(text, "abc .");

  // The buffer limits a field that would allow more.
  char small[4] = "";
  for (int i = 0; i < 10; i++)
    text_entry_key(small, sizeof small, 100, KEY_X, 'x');
  EXPECT_STREQ(small, "xxx");

  // Backspace removes one character, a whole one in UTF-8, and stops at empty.
  char name[16] = "a\xC3\xA9";  // "a" and e-acute
  EXPECT_EQ(text_entry_key(name, sizeof name, 10, KEY_BACKSPACE, 8), 1);
  EXPECT_STREQ(name, "a");
  text_entry_key(name, sizeof name, 10, KEY_BACKSPACE, 8);
  text_entry_key(name, sizeof name, 10, KEY_BACKSPACE, 8);
  EXPECT_STREQ(name, "");

  // Ends: Enter 0, Tab/Up/Down -2 with the text kept as typed, Esc -1.
  char field[16] = "keep";
  EXPECT_EQ(text_entry_key(field, sizeof field, 10, KEY_ENTER, '\r'), 0);
  for (int sc : { KEY_TAB, KEY_UP, KEY_DOWN })
    EXPECT_EQ(text_entry_key(field, sizeof field, 10, sc, sc == KEY_TAB ? '\t' : 0), -2);
  EXPECT_STREQ(field, "keep");
  EXPECT_EQ(text_entry_key(field, sizeof field, 10, KEY_ESC, 27), -1);

  // Non-ASCII characters counted as characters against the limit, not bytes.
  char wide[16] = "\xC3\xA9\xC3\xA9";  // two characters, four bytes
  text_entry_key(wide, sizeof wide, 3, KEY_A, 'a');
  EXPECT_STREQ(wide, "\xC3\xA9\xC3\xA9" "a");
  text_entry_key(wide, sizeof wide, 3, KEY_A, 'a');
  EXPECT_STREQ(wide, "\xC3\xA9\xC3\xA9" "a");
}

// The pad's letter picker: one frame of the pad's action bits per step. A press acts once
// (held input waits for a release, Left and Right repeat), the rubout symbol and the finish
// mark sit at the end of the alphabet, just left of its first letter.
TEST(TextEntry, PadLetterPicker)
{
  const int R = CTRL_RIGHT, L = CTRL_LEFT, J = CTRL_JUMP;
  const struct {
    const char *what, *start;
    int held_at_start, limit;
    std::vector<int> frames;
    const char *text;
    int result;
  } cases[] = {
      {"two rights and jump", "", 0, 10, {R, 0, R, 0, J}, "C", 1},
      {"a held jump enters one letter", "X", 0, 10, {J, J, J, 0}, "XA", 1},
      {"left wraps to the finish mark", "AB", 0, 10, {L, 0, J}, "AB", 0},
      {"the rubout symbol takes one back", "AB", 0, 10, {L, 0, L, 0, J}, "A", 1},
      {"rubout on an empty field", "", 0, 10, {L, 0, L, 0, J, 0, J}, "", 1},
      {"the limit holds", "AB", 0, 2, {J}, "AB", 1},
      {"back cancels", "AB", 0, 10, {R, CTRL_BACK}, "AB", -1},
      {"down goes to the next field", "AB", 0, 10, {CTRL_DOWN}, "AB", -2},
      {"pause ends the field", "AB", 0, 10, {CTRL_PAUSE}, "AB", 0},
      {"what chose the field is let go first", "", J, 10, {J, J, 0, J}, "A", 1},
  };
  for (const auto &c : cases) {
    char text[16];
    snprintf(text, sizeof text, "%s", c.start);
    TEXT_PICKER p;
    init_text_picker(&p);
    p.held = c.held_at_start;
    int r = 1;
    for (size_t i = 0; i < c.frames.size() && r == 1; i++)
      r = text_picker_input(&p, c.frames[i], text, (int)sizeof text, c.limit);
    EXPECT_STREQ(text, c.text) << c.what;
    EXPECT_EQ(r, c.result) << c.what;
  }

  // Held Right: once at once, again after PICKER_FIRST_REPEAT frames, then every
  // PICKER_REPEAT frames.
  TEXT_PICKER p;
  init_text_picker(&p);
  char text[4] = "";
  int frames = 2 + PICKER_FIRST_REPEAT + 3 * (PICKER_REPEAT + 1);
  for (int i = 0; i < frames; i++)
    text_picker_input(&p, R, text, (int)sizeof text, 2);
  EXPECT_EQ(p.index, 5) << "moves on frames 0, 13, 18, 23, 28";
  EXPECT_EQ(text_picker_char(text_picker_count() - 2), PICKER_RUBOUT);
  EXPECT_EQ(text_picker_char(text_picker_count() - 1), PICKER_FINISH);
}

// The pad's keys for Allegro's file selector: a press gives its key once; a held direction
// repeats after the first delay and then at the shorter one; jump (or select) is Enter with
// its carriage return, back Esc with its character (Cancel's shortcut); left steps the focus
// back. Inputs held when the selector opened give nothing until pressed again.
TEST(GuiPad, KeysOnPressAndHeldDirectionsRepeat)
{
  const int enter = KEY_ENTER << 8 | 13, esc = KEY_ESC << 8 | 27, down = KEY_DOWN << 8,
            tab = KEY_TAB << 8 | 9;
  GUI_PAD p = {CTRL_JUMP, LLONG_MAX};
  const struct {
    int pad;
    long long ms;
    std::vector<int> keys;
  } steps[] = {
    {CTRL_JUMP, 0, {}},                               // held from before: nothing
    {0, 10, {}},
    {CTRL_JUMP, 20, {enter}},
    {CTRL_JUMP, 30, {}},                              // a held button does not repeat
    {CTRL_DOWN, 40, {down}},
    {CTRL_DOWN, 40 + GUI_PAD_FIRST_REPEAT_MS - 1, {}},
    {CTRL_DOWN, 40 + GUI_PAD_FIRST_REPEAT_MS, {down}},
    {CTRL_DOWN, 40 + GUI_PAD_FIRST_REPEAT_MS + GUI_PAD_REPEAT_MS - 1, {}},
    {CTRL_DOWN, 40 + GUI_PAD_FIRST_REPEAT_MS + GUI_PAD_REPEAT_MS, {down}},
    {CTRL_RIGHT, 2000, {tab}},
    {CTRL_LEFT | CTRL_BACK, 2010, {GUI_PAD_TAB_BACK, esc}},
    {CTRL_SELECT | CTRL_JUMP, 2020, {enter}},         // one Enter for both
    {CTRL_PAUSE | CTRL_FOLDER, 2030, {}},             // nothing the selector reads
  };
  for (const auto &s : steps) {
    int keys[6];
    int n = gui_pad_keys(&p, s.pad, s.ms, keys);
    EXPECT_EQ(std::vector<int>(keys, keys + n), s.keys) << "pad " << s.pad << " at " << s.ms;
  }
}
