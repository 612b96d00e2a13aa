// The generated content, loaded the way the game loads it: the password-protected main
// data file and sound file, the two default characters, and the generator's determinism.
#include <allegro.h>
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "base/base.h"
#include "content/content.h"
#include "support/test_support.h"

static const std::string run_dir = VANTREL_RUN_DIR;

static DATAFILE *load_protected(const std::string &path, const char *password)
{
  packfile_password(password);
  DATAFILE *d = load_datafile(path.c_str());
  packfile_password(nullptr);
  return d;
}

static int item_count(const DATAFILE *d)
{
  int n = 0;
  while (d[n].type != DAT_END)
    n++;
  return n;
}

// ---- main data file ----

class MainData : public testing::Test {
protected:
  static void SetUpTestSuite() { data = load_protected(run_dir + "/data/data.dat", VANTREL_TEST_DATA_PASSWORD); }
  static void TearDownTestSuite()
  {
    if (data)
      unload_datafile(data);
    data = nullptr;
  }
  static BITMAP *bmp(int i) { return (BITMAP *)data[i].dat; }
  static int count_in_range(BITMAP *b, int lo, int hi)
  {
    int n = 0;
    for (int y = 0; y < b->h; y++)
      for (int x = 0; x < b->w; x++) {
        int c = getpixel(b, x, y);
        n += c >= lo && c <= hi;
      }
    return n;
  }
  static DATAFILE *data;
};
DATAFILE *MainData::data = nullptr;

TEST_F(MainData, OpensOnlyWithThePassword)
{
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(load_protected(run_dir + "/data/data.dat", nullptr), nullptr);
  EXPECT_EQ(load_protected(run_dir + "/data/data.dat", "wrongpw1"), nullptr);
}

TEST_F(MainData, PassesTheGamesOwnStartUpCheck)
{
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(item_count(data), 99);
  const char *problem = check_main_data(data);
  EXPECT_EQ(problem, nullptr) << problem;
  for (int i = 0; i < 99; i++) {
    int want = i == 0 ? DAT_PALETTE : (i >= 43 && i <= 45) ? DAT_FONT : DAT_BITMAP;
    EXPECT_EQ(data[i].type, want) << "item " << i;
  }
}

TEST_F(MainData, SizesThatTheDrawingCodeReliesOn)
{
  ASSERT_NE(data, nullptr);
  struct { int item, w, h; } exact[] = {
    { 54, 640, 480 }, { 94, 640, 480 },
    // Floor pieces: ends overhang by their outline, middles repeat every 16 pixels.
    { 10, 21, 16 }, { 11, 16, 16 }, { 12, 18, 16 }, { 40, 21, 16 }, { 41, 16, 16 }, { 42, 18, 16 },
    // Replay lamps sit 10 pixels apart in the panel.
    { 96, 8, 8 }, { 97, 8, 8 }, { 98, 8, 8 },
  };
  for (auto &e : exact) {
    EXPECT_EQ(bmp(e.item)->w, e.w) << "item " << e.item;
    EXPECT_EQ(bmp(e.item)->h, e.h) << "item " << e.item;
  }
  EXPECT_EQ(bmp(8)->w, 16);
  EXPECT_GE(bmp(8)->h, 100);
  for (int s = 0; s < 11; s++)
    EXPECT_EQ(bmp(11 + 3 * s)->w, 16) << "middle tile of set " << s;
  // The brick is stretched to 32 rows and at most 64 columns.
  EXPECT_EQ(bmp(1)->h, 32);
  EXPECT_LE(bmp(1)->w, 64);
  // The replay panel holds the lamps at +97..+125 and the 117-pixel progress bar at +10.
  EXPECT_GE(bmp(95)->w, 128);
  EXPECT_GE(bmp(95)->h, 32);
  // The browser draws the box at natural size around a 400x410 area.
  EXPECT_GE(bmp(56)->w, 415);
  EXPECT_GE(bmp(56)->h, 410);
}

