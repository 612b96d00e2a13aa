// Encoding a clip with FFmpeg's libraries (libavcodec, libavformat, libswresample, and
// libswscale for the lossless RGB pictures), in the way FFmpeg's own muxing example shows: one stream per medium, each
// frame sent to its encoder and every packet it gives interleaved into the file.
//
// Why the libraries rather than the ffmpeg program in a pipe: the game's 8-bit pictures go
// to the GIF encoder as they are, palette and all (no second pass to build a palette); the
// frames and the sound stay in one process with no pipe protocol to keep in step; errors
// come back as values at the call that failed; and Debian ships them as the same packages
// the program would pull in anyway. Nothing of an encoder is written here.
#include "video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

struct VIDEO_ENCODER {
  AVFormatContext *format;
  AVCodecContext *video;
  AVCodecContext *audio;
  AVStream *video_stream;
  AVStream *audio_stream;
  AVFrame *picture;       // in the encoder's pixel format
  AVFrame *indexed;       // PAL8 at the output size, the scaled game picture (GIF, RGB)
  AVFrame *samples;       // one audio frame in the encoder's sample format
  SwsContext *convert;    // PAL8 -> the lossless RGB formats (same size)
  SwrContext *resample;   // interleaved 16-bit -> the encoder's sample format
  AVPacket *packet;
  int64_t next_picture;
  int64_t frame_step;  // passes each picture stands for
  int64_t next_sample;
  std::vector<int16_t> pending;  // sound waiting for a whole audio frame
  uint32_t palette[256];  // the palette every frame is sent with
  int have_palette;
  uint32_t mapped[256];   // the last picture's palette, and its indices in `palette`
  uint8_t map[256];
  // YUV 4:2:0 pictures are made here from the 8-bit picture: each palette colour's Y, Cb
  // and Cr (BT.601, limited range), for the palette they were made from.
  uint32_t yuv_of[256];
  uint8_t luma[256], cb[256], cr[256];
  int have_yuv;
  int header_written;
  int file_open;
  std::string error;
};

uint32_t video_colour(const RGB &c)
{
  return (uint32_t)_rgb_scale_6[c.r & 63] << 16 | (uint32_t)_rgb_scale_6[c.g & 63] << 8 |
         (uint32_t)_rgb_scale_6[c.b & 63];
}

int video_format_of(const char *path)
{
  const char *dot = strrchr(path, '.');
  const char *slash = strrchr(path, '/');
  if (!dot || (slash && dot < slash))
    return -1;
  if (!strcasecmp(dot, ".mp4"))
    return VIDEO_MP4;
  if (!strcasecmp(dot, ".webm"))
    return VIDEO_WEBM;
  if (!strcasecmp(dot, ".gif"))
    return VIDEO_GIF;
  return -1;
}

static int failed(VIDEO_ENCODER *e, const char *what, int code)
{
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  if (code < 0)
    av_strerror(code, text, sizeof text);
  e->error = what;
  if (code < 0) {
    e->error += ": ";
    e->error += text;
  }
  return 0;
}

