// vantrel-replay: the replay files of the game, headless. Shows a file's header, plays a
// replay through the game's rules and compares the result with its header, traces every
// pass, and records a game from an input script as a live game is recorded.
#include "game/game.h"
#include "replay/replay.h"
#include "ui/ui.h"
#include "online_commands.h"
#include "base/base.h"

#include <allegro.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Works on replay files without a window. main offers the command to run_online_command first,
// then matches the local ones. info, verify and simulate load a replay and play it through the
// game's rules; make goes the other way, recording a game from a script and saving it; render
// replaces this process with a separate program. The commands free their replays themselves and
// return the exit code: 0 for success, 2 for input or arguments that cannot be used, and 1 mostly
// for a result that does not hold or a file that cannot be written.
static const char usage[] =
  "usage: vantrel-replay COMMAND ...\n"
  "\n"
  "  info FILE              print the header of a replay file, whether its checksum holds\n"
  "                         and the game's length (passes and m:ss, played through the\n"
  "                         game's rules)\n"
  "  verify [-j N] FILE...  play each replay through the game's rules (without what only\n"
  "                         decorates: particles, sounds) and print one line per file, in\n"
  "                         the order given, and a summary; exit 0 when score, floor and\n"
  "                         best combo of every file match its header, 2 when a file does\n"
  "                         not load, 1 otherwise; -j N plays N files at once (default:\n"
  "                         one per core)\n"
  "  simulate FILE [--trace]\n"
  "                         play the replay; with --trace print one line per pass:\n"
  "                         pass x y vx vy jump_state floor scroll combo_timer combo_floors\n"
  "                         combo_points best_combo death_counter\n"
  "  make --seed S --rejump 0|-1 --input SCRIPT [--name NAME] [--trace] [--force] OUT.kvl\n"
  "                         record a game from a script of lines \"TICKS BITS\" (hold BITS,\n"
  "                         a sum of 1 left, 2 right and 16 jump, for TICKS passes; lines\n"
  "                         starting with # are comments); afterwards nothing is pressed\n"
  "                         until the player has fallen out, then jump ends the game;\n"
  "                         --trace prints the passes of the recorded game as simulate does;\n"
  "                         OUT is replaced only when it is a regular file, a read-only one\n"
  "                         only with --force; the script is at most 50000000 passes\n"
  "  render FILE -o OUT [--scale 1..4] [--from S] [--to S] [--whole] [--no-sound]\n"
  "         [--server-name TEXT] [--player-name TEXT] [--max-size SIZE] [--poster FILE.png]\n"
  "         [--quality low|medium|high|lossless] [--character NAME]\n"
  "         [--eye-candy lots|some|none] [--music-volume V] [--sound-volume V] [--quiet]\n"
  "         [--force]\n"
  "                         make a video of the replay as the replay viewer shows it\n"
  "                         (without its panel): OUT ending in .mp4 (H.264, AAC sound),\n"
  "                         .webm (VP9, Opus sound) or .gif (the game's 8-bit frames, no\n"
  "                         sound); --from and --to in seconds of the game; character, eye\n"
  "                         candy and volumes (0-255) as in the game's saved options unless\n"
  "                         given; a progress bar on a terminal unless --quiet.\n"
  "                         A clip starts 2 s before the first floor is gained, opens with\n"
  "                         a 1 s title card and holds its last frame under a 3 s end card\n"
  "                         (player, score, floor, best combo, date, --server-name);\n"
  "                         --whole gives the whole game without cards. A GIF stays under\n"
  "                         8 MB (--max-size 8M; 0 for no limit): past it, fewer frames a\n"
  "                         second (down to 10), then only its last part, and it says so.\n"
  "                         --poster also writes the end card (or the last frame) as PNG.\n"
  "                         The replay is checked as verify checks it; OUT appears only\n"
  "                         when complete (Ctrl-C leaves nothing under its name)\n"
  "  --help                 this text\n"
  "  --version              the version of the tool and of the game's rules\n";

// A null detail prints the message alone, so callers can pass an option's text straight on even
// when it was never given.
static int fail(int code, const char *message, const char *detail)
{
  if (detail)
    fprintf(stderr, "vantrel-replay: %s: %s\n", message, detail);
  else
    fprintf(stderr, "vantrel-replay: %s\n", message);
  return code;
}

