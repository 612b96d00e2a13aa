// Ogg Vorbis decoding: a thin layer over libvorbisfile that reads a stream from a memory
// block or an open file and decodes it whole into an Allegro sample.
#include "content/content.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <vorbis/vorbisfile.h>

struct OGG_DECODER {
  OggVorbis_File vf;
  // Memory source
  const unsigned char *data;
  long size;
  long pos;
  // File source (data is null then); size is the file's length
  FILE *file;
  int channels;
  long rate;
  int read_state;  // 0 never read, 1 read cleanly before, -1 failed once
};

// What a sound of this game can sensibly be: rates Allegro can mix, at most half an hour,
// and no more samples than a stream of that many bytes can code (a stream of silence packs
// about a thousand samples into a byte; a damaged header can claim billions).
enum { OGG_MIN_RATE = 1000, OGG_MAX_RATE = 192000, OGG_MAX_SECONDS = 1800,
       OGG_MAX_SAMPLES_PER_BYTE = 4096 };

// Resolves a seek request against a source of `size` bytes; -1 for a position outside
// the block or an unknown origin.
static long resolve_seek(long pos, long size, ogg_int64_t offset, int whence) {
  ogg_int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = pos; break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  ogg_int64_t target = base + offset;
  if (target < 0 || target > size) return -1;
  return (long)target;
}

static size_t memory_read(void *ptr, size_t size, size_t nmemb, void *source) {
  OGG_DECODER *d = (OGG_DECODER *)source;
  if (size == 0) return 0;
  size_t left = (size_t)(d->size - d->pos);
  size_t count = left / size;
  if (count > nmemb) count = nmemb;
  memcpy(ptr, d->data + d->pos, count * size);
  d->pos += (long)(count * size);
  return count;
}

static int memory_seek(void *source, ogg_int64_t offset, int whence) {
  OGG_DECODER *d = (OGG_DECODER *)source;
  long target = resolve_seek(d->pos, d->size, offset, whence);
  if (target < 0) return -1;
  d->pos = target;
  return 0;
}

static int memory_close(void *source) {
  ((OGG_DECODER *)source)->pos = 0;
  return 0;
}

static long memory_tell(void *source) { return ((OGG_DECODER *)source)->pos; }

// The file callbacks never close the file: whoever opened it closes it. Closing the decoder
// only rewinds the file, as it rewinds a memory block.
static size_t file_read(void *ptr, size_t size, size_t nmemb, void *source) {
  return fread(ptr, size, nmemb, ((OGG_DECODER *)source)->file);
}

static int file_seek(void *source, ogg_int64_t offset, int whence) {
  OGG_DECODER *d = (OGG_DECODER *)source;
  long target = resolve_seek(ftell(d->file), d->size, offset, whence);
  if (target < 0) return -1;
  return fseek(d->file, target, SEEK_SET) == 0 ? 0 : -1;
}

static int file_close(void *source) {
  rewind(((OGG_DECODER *)source)->file);
  return 0;
}

static long file_tell(void *source) { return ftell(((OGG_DECODER *)source)->file); }

static OGG_DECODER *open_with(OGG_DECODER *d, ov_callbacks callbacks) {
  // On failure vorbisfile clears its state itself without calling our close.
  if (ov_open_callbacks(d, &d->vf, NULL, 0, callbacks) < 0) {
    free(d);
    return NULL;
  }
  vorbis_info *info = ov_info(&d->vf, -1);
  if (!info) {
    ov_clear(&d->vf);
    free(d);
    return NULL;
  }
  d->channels = info->channels;
  d->rate = info->rate;
  return d;
}

OGG_DECODER *ogg_open_memory(const void *data, long size) {
  if (!data || size <= 0) return NULL;
  OGG_DECODER *d = (OGG_DECODER *)calloc(1, sizeof(OGG_DECODER));
  if (!d) return NULL;
  d->data = (const unsigned char *)data;
  d->size = size;
  d->pos = 0;
  ov_callbacks callbacks = {memory_read, memory_seek, memory_close, memory_tell};
  return open_with(d, callbacks);
}

