// vantrel-replay render: a replay file made into a video clip (MP4, WebM or GIF) through the
// game's own drawing and sound, with no window and no sound device.
#include "render_command.h"

#include "base/base.h"
#include "game/game.h"
#include "video/video.h"

#include <allegro.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

// Renders a replay to a clip. command_render checks its arguments, makes the paths absolute, moves
// to the game's folder, loads options and content, and then runs render jobs in small batches
// until one is complete, fails, is stopped or cannot fit its size limit. A job that grows past the
// limit is ended and a new one started with changed options. The signal handler and the render
// loop share only this flag: 0, or the number of the signal that asked for a stop.
static volatile sig_atomic_t stop_requested = 0;

// The first signal is only noted, and the loop does the cleaning up. The second removes the
// temporary file and leaves by _exit, which skips the atexit functions, as these are not fit to
// run inside a signal handler. SIGINT, number 2, gives exit code 130.
static void on_stop_signal(int sig)
{
  if (stop_requested) {
    // A second signal while the first is still being handled: leave now.
    remove_render_temp_now();
    _exit(128 + sig);
  }
  stop_requested = sig;
}

static int render_fail(int code, const std::string &message)
{
  fprintf(stderr, "vantrel-replay: %s\n", message.c_str());
  return code;
}

// 8M, 500K, 2G or bytes; 0 for no limit. Decimal units, as chat services count.
static int parse_size(const char *text, long long *bytes)
{
  char *end = 0;
  errno = 0;
  double v = strtod(text, &end);
  // Refuses text without a number, overflow, "inf", "nan" and negative sizes. On failure *bytes
  // keeps its old value.
  if (errno || end == text || !isfinite(v) || v < 0)
    return 0;
  double unit = 1;
  if (*end == 'K' || *end == 'k')
    unit = 1e3, end++;
  else if (*end == 'M' || *end == 'm')
    unit = 1e6, end++;
  else if (*end == 'G' || *end == 'g')
    unit = 1e9, end++;
  // A closing B is optional, so "8M" and "8MB" both give 8000000.
  if (*end == 'B')
    end++;
  // Anything left after the unit is refused. The upper bound also keeps the conversion to long
  // long in range.
  if (*end || v * unit > 1e12)
    return 0;
  *bytes = (long long)(v * unit);
  return 1;
}

// Turns seconds into a pass number, rounded to the nearest pass. The whole text must be a number,
// and *pass is set only on success.
static int parse_seconds(const char *text, long *pass)
{
  if (!text || !*text)
    return 0;
  char *end = 0;
  errno = 0;
  double s = strtod(text, &end);
  if (errno || *end || !isfinite(s) || s < 0.0 || s > 1e7)
    return 0;
  *pass = lround(s * VIDEO_PASS_RATE);
  return 1;
}

// The path as seen from the folder the tool was started in, which the render leaves.
static std::string absolute(const char *path)
{
  if (path[0] == '/')
    return path;
  char cwd[4096];
  // Without a current folder to put in front, the path is left as it was given.
  if (!getcwd(cwd, sizeof cwd))
    return path;
  return std::string(cwd) + "/" + path;
}

// The game's folders, found from the tool's own place as the game finds them from its own.
static int enter_game_folder(std::string *error)
{
  // Returns -1 on success and 0 on failure with *error set, so callers test for zero.
  // choose_folders comes first because the later steps use the user_folder and installed_copy that
  // it settles. After the chdir, relative paths no longer mean what they meant on the command
  // line.
  char program[4096];
  if (!read_program_path(program, sizeof program)) {
    *error = "cannot find the program's own folder";
    return 0;
  }
  if (!choose_folders(program, getenv("XDG_DATA_HOME"), getenv("XDG_CONFIG_HOME"),
                      getenv("HOME"))) {
    *error = folder_problem;
    return 0;
  }
  // Only an installed copy needs its user folder made first.
  if (installed_copy && !prepare_user_folder()) {
    *error = std::string("cannot create the folder ") + user_folder;
    return 0;
  }
  if (chdir(user_folder) != 0) {
    *error = std::string("cannot enter ") + user_folder;
    return 0;
  }
  return -1;
}