// Prints a fixed text field up to its NUL (at most 32 characters).
static std::string field_text(const char *field)
{
  // The field need not end in a NUL: strnlen stops at 32 bytes, so a full field is not read past
  // its end.
  return std::string(field, strnlen(field, 32));
}

// Why a file did not load, when it is not the content's fault.
static const char *load_problem(const char *path, const char *otherwise)
{
  // Called after a load has failed, it looks at the path afresh and goes from the plainest cause
  // to the rarest: missing, not a regular file, then a header with an impossible count. When none
  // fits, the caller's own wording is returned.
  struct stat st;
  if (stat(path, &st) != 0 && errno == ENOENT)
    return "no such file";
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
    return "not a regular file";
  // A replay's header whose log no game can make (a forged file, often a hole on disk).
  int fd = open_regular_file(path, &st);
  if (fd >= 0) {
    // The ten bytes are the six of "KVL130" and a 32-bit little-endian number, the count of log
    // entries. A count from 0x80000000 up, negative as a signed number, gets the general message
    // instead.
    unsigned char head[10];
    ssize_t got = read(fd, head, sizeof head);
    close(fd);
    if (got == (ssize_t)sizeof head && memcmp(head, "KVL130", 6) == 0 &&
        le32(head + 6) > (uint32_t)REPLAY_MAX_ENTRIES && le32(head + 6) < 0x80000000u)
      return "its log is longer than any game can make";
  }
  return otherwise;
}

static int command_info(const char *path)
{
  // Loaded without the checks that load_replay makes, so the header of a file whose checksum fails
  // can still be shown. Only the checksum decides between exit codes 0 and 1; an unknown length
  // does not.
  REPLAY *r = load_replay_unchecked(path);
  if (!r)
    return fail(2, load_problem(path, "not a replay file, or it cannot be read"), path);
  int holds = replay_checksum(r) == r->checksum;
  printf("name: %s\n", field_text(r->name).c_str());
  printf("date: %s\n", field_text(r->date).c_str());
  printf("score: %d\n", r->score);
  printf("floor: %d\n", r->floor);
  printf("combo: %d\n", r->combo);
  printf("rejump: %d\n", r->rejump);
  printf("seed: %d\n", r->seed);
  printf("entries: %d\n", r->count);
  printf("checksum: %s\n", holds ? "ok" : "MISMATCH");
  // The length is the game played through, not the log's size: the log ends with the
  // press after the fall, and a game that never ends is said to.
  GAME_OUTCOME out;
  // The verdict is not used here, only the outcome: how many passes were played and how the game
  // ended.
  verify_replay(r, &out);
  // 50 passes make a second: 3725 passes are 74 whole seconds, printed as 1:14.
  if (out.finished && !out.overrun)
    printf("length: %d passes (%d:%02d)\n", out.passes, out.passes / 50 / 60,
           out.passes / 50 % 60);
  else
    printf("length: unknown (%s)\n", out.overrun ? "the log goes on after the player fell out"
                                                 : "the player never fell out");
  destroy_replay(r);
  return holds ? 0 : 1;
}

// Declared ahead because command_verify needs it before its definition.
static int parse_int(const char *text, long long low, long long high, long long *value);

// The values double as indexes into the totals of command_verify, so they must stay 0, 1 and 2.
enum { VERIFY_MATCH, VERIFY_MISMATCH, VERIFY_UNREADABLE };

// Decides one replay and writes its line into *line. Safe on any thread.
static int verify_one(const char *path, std::string *line)
{
  char text[1024];
  REPLAY *r = load_replay(path);
  if (!r) {
    snprintf(text, sizeof text, "%s: %s\n", path, load_problem(path, "not a valid replay file"));
    *line = text;
    return VERIFY_UNREADABLE;
  }
  // Copied out because the replay is destroyed before the lines that show these numbers are
  // written.
  int score = r->score, floor = r->floor, combo = r->combo;
  GAME_OUTCOME out;
  bool same = verify_replay(r, &out);
  destroy_replay(r);
  if (same) {
    snprintf(text, sizeof text, "%s: match score=%d floor=%d combo=%d passes=%d\n", path,
             score, floor, combo, out.passes);
    *line = text;
    return VERIFY_MATCH;
  }
  // Overrun is looked at before finished, so it names the cause when both would apply. The text
  // stays empty when the game ended properly and only the numbers differ.
  const char *why = out.overrun    ? " (the log goes on after the player fell out)"
                    : !out.finished ? " (the player never fell out)"
                                    : "";
  snprintf(text, sizeof text,
           "%s: MISMATCH recorded score=%d floor=%d combo=%d, played score=%d floor=%d "
           "combo=%d passes=%d%s\n",
           path, score, floor, combo, out.score, out.floor, out.combo, out.passes, why);
  *line = text;
  return VERIFY_MISMATCH;
}