// Where screens lay a picture over the title background, colour 0 lets the background
// through: the instructions' text area and the highscore window stay opaque.
TEST_F(MainData, OverlaysHideTheTitlePictureBehindTheirText)
{
  ASSERT_NE(data, nullptr);
  auto holes = [&](BITMAP *b, int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++)
        n += getpixel(b, x, y) == 0;
    return n;
  };
  // The panels and the gutters between them, where the moon stands behind.
  EXPECT_EQ(holes(bmp(54), 20, 80, 619, 431), 0);
  // The highscore frame, at (370, 264), is opaque and ends with its border inside the
  // screen, on the right short of its edge.
  BITMAP *frame = bmp(52);
  EXPECT_EQ(holes(frame, 0, 0, frame->w - 1, frame->h - 1), 0);
  EXPECT_LT(370 + frame->w, 640);
  EXPECT_LE(264 + frame->h, 480);
  EXPECT_EQ(getpixel(frame, frame->w - 1, frame->h / 2), 1);
  EXPECT_EQ(getpixel(frame, frame->w / 2, frame->h - 1), 1);
}

TEST_F(MainData, PaletteConventions)
{
  ASSERT_NE(data, nullptr);
  RGB *pal = (RGB *)data[0].dat;
  EXPECT_EQ(pal[0].r + pal[0].g + pal[0].b, 0);
  auto lum = [&](int i) { return pal[i].r * 3 + pal[i].g * 6 + pal[i].b; };
  // The brick ramp runs from dark to light without steps backwards.
  for (int i = 17; i <= 31; i++)
    EXPECT_GT(lum(i), lum(i - 1)) << "ramp entry " << i;
  // Text colours against what they are drawn on: (text, background) pairs.
  struct { int text, back; } pairs[] = {
    { 15, 3 }, { 10, 3 }, { 15, 1 }, { 1, 15 }, { 30, 1 }, { 105, 0 }, { 41, 1 }, { 15, 5 },
  };
  for (auto &p : pairs)
    EXPECT_GT(abs(lum(p.text) - lum(p.back)), 250) << p.text << " on " << p.back;
  // The cycling range holds distinct colours, or rotating it would show nothing.
  std::set<int> cyc;
  for (int i = 224; i <= 239; i++)
    cyc.insert(pal[i].r << 12 | pal[i].g << 6 | pal[i].b);
  EXPECT_EQ(cyc.size(), 16u);
}

TEST_F(MainData, PicturesUseTheirColourRanges)
{
  ASSERT_NE(data, nullptr);
  BITMAP *brick = bmp(1);
  EXPECT_EQ(count_in_range(brick, 16, 31), brick->w * brick->h) << "brick outside the ramp";
  for (int item : { 7, 46, 53, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67 })
    EXPECT_GT(count_in_range(bmp(item), 224, 239), 50) << "item " << item << " does not cycle";
  // The yes/no pictures leave their middle open for the highlight colour.
  for (int item : { 3, 4 })
    EXPECT_GT(count_in_range(bmp(item), 0, 0), 300) << "item " << item;
}