static void show_progress(long done, long total, double seconds, int final)
{
  // After 150 of 600 passes in 3 seconds: 25%, 7 of 30 marks filled (7.5 cut down), 50 passes a
  // second and 450 / 50 = 9 seconds left, shown as 0:09. The guards avoid dividing by zero before
  // anything is known.
  int percent = total > 0 ? (int)(100.0 * done / total) : 100;
  double rate = seconds > 0.0 ? done / seconds : 0.0;
  long left = rate > 0.0 ? (long)((total - done) / rate + 0.5) : 0;
  char bar[31];
  int filled = percent * 30 / 100;
  for (int i = 0; i < 30; i++)
    bar[i] = i < filled ? '#' : '-';
  bar[30] = 0;
  // The carriage return draws each state over the one before; the newline comes only with the
  // last.
  fprintf(stderr, "\r[%s] %3d%%  %6.0f passes/s  %ld:%02ld left ", bar, percent, rate, left / 60,
          left % 60);
  if (final)
    fputc('\n', stderr);
  fflush(stderr);
}

// The monotonic clock does not jump when the system time is set. Only differences between two
// readings mean anything.
static double now_seconds(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int command_render(int argc, char **argv)
{
  const char *in = 0, *out = 0, *character = 0, *eye_candy = 0;
  const char *quality_text = "medium";
  const char *server_name = 0, *poster = 0, *player_name = 0;
  // In from, to and the volumes -1 means "not given", so that 0 stays a value that can be asked
  // for.
  long scale = 1, from = -1, to = -1, music_volume = -1, sound_volume = -1;
  int sound = 1, quiet = 0, progress_lines = 0, whole = 0, force = 0;
  long long max_size = -1;  // -1: the default for the format
  for (int i = 0; i < argc; i++) {
    const char *a = argv[i];
    // Each option with a value tests this as well, so one at the very end of the line falls
    // through to the "unknown or incomplete" message.
    int has_value = i + 1 < argc;
    if (!strcmp(a, "-o") && has_value) {
      out = argv[++i];
    } else if (!strcmp(a, "--scale") && has_value) {
      char *end = 0;
      scale = strtol(argv[++i], &end, 10);
      if (*end || scale < 1 || scale > 4)
        return render_fail(2, "--scale takes a whole number from 1 to 4");
    } else if ((!strcmp(a, "--music-volume") || !strcmp(a, "--sound-volume")) && has_value) {
      // One branch serves both volumes: a[2], the letter after the dashes, is 'm' or 's' and picks
      // the variable that is set.
      char *end = 0;
      long v = strtol(argv[++i], &end, 10);
      if (*end || v < 0 || v > 255)
        return render_fail(2, std::string(a) + " takes a whole number from 0 to 255");
      (a[2] == 'm' ? music_volume : sound_volume) = v;
    } else if (!strcmp(a, "--from") && has_value) {
      if (!parse_seconds(argv[++i], &from))
        return render_fail(2, "--from takes seconds of the game, 0 or more");
    } else if (!strcmp(a, "--to") && has_value) {
      if (!parse_seconds(argv[++i], &to))
        return render_fail(2, "--to takes seconds of the game, 0 or more");
    } else if (!strcmp(a, "--player-name") && has_value) {
      player_name = argv[++i];
      if (strlen(player_name) > 31)
        return render_fail(2, "--player-name takes at most 31 characters");
    } else if (!strcmp(a, "--poster") && has_value) {
      poster = argv[++i];
    } else if (!strcmp(a, "--whole")) {
      whole = 1;
    } else if (!strcmp(a, "--server-name") && has_value) {
      server_name = argv[++i];
      if (strlen(server_name) > 60)
        return render_fail(2, "--server-name takes at most 60 characters");
    } else if (!strcmp(a, "--max-size") && has_value) {
      if (!parse_size(argv[++i], &max_size))
        return render_fail(2, "--max-size takes a size in bytes, with K, M or G (e.g. 8M), or 0 "
                              "for no limit");
    } else if (!strcmp(a, "--force")) {
      force = 1;
    } else if (!strcmp(a, "--no-sound")) {
      sound = 0;
    } else if (!strcmp(a, "--quiet")) {
      quiet = 1;
    } else if (!strcmp(a, "--progress-lines")) {
      // For the game's replay browser: "progress DONE TOTAL" lines on standard output.
      progress_lines = 1;
    } else if (!strcmp(a, "--quality") && has_value) {
      quality_text = argv[++i];
    } else if (!strcmp(a, "--character") && has_value) {
      character = argv[++i];
    } else if (!strcmp(a, "--eye-candy") && has_value) {
      eye_candy = argv[++i];
    } else if (a[0] == '-' && a[1] != 0) {
      return render_fail(2, std::string("unknown or incomplete option for render: ") + a);
    } else if (!in) {
      in = a;
    } else {
      return render_fail(2, std::string("render takes one replay file; extra argument: ") + a);
    }
  }
  if (!in || !out)
    return render_fail(2, "render needs a replay file and -o OUT");
  RENDER_OPTIONS options = {};
  options.format = video_format_of(out);
  if (options.format < 0)
    return render_fail(2, std::string("OUT must end in .mp4, .webm or .gif: ") + out);
  static const char *qualities[4] = {"low", "medium", "high", "lossless"};
  options.quality = -1;
  for (int q = 0; q < 4; q++)
    if (!strcmp(quality_text, qualities[q]))
      options.quality = q;
  if (options.quality < 0)
    return render_fail(2, "--quality takes low, medium, high or lossless");
  // Stays -1 when the option is absent, which leaves the saved setting alone; otherwise lots, some
  // and none give 0, 1 and 2.
  int candy = -1;
  if (eye_candy) {
    static const char *names[3] = {"lots", "some", "none"};
    for (int c = 0; c < 3; c++)
      if (!strcasecmp(eye_candy, names[c]))
        candy = c;
    if (candy < 0)
      return render_fail(2, "--eye-candy takes lots, some or none");
  }
  if (to >= 0 && from >= 0 && to < from)
    return render_fail(2, "--to lies before --from");
  // --whole: the game from its first pass, without cards, as it was played.
  if (whole && from < 0)
    from = 0;
  // Done once the format is known. An explicit --max-size 0 is not negative, so it survives as "no
  // limit" even for a GIF.
  if (max_size < 0)
    max_size = options.format == VIDEO_GIF ? 8000000 : 0;
  options.scale = (int)scale;
  options.from_pass = (int)from;
  // Cut to the largest int so that a far end does not wrap around to a negative pass.
  options.to_pass = to > 0x7FFFFFFF ? 0x7FFFFFFF : (int)to;
  options.sound = sound;
  options.cards = !whole;
  options.server_name = server_name;
  options.player_name = player_name;
  options.frame_step = 1;
  options.max_bytes = max_size;

  // Must come before enter_game_folder, which changes the current folder.
  std::string replay_path = absolute(in), out_path = absolute(out);
  // A read-only video is replaced only with --force, as make treats a replay.
  struct stat st;
  // The file counts as read-only when none of the write bits of owner, group and others is set.
  if (lstat(out_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0 &&
      !force)
    return render_fail(2, std::string("not replacing read-only ") + out +
                            ": give --force to replace it");
  std::string poster_path = poster ? absolute(poster) : "";
  std::string problem;
  log_enabled = 0;
  if (!enter_game_folder(&problem))
    return render_fail(2, problem);
  // The saved options are loaded first and then overridden by the command line, for this run only.
  load_saved_options(&game_options);
  if (candy >= 0)
    game_options.eye_candy = candy;
  if (music_volume >= 0)
    game_options.music_volume = (int)music_volume;
  if (sound_volume >= 0)
    game_options.sound_volume = (int)sound_volume;
  char error[1024] = "";
  // Sound is loaded only when the clip will carry it; a GIF has none.
  if (!load_video_content(character, sound && options.format != VIDEO_GIF, error, sizeof error))
    return render_fail(2, error);

  // From here on a stop signal ends the render between two steps, file removed.
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Installed only now: until here no clip has been begun, and a signal may simply end the
  // program.
  sigaction(SIGINT, &action, 0);
  sigaction(SIGTERM, &action, 0);
  sigaction(SIGHUP, &action, 0);

  // A clip past its size limit (a GIF for a chat service) is made again with fewer frames a
  // second, down to 10, and then shorter, keeping its end: each try stops as soon as the
  // file passes the limit.
  static const int steps[] = {1, 2, 3, 5};
  // step_at and shortened_from carry what earlier tries learned: first the steps are used up one
  // by one, then the start moves later while the frame rate stays at its lowest.
  int step_at = 0;
  long shortened_from = -1;
  int code = 0;
  RENDER_JOB *job = 0;
  // Taken once, outside the loop, so the time reported at the end includes the tries given up.
  double started = now_seconds();
  long done = 0, total = 0;
  for (;;) {
    options.frame_step = steps[step_at];
    if (shortened_from >= 0)
      options.from_pass = (int)shortened_from;
    job = start_render(replay_path.c_str(), out_path.c_str(), &options, error, sizeof error);
    if (!job)
      return render_fail(2, error);
    // The bar needs standard error to be a terminal and gives way to --progress-lines, so the two
    // can share last_shown.
    int bar = !quiet && !progress_lines && isatty(2);
    double last_shown = 0.0;
    // 1 means there is more to do and a negative state means failure; any other value ends the
    // loop as a finished clip.
    int state = 1;
    while (state == 1 && !stop_requested) {
      // Small batches, so that a stop signal and the progress are looked at often.
      state = render_steps(job, 10);
      render_progress(job, &done, &total);
      double t = now_seconds() - started;
      // Drawn at most five times a second, but also whenever the state changes, so the final
      // figures are shown.
      if (bar && (t - last_shown >= 0.2 || state != 1)) {
        show_progress(done, total, t, state != 1);
        last_shown = t;
      }
      if (progress_lines && (t - last_shown >= 0.1 || state != 1)) {
        printf("progress %ld %ld\n", done, total);
        // Without the flush, a program reading through a pipe would get the lines late and in
        // blocks.
        fflush(stdout);
        last_shown = t;
      }
    }
    // A requested stop takes precedence, so it is not answered with another try.
    if (state < 0 && render_too_large(job) && !stop_requested) {
      long first, last;
      // The range and the share done are read before end_render, after which the job must not be
      // used. Setting it to null keeps the cleanup after the loop from ending it twice.
      render_range(job, &first, &last);
      double share = total > 0 ? (double)done / total : 1.0;
      end_render(job);
      job = 0;
      if (bar)
        fputc('\n', stderr);
      if (step_at + 1 < (int)(sizeof steps / sizeof steps[0])) {
        step_at++;
        if (!quiet)
          fprintf(stderr, "vantrel-replay: %s would pass %.1f MB; trying %d frames a second\n",
                  out, max_size / 1e6, VIDEO_PASS_RATE / steps[step_at]);
        continue;
      }
      // At the lowest frame rate: keep the part that fits, from the end (where the result
      // is), with a tenth to spare.
      long length = last - first + 1;
      // With 3000 passes in the range and the limit reached halfway, 3000 * 0.5 * 0.9 = 1350
      // passes are kept. If the last pass is 2999, the next try starts at 2999 - 1350 + 1 = 1650.
      long keep = (long)(length * share * 0.9);
      // Less than a second of play is not worth keeping; this test is what ends the shortening
      // when nothing fits.
      if (keep < VIDEO_PASS_RATE) {
        fprintf(stderr, "vantrel-replay: %s cannot fit in %.1f MB even as a second of play\n",
                out, max_size / 1e6);
        code = 1;
        break;
      }
      shortened_from = last - keep + 1;
      if (!quiet)
        fprintf(stderr, "vantrel-replay: %s would pass %.1f MB; keeping the last %.0f s of play\n",
                out, max_size / 1e6, keep / (double)VIDEO_PASS_RATE);
      continue;
    }
    if (stop_requested) {
      if (bar)
        fputc('\n', stderr);
      fprintf(stderr, "vantrel-replay: stopped; %s not written\n", out);
      code = 128 + (int)stop_requested;
    } else if (state < 0) {
      fprintf(stderr, "vantrel-replay: %s\n", render_error(job));
      code = 1;
    } else if (poster && !write_render_poster(job, poster_path.c_str(), error, sizeof error)) {
      fprintf(stderr, "vantrel-replay: %s\n", error);
      code = 1;
    } else if (!quiet) {
      long first, last;
      render_range(job, &first, &last);
      printf("%s: %ld frames, %.2f s, in %.1f s\n", out, total, total / (double)VIDEO_PASS_RATE,
             now_seconds() - started);
      // The temporary string behind c_str lives until the whole printf statement is over, so the
      // text is still there when it is printed.
      if (steps[step_at] > 1 || shortened_from >= 0)
        printf("%s: reduced to %d frames a second%s to stay under %.1f MB (--max-size)\n", out,
               VIDEO_PASS_RATE / steps[step_at],
               shortened_from >= 0
                 ? (", the last " + std::to_string((last - first + 1) / VIDEO_PASS_RATE) +
                    " s of play").c_str()
                 : "",
               max_size / 1e6);
    }
    break;
  }
  // Null only after a clip that could not fit, whose job was ended above; a stopped or failed job
  // is ended here.
  if (job)
    end_render(job);
  unload_video_content();
  return code;
}
