// One render: a replay file checked as `verify` checks it, its game run pass by pass as the
// viewer shows it, each pass's picture and 20 ms of sound encoded, and the finished file
// moved under its final name only when complete.
#include "video/video.h"

#include "base/base.h"
#include "game/game.h"
#include "replay/replay.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

struct RENDER_JOB {
  RENDER_OPTIONS options;
  REPLAY *replay;  // the job's own copy of the file
  VIDEO_GAME game;
  int game_started;
  VIDEO_ENCODER *encoder;
  std::string out_path;
  std::string temp_path;
  int temp_fd;  // the new file, made by this job; -1 when there is none
  long first_frame, last_frame;  // frames of the clip, by pass number
  long frame;                    // the frame the game shows now
  long encoded;
  int done;
  int too_large;
  CLIP_CARD card;
  BITMAP *card_frame;   // the title card, then the end card
  long title_left, end_left;  // card frames still to encode
  int ending;                 // the play is over: the end card holds
  std::string error;
  int16_t sound[VIDEO_SAMPLES_PER_PASS * 2];
};

// The temporary file of the running job, for the signal handler.
static char temp_now[4096];

void remove_render_temp_now(void)
{
  if (temp_now[0])
    unlink(temp_now);
}

static RENDER_JOB *refuse(RENDER_JOB *j, const std::string &why, char *error, int error_size)
{
  snprintf(error, error_size, "%s", why.c_str());
  end_render(j);
  return 0;
}

// A hidden file beside the output, so the rename stays on one file system.
static int make_temp(RENDER_JOB *j)
{
  std::string dir = ".";
  std::string name = j->out_path;
  size_t slash = j->out_path.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : j->out_path.substr(0, slash);
    name = j->out_path.substr(slash + 1);
  }
  // What renders of this output killed earlier left (each running one locks its own).
  clear_stale_partial_files(dir.c_str(), name.c_str());
  std::string pattern = dir + "/." + name + ".XXXXXX";
  if (pattern.size() >= sizeof temp_now)
    return 0;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  int fd = mkstemp(buffer.data());
  if (fd < 0)
    return 0;
  // Held while this render runs: the file is not stale.
  flock(fd, LOCK_EX | LOCK_NB);
  // mkstemp makes the file private; the video gets the modes any new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // Kept open: the encoder writes through this descriptor, never through the name, which
  // anyone who can write in the folder could point elsewhere in the meantime.
  j->temp_fd = fd;
  j->temp_path = buffer.data();
  snprintf(temp_now, sizeof temp_now, "%s", j->temp_path.c_str());
  return -1;
}

RENDER_JOB *start_render(const char *replay_path, const char *out_path,
                         const RENDER_OPTIONS *options, char *error, int error_size)
{
  RENDER_JOB *j = new RENDER_JOB();
  j->temp_fd = -1;
  j->options = *options;
  j->out_path = out_path;
  if (j->options.format == VIDEO_GIF)
    j->options.sound = 0;

  j->replay = load_replay(replay_path);
  if (!j->replay) {
    struct stat st;
    bool missing = stat(replay_path, &st) != 0 && errno == ENOENT;
    return refuse(j, std::string(missing ? "no such file: " : "not a valid replay file: ") +
                         replay_path, error, error_size);
  }
  long passes = verified_replay_passes(j->replay);
  if (passes <= 0)
    return refuse(j, std::string("the replay does not play to the result it claims: ") +
                         replay_path, error, error_size);

  j->first_frame = options->from_pass < 0 ? clip_climb_start(j->replay) : options->from_pass;
  if (j->options.frame_step < 1)
    j->options.frame_step = 1;
  if (j->options.format != VIDEO_GIF)
    j->options.frame_step = 1;
  j->last_frame = options->to_pass < 0 || options->to_pass > passes ? passes : options->to_pass;
  if (j->first_frame > j->last_frame)
    return refuse(j, "the part asked for lies after the end of the game (" +
                         std::to_string(passes / VIDEO_PASS_RATE) + " seconds)", error, error_size);

  // What stands at the output's name is looked at before any work: only a regular file (or
  // nothing) is replaced, and it is looked at again before the rename.
  save_file_problem[0] = 0;
  if (!file_is_replaceable(out_path))
    return refuse(j, std::string("cannot write ") + out_path + ": " + save_file_problem, error,
                  error_size);
  if (!make_temp(j))
    return refuse(j, std::string("cannot create a file beside ") + out_path + ": " +
                         strerror(errno), error, error_size);
  char why[512] = "";
  char through[64];
  snprintf(through, sizeof through, "/proc/self/fd/%d", j->temp_fd);
  j->encoder = open_video_encoder(through, j->options.format, 640 * j->options.scale,
                                  480 * j->options.scale, j->options.sound, j->options.quality,
                                  why, sizeof why);
  if (!j->encoder)
    return refuse(j, std::string(out_path) + ": " + why, error, error_size);
  set_video_frame_step(j->encoder, j->options.frame_step);
  if (!start_video_game(&j->game, j->replay, j->options.sound, j->options.character))
    return refuse(j, "cannot set up the replay's game", error, error_size);
  j->game_started = 1;
  j->frame = 0;
  if (j->options.cards) {
    clip_card_of(j->replay, j->options.server_name, &j->card);
    if (j->options.player_name && j->options.player_name[0])
      snprintf(j->card.player, sizeof j->card.player, "%s", j->options.player_name);
    j->card_frame = create_bitmap_ex(8, 640, 480);
    if (!j->card_frame)
      return refuse(j, "out of memory", error, error_size);
    draw_title_card(j->card_frame, &j->card);
    j->title_left = CLIP_TITLE_PASSES;
    j->end_left = CLIP_END_PASSES;
  }
  return j;
}

