// What the game shows after a game and in its dialogs, measured with the real data file's
// fonts and pictures: the initials panel's slide, frame by frame, where nothing meets the
// game-over card or anything else; and every dialog text inside its box, the message box's
// lines and YES/NO keys above its footer and the key hints in it.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "game/game.h"
#include "screens/screens.h"
#include "support/test_support.h"
#include "ui/ui.h"

static bool overlap(const SCREEN_RECT &a, const SCREEN_RECT &b)
{
  return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
         a.y < b.y + b.h && b.y < a.y + a.h;
}

// An empty rectangle (off the screen) is inside anything.
static bool inside(const SCREEN_RECT &in, const SCREEN_RECT &out)
{
  if (in.w <= 0 || in.h <= 0)
    return true;
  return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
         in.y + in.h <= out.y + out.h;
}

static std::string text(const SCREEN_RECT &r)
{
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
         "x" + std::to_string(r.h) + ")";
}

class RealData : public testing::Test {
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
    ASSERT_NE(data, nullptr) << "the data file is not built";
    saved = main_data;
    main_data = data;
  }
  void TearDown() override { main_data = saved; }
  static FONT *small() { return data_font(ITEM_FONT_SMALL); }
  static DATAFILE *data;
  DATAFILE *saved = nullptr;
};
DATAFILE *RealData::data = nullptr;

// ---- The initials panel ----

// Every frame of the slide, from every kind of card the game can leave (Esc just after the
// fall leaves it low; jump once it has risen, up to 305), for every banner: the card and
// the panel never share a pixel, and what the panel carries stays inside it, apart.
TEST_F(RealData, InitialsSlideNothingMeetsAtAnyFrame)
{
  for (int card : {0, 1, 9, 120, 251, 297, 305}) {
    for (int tables = 1; tables <= 7; tables++) {
      char banner[32];
      highscore_banner(tables, banner, sizeof banner);
      SCOPED_TRACE("card " + std::to_string(card) + ", banner \"" + banner + "\"");
      INITIALS_SLIDE s;
      start_initials_slide(&s, card);
      int frames = 0, panel_frames = 0;
      INITIALS_LAYOUT l;
      while (initials_slide_step(&s)) {
        ASSERT_LT(++frames, 200) << "the slide never ends";
        initials_layout(banner, s.card, s.panel_y, &l);
        std::string at = "frame " + std::to_string(frames) + " card " + std::to_string(s.card) +
                         " panel " + std::to_string(s.panel_y);
        EXPECT_FALSE(overlap(l.card, l.panel)) << at << ": card " << text(l.card) << " panel "
                                               << text(l.panel);
        if (!l.panel.h)
          continue;
        panel_frames++;
        const SCREEN_RECT *parts[] = {&l.title, &l.banner, &l.prompt, &l.plate};
        const char *names[] = {"title", "banner", "prompt", "plate"};
        for (int i = 0; i < 4; i++) {
          EXPECT_TRUE(inside(*parts[i], l.panel)) << at << ": " << names[i] << " "
                                                  << text(*parts[i]) << " leaves the panel";
          EXPECT_FALSE(overlap(*parts[i], l.card)) << at << ": " << names[i] << " meets the card";
          for (int j = i + 1; j < 4; j++)
            EXPECT_FALSE(overlap(*parts[i], *parts[j]))
                << at << ": " << names[i] << " " << text(*parts[i]) << " meets " << names[j]
                << " " << text(*parts[j]);
        }
      }
      // The panel comes up 4 rows a frame from below the screen to 180, as it always did;
      // the card first goes at 16 rows a frame.
      EXPECT_EQ(s.panel_y, INITIALS_PANEL_Y);
      EXPECT_EQ(s.card, 0);
      EXPECT_EQ(frames - panel_frames, card > 0 ? (card + 15) / 16 - 1 : 0);
      // Where the entry's frames draw: the prompt at 260, the letters at 330, on their plate.
      EXPECT_EQ(l.prompt.y, 260);
      EXPECT_EQ(l.letters.y, 330);
      EXPECT_TRUE(inside(l.letters, l.plate)) << text(l.letters) << " off " << text(l.plate);
      EXPECT_FALSE(overlap(l.letters, l.prompt));
    }
  }
}

