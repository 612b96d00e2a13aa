// The vantrel-replay tool run as a program: regression replays kept as data, the recorder,
// and its answers to bad files and bad arguments.
#include "base/base.h"
#include "replay/replay.h"
#include "support/test_support.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Both paths go into shell command lines without quotes, so they must hold no blanks or other
// characters the shell acts on.
static const std::string tool = std::string(VANTREL_RUN_DIR) + "/vantrel-replay";
static const std::string data = std::string(VANTREL_SOURCE_DIR) + "/tests/tools/data/";

struct RUN {
  int code;
  std::string out;
};

// A shell command's exit code and standard output.
static RUN run_command_line(const std::string &command)
{
  RUN r = {-1, ""};
  FILE *p = popen(command.c_str(), "r");
  if (!p)
    return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

static RUN run(const std::string &args)
{
  return run_command_line(tool + " " + args + " 2>/dev/null");
}

// 64-bit FNV-1a as 16 hex digits, so that a long trace can be kept in expected.txt as one word.
// The product wraps modulo 2^64, which the hash relies on. Empty text gives the start value,
// "cbf29ce484222325".
static std::string fnv1a(const std::string &text)
{
  unsigned long long h = 0xcbf29ce484222325ull;
  // The unsigned type matters: a signed char of 128 or more would be sign-extended and flip the
  // upper bits of h too.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", h);
  return hex;
}

// One line of expected.txt, kept as text because it is only compared with text. The fields passes
// and trace hold the whole word with its key, as in "passes=120", not just the value.
struct EXPECTED {
  std::string file, score, floor, combo, passes, trace;
};

// Reads the columns in the order of EXPECTED's fields, separated by blanks. Empty lines and lines
// starting with '#' are skipped; a line with too few words leaves the remaining fields empty.
static std::vector<EXPECTED> expected_results()
{
  std::vector<EXPECTED> list;
  std::ifstream in(data + "expected.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    EXPECTED e;
    words >> e.file >> e.score >> e.floor >> e.combo >> e.passes >> e.trace;
    list.push_back(e);
  }
  return list;
}

TEST(ReplayTool, RegressionReplaysPlayAsRecorded)
{
  std::vector<EXPECTED> list = expected_results();
  // An unreadable expected.txt gives an empty list, and the loop below would then pass without
  // checking anything.
  ASSERT_GE(list.size(), 4u);
  for (const EXPECTED &e : list) {
    SCOPED_TRACE(e.file);
    std::string path = data + e.file;
    EXPECT_EQ(run("verify " + path).code, 0);
    RUN sim = run("simulate --trace " + path);
    ASSERT_EQ(sim.code, 0);
    std::string result = "result " + e.score + " " + e.floor + " " + e.combo + "\n";
    // Must stop the test here: with a shorter output the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(sim.out.size(), result.size());
    EXPECT_EQ(sim.out.substr(sim.out.size() - result.size()), result);
    EXPECT_EQ("trace=" + fnv1a(sim.out), e.trace);
    int lines = 0;
    for (char c : sim.out)
      lines += c == '\n';
    // The result line is no pass, hence the minus one: three pass lines and the result make four
    // newlines and "passes=3".
    EXPECT_EQ("passes=" + std::to_string(lines - 1), e.passes);
    EXPECT_EQ(sim.out.compare(0, 2, "1 "), 0) << "passes are counted from 1";
    // Without --trace only the result line.
    EXPECT_EQ(run("simulate " + path).out, result);
  }
}

// The header fields of a replay file other than its date and checksum, and its log.
static std::string game_part(const std::string &bytes)
{
  // A file shorter than the 98 bytes of header has no game part. Of the header, bytes 42 to 73
  // (the date) and 94 to 97 (the checksum) are left out, since they differ between two recordings
  // of the same game.
  if (bytes.size() < 98)
    return "";
  return bytes.substr(0, 42) + bytes.substr(74, 20) + bytes.substr(98);
}

// Plays each script through make and compares the new file with the stored replay, which ties the
// recorder to the same data the regression test plays back.
TEST(ReplayTool, MakeRecordsTheGameOfItsScript)
{
  std::string dir = make_scratch_dir("tool");
  for (const EXPECTED &e : expected_results()) {
    SCOPED_TRACE(e.file);
    // Drops the four characters of ".kvl": "climb_17.kvl" gives "climb_17", and so
    // "climb_17.script".
    std::string name = e.file.substr(0, e.file.size() - 4);
    std::string script = data + name + ".script";
    std::ifstream in(script);
    // The script's first line is read as five words: a mark, a label, the seed with a comma after
    // it, another label and the rejump value. make takes both settings as options, so they have to
    // be fetched from here.
    std::string hash, word, seed, rejump;
    in >> hash >> word >> seed >> word >> rejump;
    seed = seed.substr(0, seed.size() - 1);  // "17," -> "17"
    std::string out = dir + "/" + e.file;
    // game_part keeps the name in bytes 10 to 41, so this game must be recorded under the name its
    // stored replay carries. The single quotes keep the two words one argument.
    std::string quoted_name = name == "held_jump_42" ? " --name 'Held jump'" : "";
    RUN made = run("make --seed " + seed + " --rejump " + rejump + " --input " + script +
                   quoted_name + " " + out);
    ASSERT_EQ(made.code, 0) << made.out;
    EXPECT_EQ(game_part(read_file(out)), game_part(read_file(data + e.file)));
    EXPECT_EQ(run("verify " + out).code, 0);
    RUN info = run("info " + out);
    EXPECT_EQ(info.code, 0);
    EXPECT_NE(info.out.find("seed: " + seed + "\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("checksum: ok"), std::string::npos);
  }
}

// Runs a program of the build with both its outputs captured.
static RUN run_both(const std::string &program, const std::string &args)
{
  return run_command_line(std::string(VANTREL_RUN_DIR) + "/" + program + " " + args + " 2>&1");
}

// What the programs say on the command line: the version as the server says it, a missing
// file as missing (and a damaged one still as damaged), the length of a game, and a help
// that shows what a player can use.
TEST(ReplayTool, CommandLineTexts)
{
  std::string dir = make_scratch_dir("tooltexts");
  std::string missing = dir + "/missing.kvl";
  std::string good = read_file(data + "climb_17.kvl");
  write_file(dir + "/short.kvl", good.substr(0, good.size() - 3));
  const std::string version = VANTREL_VERSION;
  struct CASE {
    std::string program, args;
    int code;
    std::vector<std::string> says, never;
  } cases[] = {
    {"vantrel-replay", "--version", 0,
     {"vantrel-replay " + version + " (rules of Vantrel " + version + ")\n"}, {}},
    {"vantrel-server", "--version", 0,
     {"vantrel-server " + version + " (rules of Vantrel " + version + ")\n"}, {}},
    {"vantrel", "--version", 0, {"vantrel " + version + "\n"}, {}},
    {"vantrel", "--help", 0, {"Usage: vantrel [REPLAY.kvl]\n", "scale = auto, fit, 1, 2, 3 or 4"},
     {"-check"}},
    {"vantrel-replay", "info " + missing, 2, {"vantrel-replay: no such file: " + missing + "\n"},
     {"not a"}},
    {"vantrel-replay", "verify " + missing, 2, {missing + ": no such file\n"}, {"not a valid"}},
    {"vantrel-replay", "simulate " + missing, 2,
     {"vantrel-replay: no such file: " + missing + "\n"}, {"not a"}},
    {"vantrel-replay", "render " + missing + " -o " + dir + "/out.mp4", 2,
     {"no such file: " + missing}, {"not a valid"}},
    {"vantrel-replay", "info " + dir + "/short.kvl", 2, {"not a replay file, or it cannot be read"},
     {"no such file"}},
    {"vantrel-replay", "verify " + dir + "/short.kvl", 2, {"short.kvl: not a valid replay file\n"},
     {"no such file"}},
    // 905 passes at 50 a second.
    {"vantrel-replay", "info " + data + "climb_17.kvl", 0,
     {"checksum: ok\nlength: 905 passes (0:18)\n"}, {}},
    {"vantrel-replay", "info " + data + "climb_123.kvl", 0, {"length: 1424 passes (0:28)\n"}, {}},
  };
  for (const CASE &c : cases) {
    RUN r = run_both(c.program, c.args);
    EXPECT_EQ(r.code, c.code) << c.program << " " << c.args << "\n" << r.out;
    for (const std::string &text : c.says)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.program << " " << c.args << "\n" << r.out;
    for (const std::string &text : c.never)
      EXPECT_EQ(r.out.find(text), std::string::npos) << c.program << " " << c.args << "\n" << r.out;
  }
}

TEST(ReplayTool, RefusesBadFilesAndArguments)
{
  std::string dir = make_scratch_dir("tool");
  std::string good = read_file(data + "climb_17.kvl");

  // Not loadable: exit 2 for verify and simulate, and info on a file that is no replay.
  write_file(dir + "/short.kvl", good.substr(0, good.size() - 3));
  for (const std::string &f : {dir + "/short.kvl", dir + "/missing.kvl"}) {
    EXPECT_EQ(run("verify " + f).code, 2) << f;
    EXPECT_EQ(run("simulate " + f).code, 2) << f;
    EXPECT_EQ(run("info " + f).code, 2) << f;
  }

  // A damaged byte: info still shows the header but says the checksum fails.
  std::string damaged = good;
  damaged[20] = 'x';
  write_file(dir + "/damaged.kvl", damaged);
  RUN info = run("info " + dir + "/damaged.kvl");
  EXPECT_EQ(info.code, 1);
  EXPECT_NE(info.out.find("checksum: MISMATCH"), std::string::npos);
  EXPECT_EQ(run("verify " + dir + "/damaged.kvl").code, 2);

  // A header that claims another result (with a checksum to match): verify says so.
  REPLAY *r = load_replay((data + "climb_17.kvl").c_str());
  ASSERT_TRUE(r);
  r->score += 10;
  std::string forged = dir + "/forged.kvl";
  ASSERT_EQ(save_replay(forged.c_str(), r, r->count, 0), 0);
  destroy_replay(r);
  RUN verify = run("verify " + forged);
  EXPECT_EQ(verify.code, 1);
  EXPECT_NE(verify.out.find("MISMATCH"), std::string::npos);

  // A replay whose player never falls out runs 100000 passes idle and does not verify.
  REPLAY *idle = create_replay(2);
  idle->seed = 5;
  idle->entries[1].bits = REPLAY_END;
  std::string still = dir + "/still.kvl";
  ASSERT_EQ(save_replay(still.c_str(), idle, 2, 0), 0);
  destroy_replay(idle);
  EXPECT_EQ(run("verify " + still).code, 1);

  // The recorder: bad scripts and a player who never falls write nothing.
  std::string out = dir + "/made.kvl";
  const char *bad_scripts[] = {"10 4\n", "10\n", "ten 2\n", "-1 2\n", "5 2 7\n"};
  for (const char *text : bad_scripts) {
    write_file(dir + "/bad.script", text);
    EXPECT_EQ(run("make --seed 1 --rejump 0 --input " + dir + "/bad.script " + out).code, 2)
        << text;
  }
  write_file(dir + "/idle.script", "# nothing pressed\n\n100 0\n");
  EXPECT_EQ(run("make --seed 1 --rejump 0 --input " + dir + "/idle.script " + out).code, 1);
  EXPECT_TRUE(read_file(out).empty());
  const char *bad_args[] = {
    "make --seed 1 --rejump 1 --input x " ,
    "make --seed 1x --rejump 0 --input x ",
    "make --rejump 0 --input x ",
    "make --seed 1 --rejump 0 ",
    "make --seed 1 --rejump 0 --input /no/such/script ",
  };
  for (const char *args : bad_args)
    EXPECT_EQ(run(std::string(args) + out).code, 2) << args;

  EXPECT_EQ(run("--help").code, 0);
  EXPECT_NE(run("--help").out.find("verify [-j N] FILE"), std::string::npos);
  EXPECT_EQ(run("").code, 2);
  EXPECT_EQ(run("launch " + out).code, 2);
  EXPECT_EQ(run("simulate --fast " + out).code, 2);
}

// The lines of `out` that start with `prefix`.
static int lines_starting(const std::string &out, const std::string &prefix)
{
  // compare cuts its range at the end of the line, so a line shorter than the prefix simply counts
  // as different.
  int n = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    n += line.compare(0, prefix.size(), prefix) == 0;
  return n;
}

TEST(ReplayTool, VerifyTakesManyFilesOneLineEachAndASummary)
{
  std::string dir = make_scratch_dir("toolmany");
  std::vector<std::string> good;
  for (const EXPECTED &e : expected_results())
    good.push_back(data + e.file);
  std::string all;
  for (const std::string &f : good)
    all += " " + f;

  RUN ok = run("verify" + all);
  EXPECT_EQ(ok.code, 0) << ok.out;
  for (const EXPECTED &e : expected_results())
    EXPECT_NE(ok.out.find(data + e.file + ": match " + e.score + " " + e.floor + " " + e.combo +
                          " " + e.passes + "\n"),
              std::string::npos)
        << ok.out;
  EXPECT_NE(ok.out.find(std::to_string(good.size()) + " replays: " + std::to_string(good.size()) +
                        " match, 0 mismatch, 0 not valid\n"),
            std::string::npos)
      << ok.out;

  // One forged result among them: 1. One file that is no replay: 2, whatever else.
  REPLAY *r = load_replay(good[0].c_str());
  ASSERT_TRUE(r);
  r->floor += 1;
  std::string forged = dir + "/forged.kvl";
  ASSERT_EQ(save_replay(forged.c_str(), r, r->count, 0), 0);
  destroy_replay(r);
  RUN one_bad = run("verify" + all + " " + forged);
  EXPECT_EQ(one_bad.code, 1);
  EXPECT_EQ(lines_starting(one_bad.out, forged + ": MISMATCH"), 1) << one_bad.out;
  EXPECT_NE(one_bad.out.find("match, 1 mismatch, 0 not valid\n"), std::string::npos);
  RUN missing = run("verify " + forged + all + " " + dir + "/missing.kvl");
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(lines_starting(missing.out, dir + "/missing.kvl: no such file"), 1);
  EXPECT_NE(missing.out.find("match, 1 mismatch, 1 not valid\n"), std::string::npos);
}

// Many files at once: whatever the number of jobs, the lines come in the order of the
// arguments (the long climb first, finished last) with the same summary and exit code.
TEST(ReplayTool, VerifyOnManyThreadsPrintsWhatOneThreadPrints)
{
  std::string dir = make_scratch_dir("tooljobs");
  std::string all = " " + std::string(VANTREL_SOURCE_DIR) + "/tests/replay/data/long_climb_4.kvl";
  for (int round = 0; round < 3; round++)
    for (const EXPECTED &e : expected_results())
      all += " " + data + e.file;
  REPLAY *r = load_replay((data + expected_results()[0].file).c_str());
  ASSERT_TRUE(r);
  r->combo += 1;
  std::string forged = dir + "/forged.kvl";
  ASSERT_EQ(save_replay(forged.c_str(), r, r->count, 0), 0);
  destroy_replay(r);
  const struct {
    std::string files;
    int code;
  } cases[] = {{all, 0}, {all + " " + forged, 1}, {" " + forged + all + " " + dir + "/none.kvl", 2}};
  for (const auto &c : cases) {
    RUN serial = run("verify -j 1" + c.files);
    EXPECT_EQ(serial.code, c.code) << serial.out;
    for (const char *jobs : {"-j 3 ", "-j8 ", ""}) {
      SCOPED_TRACE(jobs);
      RUN many = run(std::string("verify ") + jobs + c.files.substr(1));
      EXPECT_EQ(many.code, c.code);
      EXPECT_EQ(many.out, serial.out);
    }
  }
  for (const char *bad : {"verify -j 0 ", "verify -j x ", "verify -j ", "verify -j 2"})
    EXPECT_EQ(run(std::string(bad) + (strcmp(bad, "verify -j 2") ? forged : "")).code, 2) << bad;
}

TEST(ReplayTool, ForgedLogsAreMismatchesAtOnce)
{
  std::string dir = make_scratch_dir("toolforged");
  REPLAY *r = load_replay((data + "climb_17.kvl").c_str());
  ASSERT_TRUE(r);
  // Input for a player who has already fallen out, for as long as a run can say.
  r->entries[r->count - 1].bits = CTRL_RIGHT;
  // That is 2147483647 passes. Playing them all would take far too long, so verify has to end at
  // the fall and say why, which the message checked below shows.
  r->entries[r->count - 1].run = 0x7FFFFFFF;
  std::string forged = dir + "/after_fall.kvl";
  ASSERT_EQ(save_replay(forged.c_str(), r, r->count, 0), 0);
  destroy_replay(r);
  RUN v = run("verify " + forged);
  EXPECT_EQ(v.code, 1);
  EXPECT_NE(v.out.find("(the log goes on after the player fell out)"), std::string::npos) << v.out;
}

TEST(ReplayTool, InfoPrintsTextFieldsWithoutTerminatorWithinTheirField)
{
  std::string dir = make_scratch_dir("toolnames");
  std::string bytes = read_file(data + "climb_17.kvl");
  // Makes sure the whole header is there before bytes 10 to 74 are overwritten by index.
  ASSERT_GT(bytes.size(), 98u);
  // Name and date filled to the last byte, and the result after them starts with a letter.
  for (int i = 10; i < 74; i++)
    bytes[i] = i < 42 ? 'N' : 'D';
  // The first byte after the date. A reader that looked for a terminator would run on into it.
  bytes[74] = 'S';
  write_file(dir + "/names.kvl", bytes);
  RUN info = run("info " + dir + "/names.kvl");
  // The newline right after 32 letters is what catches an overrun: a name read too far would go on
  // with D's. The exit code is not checked, because the edits leave the stored checksum out of
  // date.
  EXPECT_NE(info.out.find("name: " + std::string(32, 'N') + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("date: " + std::string(32, 'D') + "\n"), std::string::npos) << info.out;
}

// The tool run with a time limit, standard error included: a hang ends with code 124.
static RUN run_limited(const std::string &args)
{
  return run_command_line("timeout 20 " + tool + " " + args + " 2>&1");
}

// Files that are no regular files, or far bigger than they look: nothing waits on them,
// nothing is written through them, and each answer says what was wrong.
TEST(ReplayTool, PipesDevicesAndOversizedScriptsAreRefusedAtOnce)
{
  std::string dir = make_scratch_dir("tool-odd");
  std::string good = data + "climb_17.kvl";
  ASSERT_EQ(mkfifo((dir + "/pipe.kvl").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.kvl").c_str()), 0);
  write_file(dir + "/victim", "keep me");
  ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/link.kvl").c_str()), 0);
  write_file(dir + "/go.script", "40 2\n");
  write_file(dir + "/long.script", "1 0 " + std::string(300, ' ') + "\n");
  write_file(dir + "/nul.script", std::string("10 2\n\0\n", 7));
  write_file(dir + "/huge.script", "2147483647 0\n");
  write_file(dir + "/sum.script", "30000000 0\n30000000 0\n");
  // A header for 2 GiB of zero entries, which add nothing to the checksum, over a hole: a
  // few kilobytes on disk.
  {
    REPLAY *zero = create_replay(0);
    memset(zero->name, 0, sizeof zero->name);
    memset(zero->date, 0, sizeof zero->date);
    std::string h(REPLAY_HEADER_BYTES, '\0');
    uint32_t count = (2147483647u - REPLAY_HEADER_BYTES) / REPLAY_ENTRY_BYTES;
    uint32_t sum = (uint32_t)replay_checksum(zero);
    destroy_replay(zero);
    h.replace(0, 6, "KVL130");
    for (int i = 0; i < 4; i++) {
      h[6 + i] = (char)(count >> (8 * i));
      h[94 + i] = (char)(sum >> (8 * i));
    }
    write_file(dir + "/sparse.kvl", h);
    ASSERT_EQ(truncate((dir + "/sparse.kvl").c_str(), 2147483647LL), 0);
  }
  const std::string make = "make --seed 1 --rejump 0 ";

  struct {
    const char *what;
    std::string args;
    int code;
    const char *says;
  } cases[] = {
    {"info on a pipe", "info " + dir + "/pipe.kvl", 2, "not a regular file"},
    {"simulate on a pipe", "simulate " + dir + "/pipe.kvl", 2, "not a regular file"},
    {"verify a pipe among replays", "verify " + good + " " + dir + "/pipe.kvl", 2,
     "pipe.kvl: not a regular file"},
    {"verify a device", "verify " + dir + "/zero.kvl", 2, "zero.kvl: not a regular file"},
    {"info on a sparse replay of 2 GiB", "info " + dir + "/sparse.kvl", 2,
     "its log is longer than any game can make"},
    {"verify a sparse replay of 2 GiB", "verify " + dir + "/sparse.kvl", 2,
     "sparse.kvl: its log is longer than any game can make"},
    {"a script from /dev/zero", make + "--input /dev/zero " + dir + "/o.kvl", 2,
     "not a regular file"},
    {"a script from a pipe", make + "--input " + dir + "/pipe.kvl " + dir + "/o.kvl", 2,
     "not a regular file"},
    {"a script line too long", make + "--input " + dir + "/long.script " + dir + "/o.kvl", 2,
     "line 1: longer than 255 bytes"},
    {"a script with a NUL byte", make + "--input " + dir + "/nul.script " + dir + "/o.kvl", 2,
     "line 2: holds a NUL byte"},
    {"one line of 2^31 passes", make + "--input " + dir + "/huge.script " + dir + "/o.kvl", 2,
     "TICKS at most 50000000"},
    {"lines adding up past the pass limit",
     make + "--input " + dir + "/sum.script " + dir + "/o.kvl", 2,
     "line 2: the script holds more than 50000000 passes"},
    {"output onto a pipe", make + "--input " + dir + "/go.script " + dir + "/pipe.kvl", 1,
     "not a regular file (a pipe, socket or device)"},
    {"output onto a link", make + "--input " + dir + "/go.script " + dir + "/link.kvl", 1,
     "a link stands at that name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    RUN r = run_limited(c.args);
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
  struct stat st;
  ASSERT_EQ(lstat((dir + "/pipe.kvl").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still a pipe";
  ASSERT_EQ(lstat((dir + "/link.kvl").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is still a link";
  EXPECT_EQ(read_file(dir + "/victim"), "keep me");
  EXPECT_TRUE(read_file(dir + "/o.kvl").empty());
  unlink((dir + "/sparse.kvl").c_str());
}

// A read-only output is replaced only when asked, as the game's save dialog asks first.
TEST(ReplayTool, MakeReplacesAReadOnlyOutputOnlyWithForce)
{
  std::string dir = make_scratch_dir("tool-ro");
  std::string out = dir + "/kept.kvl";
  write_file(out, "old");
  ASSERT_EQ(chmod(out.c_str(), 0444), 0);
  const std::string make = "make --seed 17 --rejump 0 --input " + data + "climb_17.script ";
  RUN refused = run_limited(make + out);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("not replacing read-only"), std::string::npos) << refused.out;
  // A refusal must leave the old bytes in place, so the check has to come before the file is
  // opened for writing.
  EXPECT_EQ(read_file(out), "old");
  RUN forced = run_limited(make + "--force " + out);
  EXPECT_EQ(forced.code, 0) << forced.out;
  // Loading it shows that the old text was replaced by a complete replay, not merely cut or added
  // to.
  REPLAY *r = load_replay(out.c_str());
  EXPECT_NE(r, nullptr);
  destroy_replay(r);
}