static int fail_job(RENDER_JOB *j, const std::string &why)
{
  j->error = why;
  return -1;
}

// The file, complete, goes to disk and then under its final name.
static int commit(RENDER_JOB *j)
{
  if (!finish_video_encoder(j->encoder))
    return fail_job(j, j->out_path + ": " + video_encoder_error(j->encoder));
  if (fsync(j->temp_fd) != 0)
    return fail_job(j, j->out_path + ": cannot write the file to disk");
  // The name must still be the file that was written, or the rename would put whatever
  // stands there now under the video's name.
  struct stat made, named;
  if (fstat(j->temp_fd, &made) != 0 || lstat(j->temp_path.c_str(), &named) != 0 ||
      made.st_dev != named.st_dev || made.st_ino != named.st_ino) {
    j->temp_path.clear();  // not ours any more: left where it is
    return fail_job(j, j->out_path + ": the new file was replaced while it was written");
  }
  if (!commit_new_file(j->temp_path.c_str(), j->out_path.c_str())) {
    j->temp_path.clear();  // removed by commit_new_file
    return fail_job(j, j->out_path + ": cannot put the file in place: " + save_file_problem);
  }
  temp_now[0] = 0;
  j->temp_path.clear();
  j->done = 1;
  return 0;
}

// One picture of the clip and its 20 ms of sound; pictures between the GIF's steps are
// left out (their passes still run).
static int encode_one(RENDER_JOB *j, BITMAP *picture, const RGB *palette, long index,
                      const int16_t *sound)
{
  if (index % j->options.frame_step == 0 &&
      !encode_video_frame(j->encoder, picture, palette, j->options.scale))
    return 0;
  if (!encode_sound(j->encoder, sound, VIDEO_SAMPLES_PER_PASS))
    return 0;
  j->encoded++;
  if (j->options.max_bytes > 0 && video_encoder_bytes(j->encoder) > j->options.max_bytes)
    j->too_large = 1;
  return -1;
}

int render_steps(RENDER_JOB *j, int passes)
{
  if (!j->error.empty())
    return -1;
  if (j->done)
    return 0;
  static const int16_t silence[VIDEO_SAMPLES_PER_PASS * 2] = {0};
  for (int n = 0; n < passes; n++) {
    if (j->too_large)
      return fail_job(j, j->out_path + ": the clip grows past its size limit");
    if (j->title_left > 0) {
      // The title card, silent: the game's greeting comes with the play.
      if (!encode_one(j, j->card_frame, j->game.palette, j->encoded, silence))
        return fail_job(j, j->out_path + ": " + video_encoder_error(j->encoder));
      j->title_left--;
      continue;
    }
    if (j->ending) {
      if (j->end_left <= 0)
        return commit(j);
      if (!encode_one(j, j->card_frame, j->game.palette, j->encoded, silence))
        return fail_job(j, j->out_path + ": " + video_encoder_error(j->encoder));
      j->end_left--;
      continue;
    }
    // The picture and sound of the frame shown now; passes before the part asked for
    // still run and mix, so the music and the effects still sounding arrive as they were.
    video_game_sound(&j->game, j->sound);
    if (j->frame >= j->first_frame) {
      if (!encode_one(j, j->game.frame, j->game.palette, j->encoded, j->sound))
        return fail_job(j, j->out_path + ": " + video_encoder_error(j->encoder));
    }
    if (j->frame >= j->last_frame) {
      if (!j->card_frame)
        return commit(j);
      // The last frame of play holds under the end card.
      blit(j->game.frame, j->card_frame, 0, 0, 0, 0, 640, 480);
      draw_end_card(j->card_frame, &j->card);
      j->ending = 1;
      continue;
    }
    // A picture no frame of the clip shows is not drawn: a clip late in a long game
    // reaches its start at the rules' speed.
    if (j->frame + 1 < j->first_frame)
      video_game_pass_unseen(&j->game);
    else
      video_game_pass(&j->game);
    j->frame++;
  }
  return 1;
}

void render_progress(const RENDER_JOB *j, long *done, long *total)
{
  *done = j->encoded;
  *total = j->last_frame - j->first_frame + 1 +
           (j->options.cards ? CLIP_TITLE_PASSES + CLIP_END_PASSES : 0);
}

int write_render_poster(const RENDER_JOB *j, const char *path, char *error, int error_size)
{
  BITMAP *picture = j->card_frame && j->ending ? j->card_frame : j->game.frame;
  if (!picture) {
    snprintf(error, error_size, "no picture for the poster");
    return 0;
  }
  return write_png_picture(path, picture, j->game.palette, j->options.scale, error, error_size);
}

int render_too_large(const RENDER_JOB *j)
{
  return j->too_large;
}

void render_range(const RENDER_JOB *j, long *first, long *last)
{
  *first = j->first_frame;
  *last = j->last_frame;
}

const char *render_error(const RENDER_JOB *j)
{
  return j->error.c_str();
}

void end_render(RENDER_JOB *j)
{
  if (!j)
    return;
  if (j->game_started)
    end_video_game(&j->game);
  if (j->card_frame)
    destroy_bitmap(j->card_frame);
  close_video_encoder(j->encoder);
  if (j->temp_fd >= 0)
    close(j->temp_fd);
  if (!j->temp_path.empty())
    unlink(j->temp_path.c_str());
  temp_now[0] = 0;
  destroy_replay(j->replay);
  delete j;
}