TEST_F(MainData, FontsHoldEveryGlyphTheGameUses)
{
  ASSERT_NE(data, nullptr);
  FONT *large = (FONT *)data[43].dat, *title = (FONT *)data[44].dat, *small = (FONT *)data[45].dat;
  EXPECT_TRUE(is_color_font(large));
  EXPECT_TRUE(is_color_font(title));
  EXPECT_TRUE(is_mono_font(small));
  for (FONT *f : { large, title, small }) {
    EXPECT_EQ(get_font_range_begin(f, 0), 32);
    EXPECT_GE(get_font_range_end(f, 0), 126);
  }
  // The rubout symbol of the initials entry, present where the entry draws it.
  auto has = [](FONT *f, int c) {
    for (int r = 0; r < get_font_ranges(f); r++)
      if (c >= get_font_range_begin(f, r) && c <= get_font_range_end(f, r))
        return true;
    return false;
  };
  EXPECT_TRUE(has(title, 164));
  EXPECT_TRUE(has(large, 164));
  EXPECT_TRUE(has(small, 164));
  // The menu's slider cells: the same width, so a bar of ten has a fixed length, and
  // "}" (full) carries more ink than "{" (empty).
  EXPECT_EQ(text_length(large, "}"), text_length(large, "{"));
  BITMAP *b = create_bitmap(64, 64);
  auto ink = [&](FONT *f, const char *s) {
    clear_to_color(b, 0);
    textout_ex(b, f, s, 0, 0, 15, -1);
    int n = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++)
        n += getpixel(b, x, y) != 0;
    return n;
  };
  EXPECT_GT(ink(large, "}"), ink(large, "{") + 20);
  EXPECT_GT(ink(small, "A"), 0);
  destroy_bitmap(b);
  // Menus step by the line height less 12: the large font must leave room for that.
  EXPECT_GE(text_height(large), 30);
  // The browser shows 270 / text height rows of the small font.
  EXPECT_GE(270 / text_height(small), 15);
}

// ---- sound data file ----

struct MEMORY_STREAM {
  const unsigned char *data;
  long size, pos;
};

static size_t mem_read(void *ptr, size_t size, size_t n, void *src)
{
  MEMORY_STREAM *m = (MEMORY_STREAM *)src;
  size_t avail = (size_t)(m->size - m->pos) / size;
  if (n > avail)
    n = avail;
  memcpy(ptr, m->data + m->pos, n * size);
  m->pos += (long)(n * size);
  return n;
}

static int mem_seek(void *src, ogg_int64_t off, int whence)
{
  MEMORY_STREAM *m = (MEMORY_STREAM *)src;
  long p = whence == SEEK_SET ? (long)off : whence == SEEK_CUR ? m->pos + (long)off : m->size + (long)off;
  if (p < 0 || p > m->size)
    return -1;
  m->pos = p;
  return 0;
}

static long mem_tell(void *src) { return ((MEMORY_STREAM *)src)->pos; }

struct DECODED {
  int ok = 0, channels = 0;
  long rate = 0;
  std::vector<short> pcm;
};

static DECODED decode(const void *data, long size)
{
  DECODED d;
  MEMORY_STREAM m = { (const unsigned char *)data, size, 0 };
  ov_callbacks cb = { mem_read, mem_seek, nullptr, mem_tell };
  OggVorbis_File vf;
  if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0)
    return d;
  vorbis_info *vi = ov_info(&vf, -1);
  d.channels = vi->channels;
  d.rate = vi->rate;
  char buf[8192];
  int section;
  long got;
  while ((got = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) > 0)
    d.pcm.insert(d.pcm.end(), (short *)buf, (short *)(buf + got));
  d.ok = got == 0;
  ov_clear(&vf);
  return d;
}

TEST(SoundData, EveryItemDecodesAtAUsefulLevelWithoutClipping)
{
  DATAFILE *sfx = load_protected(run_dir + "/data/sfx13.dat", VANTREL_TEST_DATA_PASSWORD);
  ASSERT_NE(sfx, nullptr);
  EXPECT_EQ(load_protected(run_dir + "/data/sfx13.dat", nullptr), nullptr);
  ASSERT_EQ(item_count(sfx), 22);
  for (int i = 0; i < 22; i++) {
    DECODED d = decode(sfx[i].dat, sfx[i].size);
    ASSERT_TRUE(d.ok) << "sound " << i;
    ASSERT_FALSE(d.pcm.empty()) << "sound " << i;
    int peak = 0;
    for (short s : d.pcm)
      peak = std::max(peak, abs((int)s));
    EXPECT_GT(peak, 8000) << "sound " << i << " is too quiet";
    EXPECT_LT(peak, 32700) << "sound " << i << " clips";
    double seconds = (double)d.pcm.size() / d.channels / d.rate;
    bool music = i == 2 || i == 3;
    if (music) {
      EXPECT_GE(seconds, 20.0) << "loop " << i;
      // A seamless loop: the jump from the last sample back to the first is no bigger
      // than the signal's ordinary steps between neighbours.
      long n = (long)d.pcm.size() / d.channels;
      double step_sum = 0;
      for (long k = 1; k < n; k++)
        step_sum += abs(d.pcm[k * d.channels] - d.pcm[(k - 1) * d.channels]);
      double mean_step = step_sum / (n - 1);
      int wrap = abs(d.pcm[0] - d.pcm[(n - 1) * d.channels]);
      EXPECT_LT(wrap, mean_step * 8 + 200) << "loop " << i << " clicks";
    } else {
      EXPECT_LT(seconds, 4.0) << "sound " << i;
    }
  }
  unload_datafile(sfx);
}