// Writes every packet the encoder has ready.
static int drain(VIDEO_ENCODER *e, AVCodecContext *c, AVStream *st)
{
  for (;;) {
    int r = avcodec_receive_packet(c, e->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
      return -1;
    if (r < 0)
      return failed(e, "encoding failed", r);
    av_packet_rescale_ts(e->packet, c->time_base, st->time_base);
    e->packet->stream_index = st->index;
    r = av_interleaved_write_frame(e->format, e->packet);
    if (r < 0)
      return failed(e, "writing the file failed", r);
  }
}

static int send(VIDEO_ENCODER *e, AVCodecContext *c, AVStream *st, AVFrame *f)
{
  int r = avcodec_send_frame(c, f);
  if (r < 0)
    return failed(e, "encoding failed", r);
  return drain(e, c, st);
}

static int alloc_picture(VIDEO_ENCODER *e, AVFrame **f, AVPixelFormat format, int w, int h)
{
  *f = av_frame_alloc();
  if (!*f)
    return failed(e, "out of memory", 0);
  (*f)->format = format;
  (*f)->width = w;
  (*f)->height = h;
  int r = av_frame_get_buffer(*f, 0);
  if (r < 0)
    return failed(e, "out of memory", r);
  return -1;
}

// The choices per format and quality. H.264 and VP9 trade speed for size through their
// presets; the lossless modes keep every colour (RGB H.264, RGB VP9; GIF always does).
static int open_video_stream(VIDEO_ENCODER *e, int format, int w, int h, int quality)
{
  const char *name = format == VIDEO_GIF    ? "gif"
                     : format == VIDEO_WEBM ? "libvpx-vp9"
                     : quality == QUALITY_LOSSLESS ? "libx264rgb"
                                                   : "libx264";
  const AVCodec *codec = avcodec_find_encoder_by_name(name);
  if (!codec)
    return failed(e, (std::string("this FFmpeg has no encoder ") + name).c_str(), 0);
  e->video_stream = avformat_new_stream(e->format, 0);
  e->video = avcodec_alloc_context3(codec);
  if (!e->video_stream || !e->video)
    return failed(e, "out of memory", 0);
  AVCodecContext *c = e->video;
  c->width = w;
  c->height = h;
  c->time_base = AVRational{1, VIDEO_PASS_RATE};
  c->framerate = AVRational{VIDEO_PASS_RATE, 1};
  e->video_stream->time_base = c->time_base;
  c->gop_size = 2 * VIDEO_PASS_RATE;
  c->thread_count = 2;
  AVDictionary *opt = 0;
  if (format == VIDEO_GIF) {
    c->pix_fmt = AV_PIX_FMT_PAL8;
  } else if (format == VIDEO_MP4) {
    // Measured per 1,000 frames at scale 1 without sound, the whole render: about 3.1 s of
    // CPU with ultrafast, 4.8 s with superfast, 6.8 s with veryfast. The brick wall's noise
    // makes the faster presets' files big (4, 3 and 1.6 Mbit/s). Tried on two cores against
    // medium's superfast, a minute at scale 1 with sound: tune animation (a file 6 % bigger),
    // tune stillimage (3 % smaller, a little less sharp), no weighted prediction (the same
    // stream), fixed B-frames or none (faster, but worse pictures at the same rate factor)
    // and 2 to 6 frame threads all took the same time or gave a worse clip; so did encoding
    // the sound on a thread of its own, as the two cores are already busy.
    static const char *presets[4] = {"ultrafast", "superfast", "veryfast", "ultrafast"};
    static const char *crf[4] = {"30", "23", "19", "0"};
    c->pix_fmt = quality == QUALITY_LOSSLESS ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
    av_dict_set(&opt, "preset", presets[quality], 0);
    av_dict_set(&opt, quality == QUALITY_LOSSLESS ? "qp" : "crf", crf[quality], 0);
    // Four frame threads: the encoder takes a picture and goes on with it while the game
    // draws the next, so drawing and encoding overlap. x264's stream depends on its thread
    // count, so the count is fixed rather than picked for the machine: a replay makes the
    // same clip on every computer, and on two cores four cost no more than x264's own pick.
    c->thread_count = 4;
  } else {
    static const char *crf[4] = {"40", "33", "24", "0"};
    c->pix_fmt = quality == QUALITY_LOSSLESS ? AV_PIX_FMT_GBRP : AV_PIX_FMT_YUV420P;
    c->bit_rate = 0;
    av_dict_set(&opt, "crf", crf[quality], 0);
    av_dict_set(&opt, "deadline", "realtime", 0);
    av_dict_set(&opt, "cpu-used", quality == QUALITY_HIGH ? "6" : "8", 0);
    av_dict_set(&opt, "row-mt", "1", 0);
    if (quality == QUALITY_LOSSLESS)
      av_dict_set(&opt, "lossless", "1", 0);
  }
  if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
  }
  if (e->format->oformat->flags & AVFMT_GLOBALHEADER)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(c, codec, &opt);
  av_dict_free(&opt);
  if (r < 0)
    return failed(e, "cannot open the video encoder", r);
  r = avcodec_parameters_from_context(e->video_stream->codecpar, c);
  if (r < 0)
    return failed(e, "cannot set up the video stream", r);

  // H.264 and VP9 in YUV 4:2:0 take pictures made straight from the 8-bit picture (see
  // yuv_into); GIF takes the 8-bit picture itself, and the lossless RGB formats take it
  // through swscale's palette conversion.
  if (c->pix_fmt == AV_PIX_FMT_YUV420P)
    return alloc_picture(e, &e->picture, c->pix_fmt, w, h);
  if (!alloc_picture(e, &e->indexed, AV_PIX_FMT_PAL8, w, h))
    return 0;
  if (format != VIDEO_GIF) {
    if (!alloc_picture(e, &e->picture, c->pix_fmt, w, h))
      return 0;
    e->convert = sws_getContext(w, h, AV_PIX_FMT_PAL8, w, h, c->pix_fmt, SWS_POINT, 0, 0, 0);
    if (!e->convert)
      return failed(e, "cannot set up the colour conversion", 0);
  }
  return -1;
}