// The files are decided on `jobs` threads, each playing its own games; their lines are
// printed in the order of the arguments, each as soon as it and those before it are done.
static int command_verify(int argc, char **argv)
{
  // hardware_concurrency may return 0 when the number is not known; one thread is used then.
  long long jobs = std::thread::hardware_concurrency();
  if (jobs < 1)
    jobs = 1;
  int first = 0;
  if (argc >= 1 && !strncmp(argv[0], "-j", 2)) {
    // Accepts "-j4" and "-j 4". The first form uses up one argument and the second two, which sets
    // where the files begin. A bare "-j" gives a null value, which parse_int refuses.
    const char *value = argv[0][2] ? argv[0] + 2 : argc >= 2 ? argv[1] : nullptr;
    if (!parse_int(value, 1, 1024, &jobs))
      return fail(2, "-j needs a number of files to play at once, 1 to 1024", value);
    first = argv[0][2] ? 1 : 2;
  }
  int count = argc - first;
  char **paths = argv + first;
  if (count < 1)
    return fail(2, "verify needs at least one replay file", 0);
  // More threads than files would find nothing to do.
  if (jobs > count)
    jobs = count;

  // One slot for each file, made before the threads start and never resized, so the workers can
  // write by index. The lock guards all three vectors.
  std::vector<std::string> lines(count);
  std::vector<int> verdicts(count);
  std::vector<char> done(count, 0);
  std::mutex lock;
  std::condition_variable finished;
  std::atomic<int> next(0);
  auto work = [&] {
    // The atomic increment hands each index to exactly one worker, and a worker ends when it draws
    // one past the last file. This shares out long and short replays evenly without a queue.
    for (int i; (i = next++) < count;) {
      std::string line;
      // Played outside the lock; holding it here would make the files run one after another.
      int verdict = verify_one(paths[i], &line);
      std::lock_guard<std::mutex> hold(lock);
      lines[i] = std::move(line);
      verdicts[i] = verdict;
      done[i] = 1;
      // Waking one thread is enough, since only the main thread waits.
      finished.notify_one();
    }
  };
  std::vector<std::thread> workers;
  for (long long t = 0; t < jobs; t++)
    workers.emplace_back(work);
  int totals[3] = {0, 0, 0};
  for (int i = 0; i < count; i++) {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is tested before sleeping and after each wakeup, so a file finished earlier is
    // not missed and news of another file does not pass for this one. If file 2 is done before
    // file 0, its line waits in its slot until 0 and 1 are printed.
    finished.wait(hold, [&] { return done[i] != 0; });
    std::string line = std::move(lines[i]);
    // Released before printing, so that a slow terminal does not hold up the workers.
    hold.unlock();
    fputs(line.c_str(), stdout);
    fflush(stdout);
    // Read without the lock: the worker wrote this verdict before it set done[i], and does not
    // touch it again.
    totals[verdicts[i]]++;
  }
  // A std::thread destroyed while still joinable ends the program, so each one is joined even
  // though all results are in.
  for (std::thread &w : workers)
    w.join();
  printf("%d replays: %d match, %d mismatch, %d not valid\n", count, totals[VERIFY_MATCH],
         totals[VERIFY_MISMATCH], totals[VERIFY_UNREADABLE]);
  // One file that does not load outweighs any number of mismatches in the exit code.
  if (totals[VERIFY_UNREADABLE])
    return 2;
  return totals[VERIFY_MISMATCH] ? 1 : 0;
}