// ---- characters ----

struct FRAME {
  int x, y, w, h;
};

// The frame-finding rule of the character loader: from the current column, scan columns
// top to bottom for a pixel other than 255; measure its run right and down, never counting
// the picture's last column or row.
static std::vector<FRAME> find_frames(BITMAP *b, int want)
{
  std::vector<FRAME> out;
  int col = 0;
  for (int i = 0; i < want; i++) {
    int fx = -1, fy = -1;
    for (int x = col; x < b->w && fx < 0; x++)
      for (int y = 0; y < b->h; y++)
        if (getpixel(b, x, y) != 255) {
          fx = x;
          fy = y;
          break;
        }
    if (fx < 0)
      break;
    int w = 0, h = 0;
    while (fx + w < b->w - 1 && getpixel(b, fx + w, fy) != 255)
      w++;
    while (fy + h < b->h - 1 && getpixel(b, fx, fy + h) != 255)
      h++;
    out.push_back({ fx, fy, w, h });
    if (w == 0 || h == 0)
      break;
    col = fx + w;
  }
  return out;
}

TEST(Characters, DorvikSheetHoldsFifteenWellFormedFrames)
{
  std::string dir = run_dir + "/characters/dorvik/";
  std::string def = read_file(dir + "dorvik.txt");
  ASSERT_NE(def.find("[frames] dorvik.bmp"), std::string::npos);
  PALETTE pal;
  BITMAP *sheet = load_bitmap((dir + "dorvik.bmp").c_str(), pal);
  ASSERT_NE(sheet, nullptr);
  ASSERT_EQ(bitmap_color_depth(sheet), 8);
  std::vector<FRAME> frames = find_frames(sheet, 16);
  ASSERT_EQ(frames.size(), 15u) << "a 16th frame or too few frames";
  for (size_t i = 0; i < frames.size(); i++) {
    const FRAME &f = frames[i];
    EXPECT_GT(f.w, 20) << "frame " << i;
    EXPECT_GT(f.h, 40) << "frame " << i;
    EXPECT_LT(f.x + f.w, sheet->w - 1) << "frame " << i << " reaches the last column";
    EXPECT_LT(f.y + f.h, sheet->h - 1) << "frame " << i << " reaches the last row";
    // A frame is a solid rectangle: no 255 inside it, and it draws something.
    int drawn = 0;
    for (int y = f.y; y < f.y + f.h; y++)
      for (int x = f.x; x < f.x + f.w; x++) {
        EXPECT_NE(getpixel(sheet, x, y), 255);
        drawn += getpixel(sheet, x, y) != 0;
      }
    EXPECT_GT(drawn, 150) << "frame " << i;
  }
  // Every sound the definition names exists beside it.
  for (const char *tag : { "[greeting] ", "[pause] ", "[death] ", "[jumplo] ", "[jumpmed] ", "[jumphi] ", "[edge] " }) {
    size_t at = def.find(tag);
    ASSERT_NE(at, std::string::npos) << tag;
    std::string file = def.substr(at + strlen(tag), def.find('\n', at) - at - strlen(tag));
    EXPECT_FALSE(read_file(dir + file).empty()) << file;
  }
  destroy_bitmap(sheet);
}