static int open_audio_stream(VIDEO_ENCODER *e, int format)
{
  const char *name = format == VIDEO_WEBM ? "libopus" : "aac";
  const AVCodec *codec = avcodec_find_encoder_by_name(name);
  if (!codec)
    return failed(e, (std::string("this FFmpeg has no encoder ") + name).c_str(), 0);
  e->audio_stream = avformat_new_stream(e->format, 0);
  e->audio = avcodec_alloc_context3(codec);
  if (!e->audio_stream || !e->audio)
    return failed(e, "out of memory", 0);
  AVCodecContext *c = e->audio;
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->sample_rate = MIXER_RATE;
  c->bit_rate = format == VIDEO_WEBM ? 128000 : 160000;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&c->ch_layout, &stereo);
  c->time_base = AVRational{1, MIXER_RATE};
  e->audio_stream->time_base = c->time_base;
  if (e->format->oformat->flags & AVFMT_GLOBALHEADER)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary *aopt = 0;
  // FFmpeg's default AAC coder searches hard and cost a sixth of a whole render; the fast
  // one is plenty for the game's effects and music at this rate.
  if (format != VIDEO_WEBM)
    av_dict_set(&aopt, "aac_coder", "fast", 0);
  int r = avcodec_open2(c, codec, &aopt);
  av_dict_free(&aopt);
  if (r < 0)
    return failed(e, "cannot open the sound encoder", r);
  r = avcodec_parameters_from_context(e->audio_stream->codecpar, c);
  if (r < 0)
    return failed(e, "cannot set up the sound stream", r);
  int frame_size = c->frame_size > 0 ? c->frame_size : 960;
  e->samples = av_frame_alloc();
  if (!e->samples)
    return failed(e, "out of memory", 0);
  e->samples->format = c->sample_fmt;
  av_channel_layout_copy(&e->samples->ch_layout, &c->ch_layout);
  e->samples->sample_rate = MIXER_RATE;
  e->samples->nb_samples = frame_size;
  if ((r = av_frame_get_buffer(e->samples, 0)) < 0)
    return failed(e, "out of memory", r);
  r = swr_alloc_set_opts2(&e->resample, &c->ch_layout, c->sample_fmt, MIXER_RATE, &stereo,
                          AV_SAMPLE_FMT_S16, MIXER_RATE, 0, 0);
  if (r < 0 || (r = swr_init(e->resample)) < 0)
    return failed(e, "cannot set up the sound conversion", r);
  return -1;
}

VIDEO_ENCODER *open_video_encoder(const char *path, int format, int w, int h, int sound,
                                  int quality, char *error, int error_size)
{
  static const char *muxers[3] = {"mp4", "webm", "gif"};
  VIDEO_ENCODER *e = new VIDEO_ENCODER();
  av_log_set_level(AV_LOG_ERROR);
  int ok = 0;
  do {
    // "file:" keeps FFmpeg from reading a protocol out of a name with a colon in it.
    std::string url = std::string("file:") + path;
    int r = avformat_alloc_output_context2(&e->format, 0, muxers[format], url.c_str());
    if (r < 0 || !e->format) {
      failed(e, "cannot set up the file format", r);
      break;
    }
    if (!open_video_stream(e, format, w, h, quality))
      break;
    if (sound && format != VIDEO_GIF && !open_audio_stream(e, format))
      break;
    e->packet = av_packet_alloc();
    if (!e->packet) {
      failed(e, "out of memory", 0);
      break;
    }
    r = avio_open(&e->format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) {
      failed(e, "cannot create the file", r);
      break;
    }
    e->file_open = 1;
    AVDictionary *opt = 0;
    // Leave the muxer's version and date out: the same render gives the same bytes.
    e->format->flags |= AVFMT_FLAG_BITEXACT;
    if (format == VIDEO_MP4)
      av_dict_set(&opt, "movflags", "+faststart", 0);
    r = avformat_write_header(e->format, &opt);
    av_dict_free(&opt);
    if (r < 0) {
      failed(e, "cannot write the file's header", r);
      break;
    }
    e->header_written = 1;
    ok = 1;
  } while (0);
  if (!ok) {
    snprintf(error, error_size, "%s", e->error.c_str());
    close_video_encoder(e);
    return 0;
  }
  return e;
}