// Given to both simulate and make, so their traces can be compared line by line. 17 significant
// digits are enough to read a double back exactly, so even the smallest difference in position or
// speed shows.
static void print_pass(const GAME *, const PASS_SNAPSHOT *s, void *)
{
  printf("%d %.17g %.17g %.17g %.17g %d %d %d %d %d %d %d %d\n", s->pass, s->x, s->y, s->vx,
         s->vy, s->jump_state, s->floor, s->scroll, s->combo_timer, s->combo_floors,
         s->combo_points, s->best_combo, s->death_counter);
}

static int command_simulate(const char *path, int trace)
{
  REPLAY *r = load_replay(path);
  if (!r)
    return fail(2, load_problem(path, "not a valid replay file"), path);
  GAME game;
  // The game has to be initialised before simulate_replay plays into it.
  init_game(&game);
  GAME_OUTCOME out;
  // Without --trace the callback is null and only the result line is printed. The result is not
  // compared with the header, so the exit code is 0 whatever it is.
  simulate_replay(&game, r, &out, trace ? print_pass : 0, 0);
  destroy_replay(r);
  printf("result score=%d floor=%d combo=%d\n", out.score, out.floor, out.combo);
  return 0;
}

// Null, empty text, trailing characters, overflow and values outside low to high all return 0 and
// leave *value alone. With bounds of 0 and 255, "16" is taken while "16x" and "256" are refused.
static int parse_int(const char *text, long long low, long long high, long long *value)
{
  if (!text || !*text)
    return 0;
  char *end = 0;
  // strtoll sets errno on overflow but does not clear it on success, so an old error has to be
  // cleared first.
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (errno || *end || v < low || v > high)
    return 0;
  *value = v;
  return 1;
}

// What a script may be: a regular file of text lines, none longer than a line needs to be.
// The passes it asks for are bounded by REPLAY_PASS_LIMIT, which verification plays at most.
enum { SCRIPT_MAX_BYTES = 64 << 20, SCRIPT_MAX_LINE = 255 };

// Reads "TICKS BITS" lines. Returns an empty text on success, else the error.
static std::string read_script(const char *path, std::vector<INPUT_STEP> *steps)
{
  // Stops at the first bad line and names it by number. *steps may then hold the lines before it,
  // so the caller must look at the error before using them.
  size_t size = 0;
  unsigned char *bytes = read_regular_file(path, SCRIPT_MAX_BYTES, &size);
  if (!bytes) {
    if (errno == EFBIG)
      return std::string("input script over ") + std::to_string(SCRIPT_MAX_BYTES >> 20) +
             " MB: " + path;
    return std::string("cannot read input script (") + read_problem_text(errno) + "): " + path;
  }
  std::string error;
  long long passes = 0;
  int number = 0;
  size_t at = 0;
  while (error.empty() && at < size) {
    number++;
    size_t end = at;
    // The last line counts even without a newline: end stops at size, and at then lies past it,
    // which ends the loop.
    while (end < size && bytes[end] != '\n')
      end++;
    std::string line((const char *)bytes + at, end - at);
    at = end + 1;
    std::string where = std::string(path) + " line " + std::to_string(number);
    // This limit is also what makes the word buffers below large enough, as no word can be longer
    // than its line.
    if (line.size() > SCRIPT_MAX_LINE) {
      error = where + ": longer than " + std::to_string(SCRIPT_MAX_LINE) + " bytes";
      break;
    }
    // The line is parsed as a C string, so a NUL would silently hide whatever follows it.
    if (line.find('\0') != std::string::npos) {
      error = where + ": holds a NUL byte";
      break;
    }
    const char *p = line.c_str();
    while (*p == ' ' || *p == '\t')
      p++;
    // The carriage return lets the blank lines of a file with CRLF endings pass as blank. On other
    // lines sscanf takes it as white space.
    if (*p == '#' || *p == '\r' || *p == 0)
      continue;
    char ticks_text[SCRIPT_MAX_LINE + 1], bits_text[SCRIPT_MAX_LINE + 1], extra[8];
    // The third word is read only to find out whether there is one: "10 1 x" gives 3 and is
    // refused, as is a line with just one word.
    int n = sscanf(p, "%255s %255s %7s", ticks_text, bits_text, extra);
    long long ticks, bits;
    // The mask leaves only bits that are no known control: 17, left and jump, passes, while 4 is
    // refused. Zero ticks are allowed.
    if (n != 2 || !parse_int(ticks_text, 0, REPLAY_PASS_LIMIT, &ticks) ||
        !parse_int(bits_text, 0, 255, &bits) ||
        (bits & ~(long long)(CTRL_LEFT | CTRL_RIGHT | CTRL_JUMP))) {
      error = where + ": expected \"TICKS BITS\" with TICKS at most " +
              std::to_string(REPLAY_PASS_LIMIT) + " and BITS a sum of 1, 2 and 16";
    } else if ((passes += ticks) > REPLAY_PASS_LIMIT) {
      // The sum is added up in the condition itself. Each line is bounded by the limit and the
      // first total above it stops the loop, so the sum cannot overflow.
      error = where + ": the script holds more than " + std::to_string(REPLAY_PASS_LIMIT) +
              " passes, more than verification plays";
    } else {
      steps->push_back(INPUT_STEP{(int)ticks, (int)bits});
    }
  }
  // Every way out of the loop leads here, so the file's bytes are freed after an error as well.
  free(bytes);
  return error;
}