TEST(Characters, PalettesCarryTheGamePalette)
{
  DATAFILE *data = load_protected(run_dir + "/data/data.dat", VANTREL_TEST_DATA_PASSWORD);
  ASSERT_NE(data, nullptr);
  RGB *game = (RGB *)data[0].dat;
  PALETTE sheet_pal;
  BITMAP *sheet = load_bitmap((run_dir + "/characters/dorvik/dorvik.bmp").c_str(), sheet_pal);
  ASSERT_NE(sheet, nullptr);
  DATAFILE *selka = load_datafile((run_dir + "/characters/selka/selka.dat").c_str());
  ASSERT_NE(selka, nullptr);
  RGB *own = (RGB *)selka[0].dat;
  // Every colour the data file's pictures may use is the same in both character palettes;
  // only the band 192..223 is the characters' own.
  for (int i = 1; i < 256; i++) {
    if (i >= 192 && i <= 223)
      continue;
    EXPECT_TRUE(sheet_pal[i].r == game[i].r && sheet_pal[i].g == game[i].g && sheet_pal[i].b == game[i].b) << i;
    EXPECT_TRUE(own[i].r == game[i].r && own[i].g == game[i].g && own[i].b == game[i].b) << i;
  }
  destroy_bitmap(sheet);
  unload_datafile(selka);
  unload_datafile(data);
}

TEST(Characters, SecondCharacterDataFileLayout)
{
  std::string dir = run_dir + "/characters/selka/";
  ASSERT_NE(read_file(dir + "selka.txt").find("[datafile] selka.dat"), std::string::npos);
  ASSERT_EQ(read_file(dir + "selka.txt").find("[frames]"), std::string::npos);
  DATAFILE *d = load_datafile((dir + "selka.dat").c_str());
  ASSERT_NE(d, nullptr) << "the character data file carries no password";
  int n = item_count(d);
  // Sound 16 + j is taken when the file holds 18 + j items: 25 items bring the music too.
  ASSERT_GE(n, 25);
  EXPECT_EQ(d[0].type, DAT_PALETTE);
  for (int i = 1; i <= 15; i++) {
    ASSERT_EQ(d[i].type, DAT_BITMAP) << "frame item " << i;
    BITMAP *f = (BITMAP *)d[i].dat;
    EXPECT_EQ(bitmap_color_depth(f), 8);
    EXPECT_GT(f->w, 20);
    EXPECT_GT(f->h, 40);
  }
  for (int i = 16; i <= 23; i++) {
    if (d[i].type == DAT_SAMPLE) {
      SAMPLE *s = (SAMPLE *)d[i].dat;
      EXPECT_GT(s->len, 1000u) << "sound item " << i;
      EXPECT_LT(s->len, (unsigned)s->freq * 3) << "sound item " << i;
    } else {
      DECODED dec = decode(d[i].dat, d[i].size);
      EXPECT_TRUE(dec.ok && !dec.pcm.empty()) << "sound item " << i << " is neither a sample nor Ogg Vorbis";
    }
  }
  DECODED music = decode(d[23].dat, d[23].size);
  EXPECT_GE((double)music.pcm.size() / music.channels / music.rate, 20.0);
  unload_datafile(d);
}

static int alerts_seen = 0;
static void count_alert(const char *, const char *, const char *) { alerts_seen++; }