// The layout's title and plate are where the panel's picture has them: the rainbow of
// "NEW RECORD!" only inside the title, the plate's dark frame at the plate's corners.
TEST_F(RealData, InitialsPanelPictureMatchesItsLayout)
{
  BITMAP *p = data_bitmap(ITEM_INITIALS_PANEL);
  INITIALS_LAYOUT l;
  initials_layout("SCORE  FLOOR  COMBO", 0, INITIALS_PANEL_Y, &l);
  SCREEN_RECT title = {l.title.x - l.panel.x, l.title.y - l.panel.y, l.title.w, l.title.h};
  int rainbow = 0, outside = 0;
  for (int y = 0; y < p->h; y++)
    for (int x = 0; x < p->w; x++) {
      int c = getpixel(p, x, y);
      if (c < 224 || c > 239)
        continue;
      rainbow++;
      outside += !inside({x, y, 1, 1}, title);
    }
  EXPECT_GT(rainbow, 500);
  EXPECT_EQ(outside, 0) << "the title's letters reach out of rows " << title.y << " to "
                        << title.y + title.h - 1;
  int px = l.plate.x - l.panel.x, py = l.plate.y - l.panel.y;
  for (int dx : {0, l.plate.w - 1})
    for (int dy : {0, l.plate.h - 1})
      EXPECT_EQ(getpixel(p, px + dx, py + dy), 1) << "plate corner " << dx << "," << dy;
}

// ---- The dialogs ----

// The box colours at a column of the box that holds no text: the body (where lines and keys
// stand) and the footer band (where the hint stands), as the picture is stretched.
static void expect_rows_of(BITMAP *shot, const SCREEN_RECT &box, const SCREEN_RECT &r,
                           int colour, const char *what)
{
  for (int y = r.y; y < r.y + r.h; y++)
    EXPECT_EQ(getpixel(shot, box.x + 12, y), colour) << what << " row " << y;
}