OGG_DECODER *ogg_open_file(FILE *f) {
  if (!f) return NULL;
  long start = ftell(f);
  if (start < 0 || fseek(f, 0, SEEK_END) != 0) return NULL;
  long size = ftell(f);
  if (size < 0 || fseek(f, start, SEEK_SET) != 0) return NULL;
  OGG_DECODER *d = (OGG_DECODER *)calloc(1, sizeof(OGG_DECODER));
  if (!d) return NULL;
  d->file = f;
  d->size = size;
  ov_callbacks callbacks = {file_read, file_seek, file_close, file_tell};
  return open_with(d, callbacks);
}

// Every link of a chained stream must match the first: the sample has one format.
static int links_agree(OGG_DECODER *d) {
  long links = ov_streams(&d->vf);
  if (links < 1) return 0;
  for (long i = 0; i < links; i++) {
    vorbis_info *info = ov_info(&d->vf, (int)i);
    if (!info || info->channels != d->channels || info->rate != d->rate) return 0;
  }
  return -1;
}

SAMPLE *ogg_prepare_sample(OGG_DECODER *d) {
  // A stream that failed once is never read again: libvorbis 1.3.7 can divide by zero when
  // it reads a crafted stream after a seek.
  if (!d || d->read_state < 0) return NULL;
  ogg_int64_t n = ov_pcm_total(&d->vf, -1);
  // Only mono and stereo fit an Allegro sample; an empty stream, a rate Allegro cannot
  // play, or an announced length that does not fit the sample's int length or cannot come
  // from so few bytes is refused rather than truncated.
  if (d->channels < 1 || d->channels > 2 || n <= 0) return NULL;
  if (d->rate < OGG_MIN_RATE || d->rate > OGG_MAX_RATE || !links_agree(d)) return NULL;
  if (n > (ogg_int64_t)d->rate * OGG_MAX_SECONDS ||
      n > (ogg_int64_t)d->size * OGG_MAX_SAMPLES_PER_BYTE)
    return NULL;
  int stereo = d->channels > 1;
  if (n > INT_MAX / (2 * d->channels)) return NULL;
  // A fresh stream is read from where it starts, without a seek; only a stream read
  // cleanly before is rewound for another pass.
  if (d->read_state > 0 && ov_pcm_seek(&d->vf, 0) != 0) return NULL;
  SAMPLE *s = create_sample(16, stereo, (int)d->rate, (int)n);
  if (!s) return NULL;
  d->read_state = 1;
  return s;
}

int ogg_fill_sample(OGG_DECODER *d, SAMPLE *s, std::atomic<long> *ready) {
  long total = (long)s->len * (s->stereo ? 2 : 1) * 2;
  long done = 0;
  char *bytes = (char *)s->data;
  int section = 0;
  while (done < total) {
    long want = total - done;
    if (want > 65536) want = 65536;
    long got = ov_read(&d->vf, bytes + done, (int)want, 0, 2, 0, &section);
    if (got == 0) break;
    if (got == OV_HOLE) continue;
    if (got < 0) {
      d->read_state = -1;
      return 0;
    }
    done += got;
    if (ready) ready->store(done, std::memory_order_release);
  }
  // A stream shorter than it announced ends in silence.
  unsigned short *words = (unsigned short *)s->data;
  for (long i = done / 2; i < total / 2; i++) words[i] = 0x8000;
  if (ready) ready->store(total, std::memory_order_release);
  return -1;
}

SAMPLE *ogg_decode_sample(OGG_DECODER *d) {
  SAMPLE *s = ogg_prepare_sample(d);
  if (s && !ogg_fill_sample(d, s, NULL)) {
    destroy_sample(s);
    return NULL;
  }
  return s;
}

void ogg_close(OGG_DECODER *d) {
  if (!d) return;
  ov_clear(&d->vf);
  free(d);
}
