// Writes the fuzz targets' seed corpora from the game's own files: small data files built from
// items of "data/data.dat", "data/sfx13.dat" and a character's data file, the default
// character's picture and sounds, a written configuration file and the recorded test replays.
// Usage: vantrel_fuzz_seeds RUN_DIR SOURCE_DIR OUT_DIR
#include <allegro.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/base.h"
#include "game/game.h"
#include "scores/scores.h"
#include "ui/ui.h"

namespace {

// Set by main before any seed function runs; the helpers below read them directly.
std::string run_dir, source_dir, out_dir;

// Reads a whole file through Allegro's packfile layer. With packed set, the layer consumes the
// leading magic and expands the data, so the result starts after the magic; otherwise the bytes
// come as stored. An empty result counts as unreadable and ends the program.
std::string read_all(const std::string &path, bool with_password = false, bool packed = false)
{
  if (with_password)
    set_data_password();
  PACKFILE *f = pack_fopen(path.c_str(), packed ? F_READ_PACKED : F_READ);
  std::string bytes;
  if (f) {
    char block[65536];
    long got;
    while ((got = pack_fread(block, sizeof block, f)) > 0)
      bytes.append(block, (size_t)got);
    pack_fclose(f);
  }
  // The password is global to the packfile layer, so it is cleared again before other files are
  // opened.
  if (with_password)
    clear_data_password();
  if (bytes.empty()) {
    fprintf(stderr, "vantrel_fuzz_seeds: cannot read %s\n", path.c_str());
    exit(1);
  }
  return bytes;
}

void write_seed(const std::string &target, const std::string &name, const std::string &bytes)
{
  std::string dir = out_dir + "/" + target;
  // The results of both mkdir calls are ignored because the folders usually exist after the first
  // seed; a real failure shows at fopen.
  mkdir(out_dir.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  FILE *f = fopen((dir + "/" + name).c_str(), "wb");
  if (!f) {
    fprintf(stderr, "vantrel_fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
    exit(1);
  }
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

uint32_t be32(const std::string &b, size_t at)
{
  // The :: is needed: inside this namespace the plain name finds only this string overload.
  return ::be32((const unsigned char *)b.data() + at);
}

void put32(std::string &b, uint32_t v)
{
  // Highest byte first: 768 is written as 00 00 03 00.
  for (int shift = 24; shift >= 0; shift -= 8)
    b += (char)((v >> shift) & 255);
}

struct OBJECT {
  uint32_t type;
  // The bytes after the object's header; datafile_of takes the lengths it writes from here.
  std::string body;
};

// The top-level objects of an unpacked data file (properties dropped).
std::vector<OBJECT> objects_of(const std::string &b)
{
  std::vector<OBJECT> list;
  // The file magic fills bytes 0 to 3 and the object count 4 to 7, so the first object or property
  // starts at 8.
  uint32_t count = be32(b, 4);
  size_t pos = 8;
  for (uint32_t i = 0; i < count; i++) {
    // Several properties may precede an object. Each has a type, a name and a length, four bytes
    // apiece, then its text: a NAME of "PAL0" takes 12 + 4 = 16 bytes.
    while (be32(b, pos) == (uint32_t)DAT_PROPERTY)
      pos += 12 + be32(b, pos + 8);
    // An object's header is 12 bytes as well: type, stored size and a second size, which is passed
    // over.
    uint32_t type = be32(b, pos), size = be32(b, pos + 4);
    list.push_back({ type, b.substr(pos + 12, size) });
    pos += 12 + size;
  }
  return list;
}

// The reverse of objects_of. With name_first, a NAME property goes before the first object, so
// that a seed also carries the property form.
std::string datafile_of(const std::vector<OBJECT> &objects, bool name_first = false)
{
  std::string b;
  put32(b, (uint32_t)DAT_MAGIC);
  put32(b, (uint32_t)objects.size());
  for (size_t i = 0; i < objects.size(); i++) {
    if (name_first && i == 0) {
      put32(b, (uint32_t)DAT_PROPERTY);
      put32(b, (uint32_t)DAT_ID('N', 'A', 'M', 'E'));
      put32(b, 4);
      b += "PAL0";
    }
    // The header is the type, then the body's length in both size fields.
    put32(b, objects[i].type);
    put32(b, (uint32_t)objects[i].body.size());
    put32(b, (uint32_t)objects[i].body.size());
    b += objects[i].body;
  }
  return b;
}

// Indices of the n smallest objects.
std::vector<size_t> smallest(const std::vector<OBJECT> &objects, size_t n)
{
  // Sorts indices rather than objects, so no body is copied.
  std::vector<size_t> order;
  for (size_t i = 0; i < objects.size(); i++)
    order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return objects[a].body.size() < objects[b].body.size(); });
  // The minimum keeps resize from growing a short list with zeros, which would repeat object 0.
  order.resize(std::min(n, order.size()));
  return order;
}

void data_file_seeds(void)
{
  std::vector<OBJECT> data = objects_of(read_all(run_dir + "/data/data.dat", true, true));
  std::vector<OBJECT> sfx = objects_of(read_all(run_dir + "/data/sfx13.dat", true, true));
  // objects_of keeps the file's order, so the ITEM_ numbers index its result. In the small file
  // built here the four items get positions 0 to 3.
  std::vector<OBJECT> main_items = { data[ITEM_PALETTE], data[ITEM_CURSOR], data[ITEM_FONT_SMALL],
                                     data[ITEM_NO] };
  write_seed("fuzz_datafile", "main_items", datafile_of(main_items, true));
  std::vector<OBJECT> sounds;
  for (size_t i : smallest(sfx, 2))
    sounds.push_back(sfx[i]);
  write_seed("fuzz_datafile", "sound_items", datafile_of(sounds));
  // A nested data file's body begins with its object count, so the four bytes of magic are cut
  // off.
  write_seed("fuzz_datafile", "nested", datafile_of({ { (uint32_t)DAT_FILE,
                                                        datafile_of(main_items).substr(4) } }));
  // smallest sorts upwards, so this is the shortest sound.
  write_seed("fuzz_ogg", "sfx_smallest", sounds[0].body);

  // A character data file: palette, 15 frames and two sounds at the first sound positions.
  std::vector<OBJECT> character = objects_of(read_all(run_dir + "/characters/selka/selka.dat", false, true));
  // Copies objects 0 to 15 unchanged, so the two sounds added below land at 16 and 17.
  std::vector<OBJECT> items(character.begin(), character.begin() + 16);
  std::vector<OBJECT> tail(character.begin() + 16, character.end());
  for (size_t i : smallest(tail, 2))
    items.push_back(tail[i]);
  write_seed("fuzz_character_datafile", "character_items", datafile_of(items));
  // This copy is opened as a file and needs the unpacked magic in front; the seed above goes
  // without, because its target adds the magic itself.
  write_seed("character-files", "c.dat", datafile_of(items).insert(0, "slh."));
}

void picture_and_sound_seeds(void)
{
  std::string sheet = read_all(run_dir + "/characters/dorvik/dorvik.bmp");
  // The first byte is the index into the target's list of extensions: 0 bmp, 1 pcx, 2 tga, 3 lbm.
  write_seed("fuzz_frames_picture", "sheet_bmp", std::string(1, '\0') + sheet);
  PALETTE pal;
  BITMAP *b = load_bitmap((run_dir + "/characters/dorvik/dorvik.bmp").c_str(), pal);
  if (!b) {
    fprintf(stderr, "vantrel_fuzz_seeds: cannot load the default character's picture\n");
    exit(1);
  }
  const char *formats[] = { "pcx", "tga" };
  for (int k = 0; k < 2; k++) {
    // save_bitmap chooses the format by extension, so each picture goes through a temporary file
    // that is read back and removed.
    std::string path = out_dir + "/sheet." + formats[k];
    save_bitmap(path.c_str(), b, pal);
    write_seed("fuzz_frames_picture", std::string("sheet_") + formats[k],
               std::string(1, (char)(k + 1)) + read_all(path));
    remove(path.c_str());
  }
  destroy_bitmap(b);
  // A small uncompressed chunky picture of the IFF kind: 4x2 pixels of colour 1 on 255.
  std::string lbm = "BMHD";
  // Twenty bytes, numbers high byte first: width 4, height 2, position 0,0, then 8 planes with no
  // mask and no compression. A list is used because a plain literal would end at the first zero.
  std::string header = { 0, 4, 0, 2, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 1, 0, 4, 0, 2 };
  put32(lbm, (uint32_t)header.size());
  lbm += header + "CMAP";
  put32(lbm, 768);
  // Entry i is the grey (i, i, i): 256 entries of three bytes make the 768 written above.
  for (int i = 0; i < 256; i++)
    lbm += std::string(3, (char)i);
  lbm += "BODY";
  put32(lbm, 8);
  // Two rows of four pixels, one byte each.
  lbm += std::string("\x01\x01\xff\xff\x01\x01\xff\xff", 8);
  std::string form = "FORM";
  // The size counts the "PBM " tag and the chunks but not FORM's own eight bytes: 28 + 776 + 16 =
  // 820 for the chunks, so 824.
  put32(form, (uint32_t)(4 + lbm.size()));
  write_seed("fuzz_frames_picture", "sheet_lbm", std::string(1, '\3') + form + "PBM " + lbm);

  std::string wav = read_all(run_dir + "/characters/dorvik/jumplo.wav");
  std::string ogg = read_all(run_dir + "/characters/dorvik/death.ogg");
  // In this target the first byte picks the file name: 0 sound.wav, 2 sound.ogg, 3 music.mid.
  write_seed("fuzz_character_sound", "jump_wav", std::string(1, '\0') + wav);
  write_seed("fuzz_character_sound", "death_ogg", std::string(1, '\2') + ogg);
  // Two tracks: a tempo and a note ended by running status, and a program change and a note.
  std::string midi = std::string("MThd\0\0\0\6\0\1\0\2\0\x60", 14);
  // Explicit lengths keep the zero bytes inside the literals. In the first track 07 a1 20 is
  // 500,000 microseconds a quarter note, and 3c 00 after the delay 60 reuses status 90, ending the
  // note by velocity 0. In the second, the first 81 40 is a delay of 128 + 64 = 192 ticks and the
  // next 81 is a note-off.
  for (const std::string &track :
       {std::string("\0\xff\x51\x03\x07\xa1\x20\0\x90\x3c\x40\x60\x3c\0\0\xff\x2f\0", 18),
        std::string("\0\xc0\x05\0\x91\x40\x50\x81\x40\x81\x40\0\0\xff\x2f\0", 16)}) {
    midi += "MTrk";
    put32(midi, (uint32_t)track.size());
    midi += track;
  }
  write_seed("fuzz_character_sound", "music_mid", std::string(1, '\3') + midi);
  // The "character-files" names must match those fuzz_character_definition copies into its folder;
  // the definitions below refer to them too.
  write_seed("character-files", "m.mid", midi);
  write_seed("fuzz_ogg", "death", ogg);
  write_seed("character-files", "c.bmp", sheet);
  write_seed("character-files", "s.wav", wav);
  write_seed("character-files", "s.ogg", ogg);

  write_seed("fuzz_character_definition", "dorvik",
             read_all(run_dir + "/characters/dorvik/dorvik.txt"));
  // Mixes a trailing remark, a tab as separator, a file that is not there and [bgmusic] given
  // twice, first as Ogg and then as MIDI.
  write_seed("fuzz_character_definition", "pictures",
             "[frames] c.bmp   the sheet\n[greeting] s.ogg\n[edge]\ts.wav\n[bgmusic] s.ogg\n"
             "[jumplo] s.wav\n[death] missing.wav\n[bgmusic] m.mid\n");
  write_seed("fuzz_character_definition", "datafile", "[datafile] c.dat\n[greeting] s.wav\n");
}

void text_and_record_seeds(void)
{
  write_seed("fuzz_online_files", "tables",
             "vantrel-world-tables 1\nfetched 2026-12-15 01:20\n"
             "today\tAnn Lee\t1234\t120\t31\t7\t\nweek\tAnn Lee\t1234\t120\t31\t7\t\n"
             "all\tbo.b-2\t900\t90\t0\t3\t\n");
  write_seed("fuzz_gamepad", "map", "up = up\ndown = down\nleft = LEFT\nright=right\nb1 = jump\n"
                                    "b2 = fire\nb32 = Jump\n# comment\n[section]\nb3 = left\n");
  // A configuration file as the game writes it, and its unpacked bytes.
  std::string scratch = out_dir + "/config-scratch";
  // save_config works in the current folder, so the program steps into a scratch folder for it.
  mkdir(scratch.c_str(), 0755);
  char old_dir[4096];
  if (!getcwd(old_dir, sizeof old_dir) || chdir(scratch.c_str()) != 0)
    exit(1);
  // Options, tables and controls must hold values before save_config; the tables get the same
  // reset as in fuzz_config.
  reset_options(&game_options);
  score_table = create_hiscore_table();
  floor_table = create_hiscore_table();
  combo_table = create_hiscore_table();
  reset_hiscore_table(score_table, "QMX", 1000, 0);
  reset_hiscore_table(floor_table, "QMX", 1000, 0);
  reset_hiscore_table(combo_table, "QMX", 1000, 0);
  init_controls(&player_controls);
  snprintf(last_player_name, sizeof last_player_name, "%s", "Fuzz");
  save_config();
  // Read twice: as stored, then expanded. The second has lost its magic, which the "unpacked" seed
  // puts back.
  std::string packed = read_all("vantrel.cfg");
  std::string plain = read_all("vantrel.cfg", false, true);
  remove("vantrel.cfg");
  // rmdir below removes only an empty folder, so the log has to go too.
  remove("log.txt");
  // Back before the next write_seed, since out_dir may be a relative path.
  if (chdir(old_dir) != 0)
    exit(1);
  rmdir(scratch.c_str());
  write_seed("fuzz_config", "packed", packed);
  write_seed("fuzz_config", "unpacked", "slh." + plain);

  for (const char *name : { "climb_17.kvl", "held_jump_42.kvl", "idle_tail_42.kvl" })
    write_seed("fuzz_replay", name, read_all(source_dir + "/tests/tools/data/" + name));

  // Score server requests: method byte (0 GET, 1 POST, 2 PUT, 3 DELETE), target, token, body.
  write_seed("fuzz_server_requests", "register", std::string("\1/api/players\n\n") +
                                                     "{\"name\":\"Mira K\"}");
  write_seed("fuzz_server_requests", "rename", std::string("\2/api/players/me\n@\n") +
                                                   "{\"name\":\"Tomas\"}");
  write_seed("fuzz_server_requests", "challenge", std::string("\1/api/challenges\n@\n"));
  // The target replaces "@" with a valid token and "@R" with the recorded game, so the seed itself
  // stays tiny.
  write_seed("fuzz_server_requests", "submit",
             std::string("\1/api/runs?challenge=1&version=1.3.1\n@\n@R"));
  write_seed("fuzz_server_requests", "tables",
             std::string("\0/api/tables?board=combo&period=week\n@\n"));
  write_seed("fuzz_server_requests", "page", std::string("\0/?period=today\n\n"));
  write_seed("fuzz_server_requests", "replay", std::string("\0/api/runs/1/replay\n\n"));

  // Server answers: a call byte, then each answer as a status byte (0 200, 1 201, 3 401,
  // 9 429), a length of two bytes and the body.
  auto answer = [](int status, const std::string &body) {
    // Low byte of the length first, as net_request reads it: a body of 308 bytes gets 34 01. Two
    // bytes limit a body to 65,535.
    return std::string(1, (char)status) + (char)(body.size() & 255) + (char)(body.size() >> 8) +
           body;
  };
  const std::string entry = "{\"rank\":1,\"run\":5,\"player\":\"Mira K\",\"score\":900,"
                            "\"floor\":40,\"combo\":7,\"passes\":2000,\"date\":\"x\"}";
  const std::string table = "{\"entries\":[" + entry + "],\"you\":" + entry + "}";
  // The call byte 0 is built by count, because the literal "\0" would add nothing.
  write_seed("fuzz_server_answers", "register",
             std::string(1, '\0') + answer(1, "{\"id\":7,\"name\":\"Mira K\",\"token\":\"7.abc\"}"));
  write_seed("fuzz_server_answers", "challenge",
             "\1" + answer(1, "{\"id\":12,\"kind\":\"ordinary\",\"issued\":1,\"expires\":2}"));
  write_seed("fuzz_server_answers", "start",
             "\2" + answer(0, "{\"id\":12,\"seed\":42,\"opened\":3,\"late_seconds\":30}"));
  write_seed("fuzz_server_answers", "daily-challenge",
             "\3" + answer(1, "{\"id\":12,\"seed\":42,\"day\":\"2027-01-03\",\"issued\":1,"
                               "\"expires\":2}"));
  // Answers are consumed in order: the run's own first, then three tables. The null covers a
  // period without an earlier rank.
  write_seed("fuzz_server_answers", "submit",
             "\4" + answer(1, "{\"run\":5,\"score\":900,\"floor\":40,\"combo\":7,\"passes\":"
                               "2000,\"previous_ranks\":{\"today\":4,\"week\":null,\"all\":9}}") +
               answer(0, table) + answer(0, table) + answer(0, table));
  write_seed("fuzz_server_answers", "tables",
             "\5" + answer(0, table) + answer(0, table) + answer(0, table));
  write_seed("fuzz_server_answers", "daily",
             "\6" + answer(0, "{\"day\":\"2027-01-03\",\"seed\":42,\"entries\":[" + entry +
                               "],\"you\":null}"));
  // Status byte 9 gives 429, and the message carries an escape character, which screen_text would
  // reject if it reached the error text unchanged.
  write_seed("fuzz_server_answers", "refused",
             "\7" + answer(9, "{\"error\":\"rate_limited\",\"message\":\"Too many\x1b[2J\"}"));
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc != 4) {
    fprintf(stderr, "usage: vantrel_fuzz_seeds RUN_DIR SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  run_dir = argv[1];
  source_dir = argv[2];
  out_dir = argv[3];
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
    return 1;
  // Must come before the picture is loaded: load_bitmap converts to the current depth, and 8 bits
  // keep the palette indices.
  set_color_depth(8);
  data_file_seeds();
  picture_and_sound_seeds();
  text_and_record_seeds();
  return 0;
}