TEST_F(RealData, MessageBoxesHoldTheirTextKeysAndHints)
{
  BITMAP *picture = data_bitmap(ITEM_DIALOG);
  const int body = getpixel(picture, 215, 200), footer = getpixel(picture, 215, 375);

  char off_short[MESSAGE_LINE_BYTES], off_long[MESSAGE_LINE_BYTES], off_hostile[MESSAGE_LINE_BYTES];
  online_off_question("Bob", 0, off_short, sizeof off_short);
  online_off_question("WWWWWWWWWWWWWWWW", 12, off_long, sizeof off_long);
  online_off_question("a\nb\x1b[2J%s\xc3", 1, off_hostile, sizeof off_hostile);
  EXPECT_STREQ(off_hostile, "Your runs stay in the world tables, but the secret of a?b?[2J%s? "
                            "is deleted from this computer for good, with 1 unsent run: it can "
                            "never play under that name again.");
  char saved_line[MESSAGE_LINE_BYTES];
  char folder[sizeof user_folder];
  memcpy(folder, user_folder, sizeof folder);
  snprintf(user_folder, sizeof user_folder, "%s", "/home/ann/.local/share/vantrel");
  saved_replay_line(small(), "replays/Ann_Lee_1234_120_31.kvl", saved_line, sizeof saved_line);
  memcpy(user_folder, folder, sizeof folder);

  struct Case {
    const char *line1, *line2;
    int ask;
  } cases[] = {
    {"Replay saved.", saved_line, 0},
    {"The file exists.", "Do you want to overwrite it?", -1},
    {"Failed to save replay.", "Temporary file not found.", 0},
    {"Failed to save replay.", "Temporary file mismatch.", 0},
    {"Failed to save replay.", "Please choose another file name.", 0},
    {"Failed to save replay.", "replays/WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.kvl", 0},
    {"Turn online play off?", off_short, -1},
    {"Turn online play off?", off_long, -1},
    {"Turn online play off?", off_hostile, -1},
    {"Names have 3 to 16 characters:", "letters, digits, space, _ . and -", 0},
    {"Not a score server's address:", "use https://HOST, or http://127.0.0.1:PORT", 0},
    {"The address cannot be kept:", "vantrel.ini cannot be written.", 0},
    {"Online play cannot start.", "The log file says why.", 0},
    {"Short", nullptr, 0},
    {"Short", nullptr, -1},
  };
  BITMAP *shot = create_bitmap(640, 480);
  for (const Case &c : cases) {
    for (int pad : {0, -1}) {
      SCOPED_TRACE(std::string(c.line1) + " | " + (c.line2 ? c.line2 : "") + (pad ? " (pad)" : ""));
      MESSAGE_LINES lines;
      fit_message_lines(small(), c.line1, c.line2, MESSAGE_BOX_LINES, MESSAGE_BOX_TEXT_WIDTH,
                        &lines);
      std::string all;
      for (int i = 0; i < lines.count; i++)
        all += std::string(lines.text[i]) + " ";
      EXPECT_EQ(all.find("... "), std::string::npos) << "shortened: " << all;
      MESSAGE_BOX_LAYOUT l;
      message_box_layout(small(), &lines, c.ask, pad, &l);
      EXPECT_STREQ(l.hint_text, message_box_hint(c.ask, pad)) << "the hint was shortened";
      EXPECT_TRUE(inside(l.box, {0, 0, 640, 480})) << text(l.box);
      DIALOG_BANDS b = dialog_bands(l.box.y, l.box.h);
      SCREEN_RECT above_rule = {l.box.x + 8, l.box.y, l.box.w - 16, b.rule_top - l.box.y};
      std::vector<std::pair<const char *, SCREEN_RECT>> held;
      for (int i = 0; i < l.lines; i++)
        held.push_back({"line", l.line[i]});
      if (c.ask) {
        held.push_back({"YES", l.yes});
        held.push_back({"NO", l.no});
      } else {
        EXPECT_EQ(l.yes.w, 0);
      }
      for (auto &h : held) {
        EXPECT_TRUE(inside(h.second, above_rule)) << h.first << " " << text(h.second)
                                                  << " not above the footer " << text(above_rule);
        EXPECT_FALSE(overlap(h.second, l.hint));
      }
      for (size_t i = 0; i < held.size(); i++)
        for (size_t j = i + 1; j < held.size(); j++)
          EXPECT_FALSE(overlap(held[i].second, held[j].second))
              << held[i].first << " meets " << held[j].first;
      EXPECT_TRUE(inside(l.hint, l.footer)) << text(l.hint) << " off the footer " << text(l.footer);
      EXPECT_TRUE(inside(l.hint, {l.box.x + 8, 0, l.box.w - 16, 480}));
      // The picture as drawn has its body behind the text and keys, its footer band behind
      // the hint.
      clear_to_color(shot, 0);
      draw_message_box(shot, c.line1, c.line2, c.ask);
      if (!pad) {
        for (auto &h : held)
          expect_rows_of(shot, l.box, h.second, body, h.first);
        expect_rows_of(shot, l.box, l.hint, footer, "hint");
      }
    }
  }
  destroy_bitmap(shot);
}

