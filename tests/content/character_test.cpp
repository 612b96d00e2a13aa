/*
 * Tests how custom characters are found, loaded and released. Helpers write each character into a
 * scratch folder, either as a definition text with a sheet and sounds or as a data file, and give
 * its frames known sizes and colours that the tests compare after loading. The usual path is
 * init_character, load_character_frames, load_character_sounds and then destroy_character, while
 * scan_characters builds the list with its previews. The fixture shares one set of folders between
 * its tests and resets the log, alerts, options and loaded character around each; recorded alerts
 * and log.txt show what was refused.
 */
#include "content/content.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base.h"
#include "content/content_fixtures.h"
#include "support/test_support.h"
#include "ui/ui.h"

namespace {

// Frame k of a test sheet: its size and colour, so loaded frames can be told apart.
int frame_w(int k) { return 6 + k % 4; }
// A set of 15 frames stays clear of the bottom of a 50-row sheet: frame 14 is 34 rows high, starts
// at row 5 and ends at row 38.
int frame_h(int k) { return 20 + k; }
// Starts at 1 because 0 is the transparent colour; 15 frames use 1 to 15 and stay clear of the
// separator 255.
int frame_colour(int k) { return 1 + k; }

// Entry 0 gets blue 40, so a loaded palette with a black entry 0 proves that the loader blackened
// it. Entries below 64 have their own index as red, which shows that the others were kept.
void test_palette(PALETTE pal) {
  for (int i = 0; i < 256; i++) {
    pal[i].r = (unsigned char)(i & 63);
    pal[i].g = (unsigned char)((i >> 2) & 63);
    pal[i].b = 40;
  }
}

// Writes a frames sheet with `frames` frames, each at its own height, separated by a
// column of 255; with another `fill` the sheet is that colour only. Frames of a sheet
// `to_bottom` run down to its last row.
void write_sheet(const std::string &path, int frames, int fill = 255, bool to_bottom = false) {
  int width = 1;
  for (int k = 0; k < frames; k++) width += frame_w(k) + 1;
  // Fifteen frames make 1 + 111 + 15 + 2 = 129 columns: the left edge, the frame widths, a
  // separator after each frame and two spare ones.
  width += 2;
  BITMAP *b = create_bitmap(width, 50);
  clear_to_color(b, fill);
  if (fill == 255) {
    int x = 1;
    for (int k = 0; k < frames; k++) {
      // The tops cycle through rows 1, 3 and 5, so the loader has to find where each frame begins
      // and cannot assume a common row.
      int y = 1 + (k % 3) * 2;
      // rectfill includes both corners, hence the - 1 on each far side.
      rectfill(b, x, y, x + frame_w(k) - 1, to_bottom ? b->h - 1 : y + frame_h(k) - 1,
               frame_colour(k));
      putpixel(b, x + 1, y + 1, 0);  // transparent pixels are part of a frame
      x += frame_w(k) + 1;
    }
  }
  PALETTE pal;
  test_palette(pal);
  save_bitmap(path.c_str(), b, pal);
  destroy_bitmap(b);
}

// Works from the current folder, which must already hold "characters". The result of mkdir is not
// checked, so a folder that exists is simply used again. The returned path ends in a slash, ready
// for a file name.
std::string folder(const std::string &name) {
  std::string dir = "characters/" + name;
  mkdir(dir.c_str(), 0755);
  return dir + "/";
}

void picture_character(const std::string &name, const std::string &definition, int frames,
                       int fill = 255, bool to_bottom = false) {
  std::string dir = folder(name);
  write_file(dir + name + ".txt", definition);
  write_sheet(dir + name + ".pcx", frames, fill, to_bottom);
}

// The items of a character data file: palette, 15 frames, then `items` - 16 sounds that
// alternate between Allegro samples and Ogg streams.
std::vector<DATAFILE_ITEM> character_items(int items) {
  std::vector<DATAFILE_ITEM> list;
  list.push_back(palette_item());
  // The size test stops a short list early: with 10 items there is the palette and 9 frames.
  for (int k = 0; k < 15 && (int)list.size() < items; k++)
    list.push_back(bitmap_item(frame_w(k), frame_h(k), frame_colour(k)));
  // Lengths tell the sounds apart: the first is a sample of length 300, the second a stream of
  // 501, the third a sample of 302. The tests compare these after loading.
  for (int j = 0; (int)list.size() < items; j++)
    list.push_back(j % 2 ? raw_item(make_ogg(1, 8000, 500 + j)) : sample_item(300 + j));
  return list;
}

// The second definition line names a file that is not written, so loading would fail if that line
// were used.
void datafile_character(const std::string &name, const std::vector<DATAFILE_ITEM> &list) {
  std::string dir = folder(name);
  // Only the first "[datafile]" line counts.
  write_file(dir + name + ".txt", "[datafile] " + name + ".dat\n[datafile] nothing.dat\n");
  write_datafile(dir + name + ".dat", list);
}

void datafile_character(const std::string &name, int items) {
  datafile_character(name, character_items(items));
}

// One folder of characters shared by the tests, covering each way a folder can go wrong.
std::string characters_root;

class Characters : public testing::Test {
 protected:
  // Runs once for the whole suite, which is why the root is a variable outside the class. The
  // tests share these folders, so a test that adds a file must use a name that no definition
  // mentions.
  static void SetUpTestSuite() {
    characters_root = make_scratch_dir("characters");
    ScopedChdir cd(characters_root);
    mkdir("characters", 0755);
    // A sound that is missing must not spoil the character, and the second [pause] line must still
    // be loaded.
    picture_character("hero",
                      "Hero, the test climber\n"
                      "[frames] hero.pcx   # the sheet, a comment after a blank\n"
                      "[greeting] hi.wav\n[edge]\tedge.ogg\n[death] missing.wav\n"
                      "[pause] hi.wav\n[pause] hi2.wav\n[bgmusic] tune.OGG\n",
                      15);
    write_wav("characters/hero/hi.wav");
    write_wav("characters/hero/hi2.wav");
    write_file("characters/hero/edge.ogg", make_ogg(1, 8000, 800));
    write_file("characters/hero/tune.OGG", make_ogg(2, 8000, 1600));
    picture_character("piper", "[bgmusic] tune.ogg\n[frames] piper.pcx\n[bgmusic] tune.MID\n",
                      15);
    // The smallest MIDI file: one track that waits a beat and ends.
    write_file("characters/piper/tune.MID",
               std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\x60\xff\x2f\0", 26));
    write_file("characters/piper/tune.ogg", make_ogg(1, 8000, 100));
    // One frame fewer than a character needs.
    picture_character("fourteen", "[frames] fourteen.pcx\n", 14);
    picture_character("tall", "[frames] tall.pcx\n", 15, 255, true);
    picture_character("solid", "[frames] solid.pcx\n", 15, 3);
    picture_character("blank", "[frames] blank.pcx\n", 0);
    // The [frames] line wins over the [datafile] line before it, and the first [frames] line over
    // the second: neither nothing.dat nor no.pcx exists, yet the character is listed without an
    // alert.
    picture_character("both", "[datafile] nothing.dat\n[frames] both.pcx\n[frames] no.pcx\n",
                      15);
    // The first tag is in capitals and the second has a blank before it, so neither counts and the
    // folder has no picture at all.
    picture_character("shouting", "[FRAMES] shouting.pcx\n [frames] shouting.pcx\n", 15);
    datafile_character("dat17", 17);
    datafile_character("dat24", 24);
    datafile_character("short", 10);
    // A palette item shorter than 256 colours: copying a whole palette from it would read
    // past its end.
    std::vector<DATAFILE_ITEM> items = character_items(17);
    items[0].bytes.resize(48);
    datafile_character("shortpal", items);
    // A large picture where the first sound belongs: its item is no stream of bytes.
    items = character_items(18);
    items[16] = bitmap_item(400, 400, 5);
    datafile_character("picsound", items);
    // Refused for its length alone, so the sheet named here need not exist.
    picture_character(std::string(100, 'n'), "[frames] n.pcx\n", 15);
    // The longest name the options can hold, and one character more.
    for (std::string name : {std::string(63, 'm'), std::string(64, 'w')})
      picture_character(name, "[frames] " + name + ".pcx\n", 15);
    // Complete apart from its name, so only the leading dot can keep it out of the list.
    picture_character(".hidden", "[frames] .hidden.pcx\n", 15);
    write_file("characters/loose.txt", "[frames] loose.pcx\n");
  }

  void SetUp() override {
    cd = new ScopedChdir(characters_root);
    create_log();
    recorded_alerts.clear();
    // The alert goes through a function pointer, so refusals are collected as text here instead of
    // being shown.
    content_alert = record_alert;
    saved_options = game_options;
  }
  void TearDown() override {
    // Also runs after a failed ASSERT, so a test that stops half-way leaves nothing loaded. Some
    // tests have destroyed the character already, so a second call must do no harm.
    destroy_character(&current_character);
    destroy_character_list();
    content_alert = show_content_alert;
    game_options = saved_options;
    // Comes last because destroying a character writes to log.txt in the current folder, which
    // must still be the scratch one.
    delete cd;
  }

  // The list follows the order in which the folders are read, which is not fixed, so tests look
  // entries up by name. Callers use the result as an index straight away and must ask for a listed
  // name.
  int index_of(const char *name) {
    for (int i = 0; i < character_count; i++)
      if (strcmp(character_list[i].name, name) == 0) return i;
    return -1;
  }

  ScopedChdir *cd;
  GAME_OPTIONS saved_options;
};

TEST(DefinitionLines, TagsMatchOnlyAtTheStartWithExactCase) {
  struct {
    const char *tag, *line, *value;  // value null: no match
  } cases[] = {
      {"[frames]", "[frames] hero.pcx\n", "hero.pcx"},
      {"[frames]", "[frames]\t  hero.pcx # sheet\r\n", "hero.pcx"},
      {"[frames]", "[frames]hero.pcx", "hero.pcx"},
      {"[frames]", " [frames] hero.pcx", nullptr},
      {"[frames]", "[FRAMES] hero.pcx", nullptr},
      {"[jumplo]", "[jumphi] a.wav", nullptr},
      {"[edge]", "[edge]\n", ""},
  };
  for (auto c : cases) {
    // A writable copy is needed because cut_at_blank ends the value in place, which a string
    // literal does not allow.
    char line[128];
    snprintf(line, sizeof line, "%s", c.line);
    char *value = find_tag(c.tag, line);
    if (!c.value) {
      EXPECT_EQ(value, nullptr) << c.line;
      continue;
    }
    ASSERT_NE(value, nullptr) << c.line;
    cut_at_blank(value);
    EXPECT_STREQ(value, c.value);
  }
}

TEST_F(Characters, ScanListsUsableFoldersAndSelectsFromTheOptions) {
  // The folder is dat24, so the stored name must match without regard to case.
  snprintf(game_options.character_name, sizeof game_options.character_name, "DAT24");
  ASSERT_EQ(scan_characters(), 1);

  std::vector<std::string> names;
  for (int i = 0; i < character_count; i++) names.push_back(character_list[i].name);
  std::sort(names.begin(), names.end());
  // Sorted because the order of folders varies. "fourteen" and "solid" are listed although their
  // frames cannot be loaded: the scan needs just a preview, and the full set is checked by
  // load_character_frames.
  EXPECT_EQ(names, (std::vector<std::string>{"both", "dat17", "dat24", "fourteen", "hero",
                                             std::string(63, 'm'), "picsound", "piper", "solid",
                                             "tall"}));

  int dat24 = index_of("dat24");
  EXPECT_EQ(selected_character, dat24);
  EXPECT_EQ(character_choice.index, dat24);
  EXPECT_EQ(character_choice.max, character_count - 1);
  // Compares pointers: the choice shows the entry's own bitmap and holds no copy, so it is valid
  // only as long as the list.
  EXPECT_EQ(character_choice.picture, character_list[dat24].preview);

  const CHARACTER_ENTRY &hero = character_list[index_of("hero")];
  EXPECT_EQ(hero.from_datafile, 0);
  ASSERT_NE(hero.preview, nullptr);
  EXPECT_EQ(hero.preview->w, frame_w(0));
  EXPECT_EQ(hero.preview->h, frame_h(0));
  EXPECT_EQ(getpixel(hero.preview, 0, 0), frame_colour(0));
  // The sheet has blue 40 in entry 0, so this black comes from the loader.
  EXPECT_EQ(hero.palette[0].r + hero.palette[0].g + hero.palette[0].b, 0);
  EXPECT_EQ(hero.palette[5].r, 5);
  EXPECT_EQ(character_list[index_of("both")].from_datafile, 0);
  // The preview measures its frame up to the sheet's edge (the sheets are 50 rows high).
  EXPECT_EQ(character_list[index_of("tall")].preview->h, 50 - 1);
  EXPECT_EQ(character_list[dat24].from_datafile, 1);
  EXPECT_EQ(character_list[dat24].preview->w, frame_w(0));

  std::vector<std::string> expected_alerts = {
      "CUSTOM CHARACTER|failed loading: characters/blank/blank.pcx|"
      "transparent color must be index 255 (no such pixel found)",
      "CUSTOM CHARACTER|failed loading: characters/short/short.dat|character will be skipped",
      "CUSTOM CHARACTER|failed loading: characters/shortpal/shortpal.dat|"
      "character will be skipped"};
  std::sort(recorded_alerts.begin(), recorded_alerts.end());
  std::sort(expected_alerts.begin(), expected_alerts.end());
  // Seven folders are left out but only three raise an alert. The one without a usable tag and the
  // two long names are just logged, and the hidden one is passed over in silence.
  EXPECT_EQ(recorded_alerts, expected_alerts);

  std::string log = read_file("log.txt");
  EXPECT_NE(log.find(" hero: ok\n"), std::string::npos);
  EXPECT_NE(log.find(" shouting: error\n"), std::string::npos);
  EXPECT_NE(log.find(" blank: error\n"), std::string::npos);
  for (std::string name : {std::string(100, 'n'), std::string(64, 'w')})
    EXPECT_NE(log.find(" " + name + ": name longer than 63 characters, skipped\n"),
              std::string::npos);
  EXPECT_EQ(log.find("hidden"), std::string::npos);
  EXPECT_EQ(log.find("loose"), std::string::npos);

  // An unknown name keeps the first entry.
  snprintf(game_options.character_name, sizeof game_options.character_name, "nobody");
  // Scans again while the earlier list is still there, so a new scan has to replace it.
  ASSERT_EQ(scan_characters(), 1);
  EXPECT_EQ(selected_character, 0);
}

TEST(CharacterScan, NamesDifferingInCaseSelectTheLastListedAndAnEmptyFolderFails) {
  std::string dir = make_scratch_dir("twins");
  ScopedChdir cd(dir);
  create_log();
  // There is no fixture here, so the test saves the options and puts them back itself.
  GAME_OPTIONS saved = game_options;
  mkdir("characters", 0755);
  EXPECT_EQ(scan_characters(), 0) << "no character at all";

  picture_character("Twin", "[frames] Twin.pcx\n", 15);
  picture_character("twin", "[frames] twin.pcx\n", 15);
  snprintf(game_options.character_name, sizeof game_options.character_name, "TWIN");
  ASSERT_EQ(scan_characters(), 1);
  ASSERT_EQ(character_count, 2);
  // "TWIN" matches both entries. Index 1 shows that the search goes on after the first match and
  // the last one wins, whichever folder was read first.
  EXPECT_EQ(selected_character, 1);
  EXPECT_EQ(ustricmp(character_list[1].name, "twin"), 0);
  destroy_character_list();
  game_options = saved;
}

// Shared characters name their files: those must be files of their own folder. A name that
// steps out of it, one Allegro would read as an item of a data file, and a pipe, which would
// stall the game for good, are refused like files that do not load.
TEST(CharacterFiles, NamesOutsideTheFolderAndPipesAreRefused) {
  std::string dir = make_scratch_dir("outside");
  ScopedChdir cd(dir);
  create_log();
  content_alert = record_alert;
  mkdir("characters", 0755);
  // Everything in this folder is loadable, so a refusal below is due to the path and not to the
  // content.
  picture_character("elsewhere", "[frames] elsewhere.pcx\n", 15);
  write_wav("characters/elsewhere/hi.wav");
  write_file("characters/elsewhere/tune.mid",
             std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\x60\xff\x2f\0", 26));
  folder("c");
  mkdir("characters/c/sub", 0755);
  write_wav("characters/c/sub/hi.wav");
  // Opening a pipe for reading waits until something writes to it, so a loader that opened this
  // one would hang the test.
  ASSERT_EQ(mkfifo("characters/c/pipe.pcx", 0644), 0);
  ASSERT_EQ(mkfifo("characters/c/pipe.wav", 0644), 0);

  // The second path begins in a real subfolder and still climbs out, so looking at the start of a
  // name is not enough.
  struct {
    const char *definition;
    bool preview;
  } pictures[] = {
      {"[frames] ../elsewhere/elsewhere.pcx\n", false},
      {"[frames] sub/../../elsewhere/elsewhere.pcx\n", false},
      {"[datafile] ../elsewhere/elsewhere.pcx#PAL\n", false},
      {"[frames] pipe.pcx\n", false},
  };
  for (auto p : pictures) {
    write_file("characters/c/c.txt", p.definition);
    recorded_alerts.clear();
    int from_datafile = 0;
    PALETTE pal;
    BITMAP *preview = load_character_preview("c", &from_datafile, pal);
    EXPECT_EQ(preview != nullptr, p.preview) << p.definition;
    if (preview) destroy_bitmap(preview);
    EXPECT_EQ(recorded_alerts.size(), 1u) << p.definition << ": the failed-loading alert";
  }

  // The file in the subfolder is the counterexample: a path with a slash is fine as long as it
  // stays inside the character's folder.
  struct {
    const char *file;
    bool loads;
  } sounds[] = {
      {"sub/hi.wav", true},          {"../elsewhere/hi.wav", false},
      {"..", false},                 {"pipe.wav", false},
      {"hi.wav#SOUND", false},
  };
  for (auto snd : sounds) {
    std::string path = std::string("characters/c/") + snd.file;
    SAMPLE *s = load_character_sound("[greeting]", path.c_str());
    EXPECT_EQ(s != nullptr, snd.loads) << snd.file;
    if (s) destroy_sample(s);
  }

  write_file("characters/c/c.txt", "[bgmusic] ../elsewhere/tune.mid\n");
  CHARACTER c;
  init_character(&c, "c", 0);
  // A refused sound or tune does not fail the load; its slot stays empty and the result is still
  // 1.
  EXPECT_EQ(load_character_sounds(&c), 1);
  EXPECT_EQ(c.bg_midi, nullptr);
  destroy_character(&c);

  // A definition that is a pipe leaves the folder out of the list without waiting on it.
  unlink("characters/c/c.txt");
  ASSERT_EQ(mkfifo("characters/c/c.txt", 0644), 0);
  EXPECT_EQ(scan_characters(), 1);
  // "elsewhere" is the one that remains.
  EXPECT_EQ(character_count, 1);
  destroy_character_list();

  std::string log = read_file("log.txt");
  for (const char *line : {"   refused characters/c/../elsewhere/hi.wav: not a file of the character's folder\n",
                           "   refused characters/c/pipe.wav: not a plain file\n",
                           "   refused characters/c/c.txt: not a plain file\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  content_alert = show_content_alert;
}

TEST_F(Characters, PictureCharacterLoadsFramesSoundsAndMusic) {
  init_character(&current_character, "hero", 0);
  ASSERT_EQ(load_character_frames(&current_character), 1);
  for (int k = 0; k < CHARACTER_FRAMES; k++) {
    BITMAP *f = current_character.frames[k];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->w, frame_w(k)) << "frame " << k;
    EXPECT_EQ(f->h, frame_h(k)) << "frame " << k;
    // The corner has the frame's colour, which shows that the cut begins exactly at the frame and
    // takes in no separator.
    EXPECT_EQ(getpixel(f, 0, 0), frame_colour(k));
    EXPECT_EQ(getpixel(f, 1, 1), 0);
  }
  EXPECT_EQ(current_character.palette[0].r + current_character.palette[0].g, 0);
  EXPECT_EQ(current_character.palette[9].r, 9);

  EXPECT_EQ(load_character_sounds(&current_character), 1);
  EXPECT_NE(current_character.greeting, nullptr);
  ASSERT_NE(current_character.edge, nullptr) << "Ogg sound";
  // The same length that the fixture gave make_ogg, so the stream was decoded to its end.
  EXPECT_EQ(current_character.edge->len, 800UL);
  ASSERT_NE(current_character.pause, nullptr);
  EXPECT_EQ(current_character.death, nullptr);
  ASSERT_NE(current_character.bg_music, nullptr) << "extension in capitals is still Ogg";
  EXPECT_NE(current_character.bg_music->stereo, 0);
  EXPECT_EQ(current_character.jump_lo, nullptr);
  EXPECT_EQ(current_character.bg_midi, nullptr);

  destroy_character(&current_character);
  // The fields are reset as well as released, which lets the fixture destroy the character once
  // more.
  EXPECT_STREQ(current_character.name, "none");
  EXPECT_EQ(current_character.frames[0], nullptr);
  EXPECT_EQ(current_character.greeting, nullptr);

  // In the log "yo" and "wazup" are the greeting and the pause sound. The last text is searched
  // for in one piece, so it also checks the order of release and that empty slots leave no line.
  std::string log = read_file("log.txt");
  for (const char *line :
       {"  loading from txtfile\n", "   [greeting]   loading sound characters/hero/hi.wav\n",
        "   [death]      could not open characters/hero/missing.wav\n",
        "   [pause]      loading sound characters/hero/hi2.wav\n",
        "    destroying frames\n    destroying edge\n    destroying yo\n"
        "    destroying wazup\n    destroying bg music\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(Characters, OneSoundFileLogsWhatBecameOfIt) {
  // Has the opening mark of an Ogg file and no more, so it can be opened but not decoded, which
  // has a message of its own.
  write_file("characters/hero/bad.ogg", "OggS but nothing more");
  struct {
    const char *label, *file;
    bool loads;
    const char *failure;  // the line after "loading sound", or null
  } cases[] = {
      {"[greeting]", "hi.wav", true, nullptr},
      {"[edge]", "edge.ogg", true, nullptr},
      {"[death]", "none.wav", false, "   [death]      could not open characters/hero/none.wav\n"},
      {"[jumplo]", "none.ogg", false,
       "   [jumplo]     could not open OGG characters/hero/none.ogg\n"},
      {"[jumphi]", "bad.ogg", false,
       "   [jumphi]     could not load characters/hero/bad.ogg as ogg\n"},
  };
  for (auto c : cases) {
    // A new log for each case, so that the text compared below belongs to this file alone.
    create_log();
    std::string path = std::string("characters/hero/") + c.file;
    SAMPLE *s = load_character_sound(c.label, path.c_str());
    EXPECT_EQ(s != nullptr, c.loads) << c.file;
    if (s) destroy_sample(s);
    char first[256];
    snprintf(first, sizeof first, "   %-12s loading sound %s\n", c.label, path.c_str());
    std::string log = read_file("log.txt");
    // Skips the log's header, which ends in a row of dashes. The comparison then runs to the end
    // of the log, so an extra line fails the case too.
    std::string lines = log.substr(log.find("---\n") + 4);
    EXPECT_EQ(lines.substr(lines.find("   ")), std::string(first) + (c.failure ? c.failure : ""));
  }
}

TEST_F(Characters, TheSheetsLastRowIsNeverPartOfAFrame) {
  init_character(&current_character, "tall", 0);
  ASSERT_EQ(load_character_frames(&current_character), 1);
  for (int k = 0; k < CHARACTER_FRAMES; k++) {
    int top = 1 + (k % 3) * 2;
    // Frame 0 starts at row 1 and comes out 48 rows high, while the scan's preview of the same
    // sheet has 49.
    EXPECT_EQ(current_character.frames[k]->h, 50 - 1 - top) << "frame " << k;
    EXPECT_EQ(current_character.frames[k]->w, frame_w(k)) << "frame " << k;
  }
}

TEST_F(Characters, MidExtensionInAnyCaseGivesMidiMusic) {
  init_character(&current_character, "piper", 0);
  ASSERT_EQ(load_character_frames(&current_character), 1);
  ASSERT_EQ(load_character_sounds(&current_character), 1);
  EXPECT_NE(current_character.bg_midi, nullptr);
  // The Ogg line fills the sample slot; the MIDI line its own slot beside it.
  EXPECT_NE(current_character.bg_music, nullptr);
  destroy_character(&current_character);
  EXPECT_EQ(current_character.bg_midi, nullptr);
  EXPECT_NE(read_file("log.txt").find("    destroying bg music\n    destroying bg midi\n"),
            std::string::npos);
}

TEST_F(Characters, BadSheetsKeepTheGameFromStarting) {
  struct {
    const char *name, *alert;
  } cases[] = {
      {"fourteen",
       "CUSTOM CHARACTER|not enough frames in characters/fourteen/fourteen.pcx|"
       "or unaligned frames (ERR: 14)"},
      // A sheet without 255 is one frame as wide as the sheet bar its last column, which
      // then holds a frame of width 0.
      {"solid",
       "CUSTOM CHARACTER|failed to load characters/solid/solid.pcx|"
       "palette might be messed up or frames are too few or unaligned"},
      {"short", "CUSTOM CHARACTER|failed loading: characters/short/short.dat|"
                "character will be skipped"},
      {"shortpal", "CUSTOM CHARACTER|failed loading: characters/shortpal/shortpal.dat|"
                   "character will be skipped"},
  };
  for (auto c : cases) {
    recorded_alerts.clear();
    // The names that start with "short" are the data file characters.
    init_character(&current_character, c.name, strncmp(c.name, "short", 5) == 0);
    EXPECT_EQ(load_character_frames(&current_character), 0) << c.name;
    EXPECT_EQ(recorded_alerts, std::vector<std::string>{c.alert});
    // A failure must leave no frame behind, not even those cut out before the fault was found.
    for (int k = 0; k < CHARACTER_FRAMES; k++)
      EXPECT_EQ(current_character.frames[k], nullptr) << c.name << " frame " << k;
    EXPECT_EQ(current_character.datafile, nullptr);
    destroy_character(&current_character);
  }
  init_character(&current_character, "absent", 0);
  EXPECT_EQ(load_character_frames(&current_character), 0);
  // Here the sounds fail as well, because there is no definition to read; a missing sound file
  // alone would still give 1.
  EXPECT_EQ(load_character_sounds(&current_character), 0);
}

TEST_F(Characters, DatafileCharacterTakesSoundsOnlyWithTheExtraItem) {
  struct {
    const char *name;
    // Items 16 and up are sounds, but the last item of a file is not taken. With 17 items nothing
    // is left to take, with 24 items 16 to 22 fill seven fields, and with 18 only the picture at
    // 16 is tried and fails.
    int sounds;  // how many of the eight sound fields are filled
  } cases[] = {{"dat17", 0}, {"dat24", 7}, {"picsound", 0}};
  for (auto c : cases) {
    init_character(&current_character, c.name, 1);
    ASSERT_EQ(load_character_frames(&current_character), 1) << c.name;
    ASSERT_NE(current_character.datafile, nullptr);
    EXPECT_EQ(current_character.frames[14]->w, frame_w(14));
    EXPECT_EQ(current_character.palette[0].r + current_character.palette[0].b, 0);
    EXPECT_EQ(current_character.palette[3].b, 60) << "palette entry 3 from the file";
    ASSERT_EQ(load_character_sounds(&current_character), 1);
    SAMPLE *fields[8] = {current_character.jump_lo,  current_character.jump_med,
                         current_character.jump_hi,  current_character.greeting,
                         current_character.pause,    current_character.death,
                         current_character.edge,     current_character.bg_music};
    int filled = 0;
    // Each comparison adds 1 for a filled field and 0 for an empty one.
    for (SAMPLE *s : fields) filled += s != nullptr;
    EXPECT_EQ(filled, c.sounds) << c.name;
    if (c.sounds == 7) {
      EXPECT_EQ(current_character.jump_lo->len, 300UL) << "sample item taken as it is";
      EXPECT_EQ(current_character.jump_med->len, 501UL) << "Ogg item decoded";
      EXPECT_EQ(current_character.bg_music, nullptr);
      // The data file is released before the sounds, as the log below shows, so the sample must be
      // gone from its item or it would be freed twice.
      EXPECT_EQ(current_character.datafile[16].dat, nullptr) << "sample detached";
    }
    destroy_character(&current_character);
    EXPECT_EQ(current_character.datafile, nullptr);
  }
  // The log was started once in SetUp, so it covers all three characters.
  std::string log = read_file("log.txt");
  // The 24-item file: every sound but the music, taken and then released in their orders.
  EXPECT_NE(log.find("  loading from datafile\n    loading jump lo\n    loading jump med\n"
                     "    loading jump hi\n    loading yo\n    loading wazup\n"
                     "    loading falling\n    loading edge\n    destroying datafile\n"
                     "    destroying jump lo\n    destroying jump med\n    destroying jump hi\n"
                     "    destroying fall\n    destroying edge\n    destroying yo\n"
                     "    destroying wazup\n"),
            std::string::npos);
  EXPECT_EQ(log.find("    loading bg music\n"), std::string::npos);
  // An item of another kind is not read as Ogg bytes.
  EXPECT_NE(log.find("    loading jump lo\n   *** sound 16: failed to create ogg from buffer\n"),
            std::string::npos);
}

}  // namespace