TEST(Characters, BothLoadThroughTheGamesOwnLoader)
{
  // A copy of the run folder's characters, so the loader's log stays out of the run folder.
  std::string dir = make_scratch_dir("characters_load");
  std::string cmd = "cp -r '" + run_dir + "/characters' '" + dir + "/'";
  ASSERT_EQ(system(cmd.c_str()), 0);
  ScopedChdir cd(dir);
  CONTENT_ALERT_FUNC old_alert = content_alert;
  content_alert = count_alert;
  alerts_seen = 0;
  ASSERT_EQ(scan_characters(), 1);
  EXPECT_EQ(character_count, 2);
  for (int i = 0; i < character_count; i++) {
    const CHARACTER_ENTRY &e = character_list[i];
    SCOPED_TRACE(e.name);
    bool selka = std::string(e.name) == "selka";
    EXPECT_EQ(e.from_datafile, selka ? 1 : 0);
    ASSERT_NE(e.preview, nullptr);
    CHARACTER c;
    memset(&c, 0, sizeof c);
    init_character(&c, e.name, e.from_datafile);
    ASSERT_EQ(load_character_frames(&c), 1);
    for (int f = 0; f < CHARACTER_FRAMES; f++)
      ASSERT_NE(c.frames[f], nullptr);
    // The frame the play screen hangs 14 left and 51 above the feet: 30 by 52; the two
    // balancing frames hang 11 left and 50 above with their standing foot at the left.
    EXPECT_EQ(c.frames[0]->w, 30);
    EXPECT_EQ(c.frames[0]->h, 52);
    EXPECT_EQ(c.frames[13]->h, 51);
    EXPECT_GT(c.frames[13]->w, c.frames[0]->w);
    EXPECT_EQ(load_character_sounds(&c), 1);
    SAMPLE *sounds[] = { c.jump_lo, c.jump_med, c.jump_hi, c.greeting, c.pause, c.death, c.edge };
    for (SAMPLE *s : sounds)
      EXPECT_NE(s, nullptr);
    // Only the second character brings its own music; the first plays the game's loop.
    EXPECT_EQ(c.bg_music != nullptr, selka);
    destroy_character(&c);
  }
  EXPECT_EQ(alerts_seen, 0);
  destroy_character_list();
  content_alert = old_alert;
}

// ---- the generator ----

static void list_files(const std::string &root, const std::string &rel, std::vector<std::string> &out)
{
  DIR *dir = opendir((root + "/" + rel).c_str());
  if (!dir)
    return;
  while (struct dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string r = rel.empty() ? name : rel + "/" + name;
    if (e->d_type == DT_DIR)
      list_files(root, r, out);
    else
      out.push_back(r);
  }
  closedir(dir);
}

TEST(Generator, TwoRunsWriteIdenticalBytes)
{
  std::string a = make_scratch_dir("contentgen_a"), b = make_scratch_dir("contentgen_b");
  for (const std::string &dir : { a, b }) {
    std::string cmd = std::string("'") + VANTREL_CONTENTGEN + "' '" + dir + "' --password " +
                      VANTREL_TEST_DATA_PASSWORD + " > /dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }
  std::vector<std::string> fa, fb;
  list_files(a, "", fa);
  list_files(b, "", fb);
  std::sort(fa.begin(), fa.end());
  std::sort(fb.begin(), fb.end());
  ASSERT_EQ(fa, fb);
  EXPECT_GE(fa.size(), 6u);
  for (const std::string &f : fa) {
    std::string ba = read_file(a + "/" + f);
    EXPECT_FALSE(ba.empty()) << f;
    EXPECT_TRUE(ba == read_file(b + "/" + f)) << f << " differs between runs";
  }
  // And the build's own run folder was made by the same generator from the same source.
  EXPECT_TRUE(read_file(a + "/data/data.dat") == read_file(run_dir + "/data/data.dat"));
}

TEST(Generator, RefusesABadPassword)
{
  std::string dir = make_scratch_dir("contentgen_pw");
  std::string cmd = std::string("'") + VANTREL_CONTENTGEN + "' '" + dir + "' --password short > /dev/null 2>&1";
  EXPECT_NE(system(cmd.c_str()), 0);
  EXPECT_TRUE(read_file(dir + "/data/data.dat").empty());
}