static int command_make(int argc, char **argv)
{
  const char *seed_text = 0, *rejump_text = 0, *script = 0, *name = "Dorvik", *out = 0;
  int trace = 0, force = 0;
  for (int i = 0; i < argc; i++) {
    const char *a = argv[i];
    // An option at the end without its value fails this test and reaches the "unknown or
    // incomplete" message.
    int has_value = i + 1 < argc;
    if (!strcmp(a, "--trace"))
      trace = 1;
    else if (!strcmp(a, "--seed") && has_value)
      seed_text = argv[++i];
    else if (!strcmp(a, "--rejump") && has_value)
      rejump_text = argv[++i];
    else if (!strcmp(a, "--input") && has_value)
      script = argv[++i];
    else if (!strcmp(a, "--name") && has_value)
      name = argv[++i];
    else if (!strcmp(a, "--force"))
      force = 1;
    else if (a[0] == '-' && a[1] == '-')
      return fail(2, "unknown or incomplete option for make", a);
    else if (!out)
      out = a;
    else
      return fail(2, "make takes one output file; extra argument", a);
  }
  long long seed, rejump_setting;
  // The bounds are those of a 32-bit int, so the cast to int further down loses nothing.
  if (!seed_text || !parse_int(seed_text, -2147483648LL, 2147483647LL, &seed))
    return fail(2, "make needs --seed with a whole number", seed_text);
  if (!rejump_text || !parse_int(rejump_text, -1, 0, &rejump_setting))
    return fail(2, "make needs --rejump 0 or -1", rejump_text);
  if (!script)
    return fail(2, "make needs --input SCRIPT", 0);
  if (!out)
    return fail(2, "make needs an output file", 0);
  // 31 characters and a NUL fill the 32 bytes that field_text reads at most.
  if (strlen(name) > 31)
    return fail(2, "the name is longer than 31 characters", name);

  // The output is looked at before the game is played: only a regular file or nothing is
  // replaced, and a read-only file only with --force, as the game's save dialog asks first.
  struct stat st;
  if (!file_is_replaceable(out))
    return fail(1, (std::string("cannot write ") + out).c_str(), save_file_problem);
  // lstat looks at the path itself, and the mask covers the write bits of owner, group and others.
  if (lstat(out, &st) == 0 && (st.st_mode & 0222) == 0 && !force)
    return fail(1, (std::string("not replacing read-only ") + out).c_str(),
                "give --force to replace it");

  // The script is read in full before anything is allocated or played, so a mistake in its last
  // line costs no game.
  std::vector<INPUT_STEP> steps;
  std::string error = read_script(script, &steps);
  if (!error.empty())
    return fail(2, error.c_str(), 0);

  REPLAY *log = create_replay(REPLAY_RECORD_ENTRIES);
  if (!log)
    return fail(2, "out of memory", 0);
  GAME game;
  init_game(&game);
  GAME_OUTCOME result;
  // The game records into log as it plays the steps. save_recorded_game is given the game and not
  // the log, so the log has to stay until the save is over.
  record_scripted_game(&game, log, (int)seed, (int)rejump_setting, steps.data(),
                       (int)steps.size(), &result, trace ? print_pass : 0, 0);
  // The && keeps an unfinished game from being written. The two failures are told apart afterwards
  // by finished.
  bool saved = result.finished && save_recorded_game(&game, out, name);
  destroy_replay(log);
  if (!result.finished)
    return fail(1, "the player did not fall out within 100000 passes after the script; "
                   "nothing written", 0);
  if (!saved)
    return fail(1, (std::string("cannot write ") + out).c_str(), save_file_problem);
  printf("%s: score=%d floor=%d combo=%d passes=%d\n", out, result.score, result.floor,
         result.combo, result.passes);
  return 0;
}