// The save dialog and the online boxes: every text, the key hints of each field with the
// keyboard and with a pad among them, inside the box and the hints in its footer band.
TEST_F(RealData, SaveAndOnlineBoxTextsFitTheirBoxes)
{
  int th = text_height(small());
  DIALOG_BANDS save = dialog_bands(SAVE_BOX_Y, SAVE_BOX_H);
  EXPECT_GE(save.footer_bottom - save.footer_top, th);
  EXPECT_GE(save.rule_top, 278 + 3) << "the file name field reaches the footer";
  std::vector<const char *> texts = {"Your name:", "Filename:"};
  for (int field : {SAVE_FIELD_NAME, SAVE_FIELD_FILE_NAME})
    for (int pad : {0, -1})
      texts.push_back(save_dialog_hint(field, pad));
  for (const char *t : texts)
    EXPECT_LE(text_length(small(), t), SAVE_TEXT_W) << t;
  EXPECT_LE(140 + text_length(data_font(ITEM_FONT_TITLE), "SAVE REPLAY"), SAVE_BOX_X + SAVE_BOX_W - 20);

  DIALOG_BANDS online = dialog_bands(ONLINE_BOX_Y, ONLINE_BOX_H);
  EXPECT_GE(online.footer_bottom - online.footer_top, th);
  EXPECT_GE(online.rule_top, 220 + th + 3) << "the field reaches the footer";
  for (const char *t : {online_box_hint(0), online_box_hint(-1), (const char *)online_wait_hint,
                        "3-16 letters, digits, space, _ . -",
                        "https://HOST, or http:// to this computer"})
    EXPECT_LE(text_length(small(), t), ONLINE_BOX_W - 40) << t;
}

// Where a replay went, from a folder named anything: printable, ending in the file's name,
// never wider than a line of the box.
TEST_F(RealData, SavedReplayLineShowsAnyFolderSafely)
{
  char folder[sizeof user_folder];
  memcpy(folder, user_folder, sizeof folder);
  std::string deep = "/srv/";
  for (int i = 0; i < 30; i++)
    deep += "folder" + std::to_string(i) + "/";
  struct Case {
    const char *what;
    std::string folder, home, want;
  } cases[] = {
    {"under home", "/home/ann/.local/share/vantrel/", "/home/ann",
     "~/.local/share/vantrel/replays/best.kvl"},
    {"home of another", "/home/annie/v", "/home/ann", "/home/annie/v/replays/best.kvl"},
    {"control bytes and UTF-8", "/tmp/a\nb\tc\x1b[2J/\xc3\xa9t\xc3\xa9/%s%n", "", ""},
    {"bytes that are no UTF-8", "/tmp/\xff\xfe\x80/x", "", "/tmp/?" "?/x/replays/best.kvl"},
    {"too long for a line", deep, "", ""},
  };
  const char *home = getenv("HOME");
  std::string saved_home = home ? home : "";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    snprintf(user_folder, sizeof user_folder, "%s", c.folder.c_str());
    setenv("HOME", c.home.c_str(), 1);
    char line[MESSAGE_LINE_BYTES];
    saved_replay_line(small(), "replays/best.kvl", line, sizeof line);
    std::string s = line;
    if (!c.want.empty()) {
      EXPECT_EQ(s, c.want);
    }
    for (unsigned char ch : s)
      EXPECT_TRUE(ch >= 32 && ch < 127) << "byte " << (int)ch << " in " << s;
    EXPECT_LE(text_length(small(), line), MESSAGE_BOX_TEXT_WIDTH) << s;
    EXPECT_EQ(s.substr(s.size() - strlen("/replays/best.kvl")), "/replays/best.kvl") << s;
    if (c.folder == deep) {
      EXPECT_EQ(s.substr(0, 4), ".../") << s;
    }
  }
  // Control bytes and each UTF-8 character become one '?' apiece.
  snprintf(user_folder, sizeof user_folder, "%s", "/tmp/a\nb/\xc3\xa9t\xc3\xa9");
  char line[MESSAGE_LINE_BYTES];
  saved_replay_line(small(), "replays/x.kvl", line, sizeof line);
  EXPECT_STREQ(line, "/tmp/a?b/?t?/replays/x.kvl");
  setenv("HOME", saved_home.c_str(), 1);
  memcpy(user_folder, folder, sizeof folder);
}