// Copies the 8-bit picture into the PAL8 frame, each pixel a scale x scale block and each
// index through map.
static void scale_into(AVFrame *f, BITMAP *picture, int scale, const uint8_t *map)
{
  for (int y = 0; y < picture->h; y++) {
    const unsigned char *in = picture->line[y];
    for (int k = 0; k < scale; k++) {
      uint8_t *out = f->data[0] + (size_t)(y * scale + k) * f->linesize[0];
      for (int x = 0; x < picture->w; x++)
        for (int j = 0; j < scale; j++)
          *out++ = map[in[x]];
    }
  }
}

// Each palette colour's Y, Cb and Cr in BT.601 with limited range, as the stream is tagged
// (SMPTE 170M): Y in 16..235, Cb and Cr in 16..240, in 16-bit fixed point.
static void make_yuv_table(VIDEO_ENCODER *e, const uint32_t *colours)
{
  for (int i = 0; i < 256; i++) {
    int r = colours[i] >> 16 & 255, g = colours[i] >> 8 & 255, b = colours[i] & 255;
    e->luma[i] = (uint8_t)((16829 * r + 33039 * g + 6416 * b + (16 << 16) + 32768) >> 16);
    e->cb[i] = (uint8_t)((-9714 * r - 19070 * g + 28784 * b + (128 << 16) + 32768) >> 16);
    e->cr[i] = (uint8_t)((28784 * r - 24103 * g - 4681 * b + (128 << 16) + 32768) >> 16);
  }
}

// The 8-bit picture straight into a YUV 4:2:0 frame at scale times its size: every output
// pixel takes its game pixel's Y, and each Cb and Cr sample the mean of the four output
// pixels it covers. At an even scale those four lie inside one game pixel, so a pixel's
// colour is kept whole; at scale 1 neighbouring colours share their chroma as any 4:2:0
// picture does.
static void yuv_into(VIDEO_ENCODER *e, AVFrame *f, BITMAP *picture, int scale)
{
  const uint8_t *luma = e->luma, *cb = e->cb, *cr = e->cr;
  int w = picture->w, h = picture->h;
  for (int y = 0; y < h; y++) {
    const unsigned char *in = picture->line[y];
    uint8_t *out = f->data[0] + (size_t)y * scale * f->linesize[0];
    if (scale == 1) {
      for (int x = 0; x < w; x++)
        out[x] = luma[in[x]];
    } else if (scale == 2) {
      for (int x = 0; x < w; x++)
        out[2 * x] = out[2 * x + 1] = luma[in[x]];
    } else {
      uint8_t *o = out;
      for (int x = 0; x < w; x++)
        for (int j = 0; j < scale; j++)
          *o++ = luma[in[x]];
    }
    for (int k = 1; k < scale; k++)
      memcpy(out + (size_t)k * f->linesize[0], out, (size_t)w * scale);
  }
  int chroma_w = f->width / 2, chroma_h = f->height / 2;
  for (int cy = 0; cy < chroma_h; cy++) {
    uint8_t *u = f->data[1] + (size_t)cy * f->linesize[1];
    uint8_t *v = f->data[2] + (size_t)cy * f->linesize[2];
    const unsigned char *top = picture->line[2 * cy / scale];
    const unsigned char *bottom = picture->line[(2 * cy + 1) / scale];
    if (scale == 1) {
      for (int cx = 0; cx < chroma_w; cx++) {
        int a = top[2 * cx], b = top[2 * cx + 1], c = bottom[2 * cx], d = bottom[2 * cx + 1];
        u[cx] = (uint8_t)((cb[a] + cb[b] + cb[c] + cb[d] + 2) >> 2);
        v[cx] = (uint8_t)((cr[a] + cr[b] + cr[c] + cr[d] + 2) >> 2);
      }
    } else if (scale == 2) {
      for (int x = 0; x < w; x++) {
        u[x] = cb[top[x]];
        v[x] = cr[top[x]];
      }
    } else if (scale == 4) {
      for (int x = 0; x < w; x++) {
        u[2 * x] = u[2 * x + 1] = cb[top[x]];
        v[2 * x] = v[2 * x + 1] = cr[top[x]];
      }
    } else {
      for (int cx = 0; cx < chroma_w; cx++) {
        int left = 2 * cx / scale, right = (2 * cx + 1) / scale;
        int a = top[left], b = top[right], c = bottom[left], d = bottom[right];
        u[cx] = (uint8_t)((cb[a] + cb[b] + cb[c] + cb[d] + 2) >> 2);
        v[cx] = (uint8_t)((cr[a] + cr[b] + cr[c] + cr[d] + 2) >> 2);
      }
    }
  }
}

