// vantrel_contentgen: writes the game's content into a run folder.
//   vantrel_contentgen <run folder> [--password PW] [--fonts DIR] [--contact-sheet FILE] [--dump DIR]
//   vantrel_contentgen --icons DIR     (only the desktop icons, in hicolor layout)
// The build runs it with the data-file password; tests run it into scratch folders.
#include "contentgen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef VANTREL_DATA_PASSWORD
#define VANTREL_DATA_PASSWORD ""
#endif

// Advances the caller's state in place and returns it, so each seed gives one fixed sequence:
// state 1 becomes 8193 after the first shift, stays 8193 after the second and ends as 270369. A
// state of zero stays zero for good, so seeds must be non-zero. One extra call in a drawing loop
// shifts every later value taken from that seed.
uint32_t cg_rand(uint32_t &state)
{
  // xorshift32: small, fixed and the same on every machine.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Makes one level only, so a parent has to be made before its child. A path that already exists
// counts as success, which lets a run go into a folder from an earlier one.
int cg_mkdir(const std::string &path)
{
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
    return 0;
  return -1;
}

int write_bytes(const std::string &path, const BYTES &b)
{
  FILE *f = fopen(path.c_str(), "wb");
  if (!f)
    return -1;
  size_t n = fwrite(b.data(), 1, b.size(), f);
  // The close comes first in the condition so that it happens even after a short write. Buffered
  // bytes may reach the disk only at that point, so its result counts as much as the number
  // written.
  int bad = fclose(f) != 0 || n != b.size();
  return bad ? -1 : 0;
}

// Does not return, so callers need no else branch. Leaving through exit still runs the handlers
// that install_allegro registered with atexit.
static void fail(const char *what, const std::string &path)
{
  fprintf(stderr, "contentgen: %s %s\n", what, path.c_str());
  exit(1);
}

int main(int argc, char **argv)
{
  // Handled before the normal parsing because this mode needs neither a run folder nor a password.
  if (argc == 3 && std::string(argv[1]) == "--icons") {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
      return 1;
    PALETTE pal;
    build_palette(pal);
    if (write_icons(argv[2], pal) != 0)
      fail("cannot write the icons into", argv[2]);
    return 0;
  }
  std::string run_dir, password = VANTREL_DATA_PASSWORD, font_dir = "/usr/share/fonts/truetype/dejavu", sheet, dump;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // An option given last, without its value, fails the bounds test and falls through to the
    // usage message, since its leading dash also keeps it from being taken as the run folder.
    if (a == "--password" && i + 1 < argc)
      password = argv[++i];
    else if (a == "--fonts" && i + 1 < argc)
      font_dir = argv[++i];
    else if (a == "--contact-sheet" && i + 1 < argc)
      sheet = argv[++i];
    else if (a == "--dump" && i + 1 < argc)
      dump = argv[++i];
    else if (run_dir.empty() && a[0] != '-')
      run_dir = a;
    else {
      fprintf(stderr, "usage: %s <run folder> [--password PW] [--fonts DIR] [--contact-sheet FILE] [--dump DIR]\n", argv[0]);
      return 2;
    }
  }
  if (run_dir.empty()) {
    fprintf(stderr, "usage: %s <run folder> [--password PW] [--fonts DIR] [--contact-sheet FILE] [--dump DIR]\n", argv[0]);
    return 2;
  }
  // Checks whichever password won, the built-in one or the one from the command line, before
  // anything is written.
  if (password.size() != 8) {
    fprintf(stderr, "contentgen: the data-file password must be eight characters\n");
    return 2;
  }
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    fprintf(stderr, "contentgen: cannot start Allegro\n");
    return 1;
  }
  cg_mkdir(run_dir);
  cg_mkdir(run_dir + "/data");
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char scratch_buf[] = "/tmp/vantrel-contentgen-XXXXXX";
  if (!mkdtemp(scratch_buf))
    fail("cannot make a scratch folder in", "/tmp");
  std::string scratch = scratch_buf;

  PALETTE pal;
  build_palette(pal);
  FONTS fonts;
  build_fonts(fonts, font_dir);
  std::vector<BITMAP *> pics = build_pictures(fonts, pal);

  std::vector<DATA_ITEM> items;
  // Position in the data file equals index in pics. Entries 0 and 43 to 45 are null there, and
  // they are exactly the ones filled from the palette and the fonts here.
  for (int i = 0; i < 99; i++) {
    char name[16];
    snprintf(name, sizeof name, "ITEM%02d", i);
    if (i == 0)
      items.push_back({ DAT_PALETTE, name, palette_body(pal) });
    else if (i == 43)
      items.push_back({ DAT_FONT, name, font_body(fonts.large) });
    else if (i == 44)
      items.push_back({ DAT_FONT, name, font_body(fonts.title) });
    else if (i == 45)
      items.push_back({ DAT_FONT, name, font_body(fonts.small) });
    else
      items.push_back({ DAT_BITMAP, name, bitmap_body(pics[i]) });
  }
  if (write_datafile(run_dir + "/data/data.dat", items, password.c_str()) != 0)
    fail("cannot write", run_dir + "/data/data.dat");

  if (write_web_files(run_dir + "/web", pics, pal) != 0)
    fail("cannot write the server's pictures into", run_dir + "/web");

  if (!sheet.empty()) {
    BITMAP *s = build_contact_sheet(pics, fonts);
    if (save_bitmap(sheet.c_str(), s, pal) != 0)
      fail("cannot write", sheet);
    destroy_bitmap(s);
  }
  if (!dump.empty()) {
    // Every picture on its own, for a close look.
    cg_mkdir(dump);
    for (int i = 0; i < 99; i++)
      if (pics[i]) {
        char name[32];
        snprintf(name, sizeof name, "/item%02d.bmp", i);
        save_bitmap((dump + name).c_str(), pics[i], pal);
      }
    build_previews(pics, fonts, pal, dump);
  }
  // The web files, contact sheet and dump all read these bitmaps, so they are freed only now.
  for (BITMAP *b : pics)
    if (b)
      destroy_bitmap(b);

  static const char *sound_names[22] = { "aight", "amazing", "bg_beat", "bg_meny", "cheer", "extreme",
                                         "fantastic", "gameover", "good", "great", "hurryup",
                                         "menu_change", "menu_choose", "ring", "splat", "splendid",
                                         "step", "super", "sweet", "tryagain", "unbelievable", "wow" };
  // Sounds are paired with sound_names by index alone, so both must keep the same order and hold
  // at least 22 entries.
  std::vector<PCM> sounds = build_sound_set(scratch);
  std::vector<DATA_ITEM> sfx;
  for (int i = 0; i < 22 && !dump.empty(); i++)
    write_wav(dump + "/" + sound_names[i] + ".wav", sounds[i]);
  for (int i = 0; i < 22; i++) {
    // Indices 2 and 3 are bg_beat and bg_meny; reordering the names means changing these numbers
    // too.
    bool music = i == 2 || i == 3;
    sfx.push_back({ DAT_DATA, sound_names[i], encode_ogg(sounds[i], music ? 0.3f : 0.4f, 1000 + i) });
  }
  if (write_datafile(run_dir + "/data/sfx13.dat", sfx, password.c_str()) != 0)
    fail("cannot write", run_dir + "/data/sfx13.dat");

  if (build_characters(run_dir, pal, scratch) != 0)
    fail("cannot write the characters into", run_dir + "/characters");
  // Removes the folder only if it is empty, so it has to follow the last step that is handed the
  // scratch path.
  rmdir(scratch.c_str());
  return 0;
}