// Rendering is the one command that needs the video encoders, whose libraries take longer
// to load than any other command takes to run: it lives in a program of its own, beside
// this one (the build's run folder) or in the installation's lib/vantrel, which takes
// these same arguments.
static int run_renderer(char **argv)
{
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink does not end the text with a NUL and cuts a long path without saying so. One byte is
  // kept free for the NUL, and a result that fills the rest counts as cut.
  if (n <= 0 || n >= (ssize_t)sizeof self - 1)
    return fail(2, "cannot find the renderer: /proc/self/exe does not say where this program is",
                0);
  self[n] = 0;
  std::string dir(self);
  // Keeps the slash: "/usr/bin/vantrel-replay" becomes "/usr/bin/", and the places tried are
  // "/usr/bin/vantrel-replay-render" and "/usr/bin/../lib/vantrel/vantrel-replay-render".
  dir.erase(dir.rfind('/') + 1);
  for (const char *where : {"", "../lib/vantrel/"}) {
    std::string helper = dir + where + "vantrel-replay-render";
    if (access(helper.c_str(), X_OK) != 0)
      continue;
    // Only the program's name changes. argv[1] remains "render", which the renderer checks for
    // before it takes the rest.
    argv[0] = (char *)helper.c_str();
    // On success execv does not return: the renderer takes over this process, so its exit code and
    // any signals reach the caller directly. The line after it therefore runs only on failure,
    // while errno still tells why.
    execv(helper.c_str(), argv);
    return fail(2, "cannot start the renderer", strerror(errno));
  }
  return fail(2, "the renderer vantrel-replay-render is not installed beside this program",
              dir.c_str());
}

int main(int argc, char **argv)
{
  if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    // Help that was asked for goes to standard output with code 0; a call without a command gets
    // the same text on standard error with code 2.
    fputs(usage, argc < 2 ? stderr : stdout);
    fputs(online_usage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (argc == 2 && !strcmp(argv[1], "--version")) {
    printf("vantrel-replay %s (rules of Vantrel %s)\n", VANTREL_VERSION, VANTREL_VERSION);
    return 0;
  }
  const char *command = argv[1];
  // Any code from 0 up means that the command was an online one and has run; -1 passes it on to
  // the local commands.
  int online = run_online_command(command, argc - 2, argv + 2);
  if (online >= 0)
    return online;
  // The number of arguments is part of the match, so "info" with two files falls through to the
  // message at the end.
  if (!strcmp(command, "info") && argc == 3)
    return command_info(argv[2]);
  if (!strcmp(command, "verify") && argc >= 3)
    return command_verify(argc - 2, argv + 2);
  if (!strcmp(command, "simulate") && (argc == 3 || argc == 4)) {
    int trace = 0;
    const char *path = argv[2];
    // --trace may stand before or after FILE. With four arguments one of the two must be --trace,
    // or the call is refused.
    if (argc == 4) {
      if (!strcmp(argv[2], "--trace"))
        path = argv[3];
      else if (strcmp(argv[3], "--trace") != 0)
        return fail(2, "simulate takes FILE and optionally --trace; unknown argument", argv[3]);
      trace = 1;
    }
    return command_simulate(path, trace);
  }
  if (!strcmp(command, "make"))
    return command_make(argc - 2, argv + 2);
  // Gets the whole argv, not the part after the command, because the renderer expects the same
  // layout.
  if (!strcmp(command, "render"))
    return run_renderer(argv);
  return fail(2, "unknown command or wrong arguments (see --help)", command);
}