int encode_video_frame(VIDEO_ENCODER *e, BITMAP *picture, const RGB *palette, int scale)
{
  uint32_t now[256];
  for (int i = 0; i < 256; i++)
    now[i] = 0xFF000000u | video_colour(palette[i]);
  int r;
  if (e->video->pix_fmt == AV_PIX_FMT_YUV420P) {
    if (!e->have_yuv || memcmp(now, e->yuv_of, sizeof now) != 0) {
      make_yuv_table(e, now);
      memcpy(e->yuv_of, now, sizeof now);
      e->have_yuv = 1;
    }
    if ((r = av_frame_make_writable(e->picture)) < 0)
      return failed(e, "out of memory", r);
    yuv_into(e, e->picture, picture, scale);
    e->picture->pts = e->next_picture;
    e->next_picture += e->frame_step > 0 ? e->frame_step : 1;
    return send(e, e->video, e->video_stream, e->picture);
  }
  r = av_frame_make_writable(e->indexed);
  if (r < 0)
    return failed(e, "out of memory", r);
  // The frame goes out with one palette for the whole clip, the first frame's, and each
  // pixel takes the first index of its colour in it. The picture is the same; but FFmpeg's
  // GIF encoder compares frames by index and shrinks the palette to the colours used, so it
  // shows wrong colours for a palette that changes from frame to frame (the play screen's
  // cycling colours) or holds a colour twice (the game's palette does). The cycling only
  // moves colours around, so the first palette keeps serving; a colour it lacks (only a
  // picture with new colours brings one) starts a new palette.
  uint8_t *map = e->map;
  for (int pass = 0; pass < 2 && memcmp(now, e->mapped, sizeof now) != 0; pass++) {
    if (!e->have_palette) {
      memcpy(e->palette, now, sizeof now);
      e->have_palette = 1;
    }
    int missing = 0;
    for (int i = 0; i < 256 && !missing; i++) {
      int j = 0;
      while (j < 256 && e->palette[j] != now[i])
        j++;
      missing = j == 256;
      map[i] = (uint8_t)j;
    }
    if (!missing) {
      memcpy(e->mapped, now, sizeof now);
      break;
    }
    e->have_palette = 0;
  }
  memcpy(e->indexed->data[1], e->palette, sizeof e->palette);
  scale_into(e->indexed, picture, scale, map);
  AVFrame *f = e->indexed;
  if (e->convert) {
    if ((r = av_frame_make_writable(e->picture)) < 0)
      return failed(e, "out of memory", r);
    sws_scale(e->convert, e->indexed->data, e->indexed->linesize, 0, e->indexed->height,
              e->picture->data, e->picture->linesize);
    f = e->picture;
  }
  f->pts = e->next_picture;
  e->next_picture += e->frame_step > 0 ? e->frame_step : 1;
  return send(e, e->video, e->video_stream, f);
}

// Encodes whole audio frames from the pending sound; with flush, the rest padded with
// silence.
static int encode_pending(VIDEO_ENCODER *e, int flush)
{
  int size = e->samples->nb_samples;
  size_t used = 0;
  while (e->pending.size() - used >= (size_t)size * 2 || (flush && used < e->pending.size())) {
    int r = av_frame_make_writable(e->samples);
    if (r < 0)
      return failed(e, "out of memory", r);
    int have = (int)((e->pending.size() - used) / 2);
    int n = have < size ? have : size;
    std::vector<int16_t> block(e->pending.begin() + used, e->pending.begin() + used + n * 2);
    block.resize((size_t)size * 2, 0);
    const uint8_t *in[1] = {(const uint8_t *)block.data()};
    r = swr_convert(e->resample, e->samples->data, size, in, size);
    if (r < 0)
      return failed(e, "sound conversion failed", r);
    e->samples->pts = e->next_sample;
    e->next_sample += size;
    if (!send(e, e->audio, e->audio_stream, e->samples))
      return 0;
    used += (size_t)n * 2;
  }
  e->pending.erase(e->pending.begin(), e->pending.begin() + used);
  return -1;
}

int encode_sound(VIDEO_ENCODER *e, const int16_t *samples, int frames)
{
  if (!e->audio)
    return -1;
  e->pending.insert(e->pending.end(), samples, samples + (size_t)frames * 2);
  return encode_pending(e, 0);
}

int finish_video_encoder(VIDEO_ENCODER *e)
{
  if (e->audio && (!encode_pending(e, 1) || !send(e, e->audio, e->audio_stream, 0)))
    return 0;
  if (!send(e, e->video, e->video_stream, 0))
    return 0;
  int r = av_write_trailer(e->format);
  if (r < 0)
    return failed(e, "cannot finish the file", r);
  e->header_written = 0;
  r = avio_closep(&e->format->pb);
  e->file_open = 0;
  if (r < 0)
    return failed(e, "cannot write the file", r);
  return -1;
}

void close_video_encoder(VIDEO_ENCODER *e)
{
  if (!e)
    return;
  if (e->format && e->file_open)
    avio_closep(&e->format->pb);
  avcodec_free_context(&e->video);
  avcodec_free_context(&e->audio);
  av_frame_free(&e->picture);
  av_frame_free(&e->indexed);
  av_frame_free(&e->samples);
  sws_freeContext(e->convert);
  swr_free(&e->resample);
  av_packet_free(&e->packet);
  avformat_free_context(e->format);
  delete e;
}

const char *video_encoder_error(const VIDEO_ENCODER *e)
{
  return e->error.c_str();
}

void set_video_frame_step(VIDEO_ENCODER *e, int step)
{
  e->frame_step = step < 1 ? 1 : step;
}

long long video_encoder_bytes(const VIDEO_ENCODER *e)
{
  return e && e->format && e->format->pb ? (long long)avio_tell(e->format->pb) : 0;
}

int write_png_picture(const char *path, BITMAP *picture, const RGB *palette, int scale,
                      char *error, int error_size)
{
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AVCodecContext *c = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame *f = av_frame_alloc();
  AVPacket *p = av_packet_alloc();
  int ok = 0;
  std::string why = "no PNG encoder";
  if (c && f && p) {
    c->width = picture->w * scale;
    c->height = picture->h * scale;
    c->pix_fmt = AV_PIX_FMT_PAL8;
    c->time_base = AVRational{1, VIDEO_PASS_RATE};
    f->format = AV_PIX_FMT_PAL8;
    f->width = c->width;
    f->height = c->height;
    if (avcodec_open2(c, codec, nullptr) < 0 || av_frame_get_buffer(f, 0) < 0) {
      why = "cannot set up the PNG encoder";
    } else {
      for (int y = 0; y < f->height; y++)
        for (int x = 0; x < f->width; x++)
          f->data[0][y * f->linesize[0] + x] = (uint8_t)getpixel(picture, x / scale, y / scale);
      uint32_t *colours = (uint32_t *)f->data[1];
      for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | video_colour(palette[i]);
      FILE *out = nullptr;
      if (avcodec_send_frame(c, f) < 0 || avcodec_send_frame(c, nullptr) < 0 ||
          avcodec_receive_packet(c, p) < 0) {
        why = "the PNG encoder failed";
      } else if (!(out = fopen(path, "wb"))) {
        why = std::string("cannot write ") + path;
      } else {
        bool written = fwrite(p->data, 1, (size_t)p->size, out) == (size_t)p->size;
        ok = fclose(out) == 0 && written ? -1 : 0;
        if (!ok)
          why = std::string("cannot write ") + path;
      }
    }
  }
  if (!ok)
    snprintf(error, error_size, "%s", why.c_str());
  av_packet_free(&p);
  av_frame_free(&f);
  avcodec_free_context(&c);
  return ok;
}
