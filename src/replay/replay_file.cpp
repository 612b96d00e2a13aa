// The replay record and its ".kvl" file: creation, the damage check, loading with every
// size checked against the file before anything is allocated, saving through a temporary
// file, and reading single header values.
#include "replay/replay.h"
#include "base/base.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

REPLAY *current_replay = 0;

static const char replay_magic[6] = {'K', 'V', 'L', '1', '3', '0'};

// The checksum's constants: one set for every reader and writer of replay files.
static const uint32_t SUM_ADDEND = 0x2F6B1D03u;
static const uint32_t SUM_SCORE = 7919u;
static const uint32_t SUM_FLOOR = 104729u;
static const uint32_t SUM_COMBO = 1299709u;
static const uint32_t SUM_REJUMP = 15485863u;
static const uint32_t SUM_SEED = 32452843u;
static const uint32_t SUM_TEXT = 31u;
static const uint32_t SUM_RUN = 97u;
static const uint32_t SUM_BITS = 193u;

// The date field's filler: 14 spaces, a 15-letter tag, one space.
static const char date_filler[31] = "              VANTRELCLIMBING ";

static void set_text(char field[32], const char *text)
{
  memset(field, 0, 32);
  strncpy(field, text, 31);
}

REPLAY *create_replay(int count)
{
  if (count < 0)
    return 0;
  REPLAY *r = (REPLAY *)calloc(1, sizeof(REPLAY));
  if (!r)
    return 0;
  r->entries = (REPLAY_ENTRY *)calloc((size_t)count + REPLAY_HEADROOM, sizeof(REPLAY_ENTRY));
  if (!r->entries) {
    free(r);
    return 0;
  }
  memcpy(r->magic, replay_magic, sizeof r->magic);
  r->count = count;
  r->capacity = count;
  set_text(r->name, "Dorvik");
  set_text(r->date, "no date");
  return r;
}

void destroy_replay(REPLAY *r)
{
  if (!r)
    return;
  free(r->entries);
  free(r);
}

int grow_replay(REPLAY *r, int count)
{
  if (count < 0 || count > 0x7FFFFFFF - REPLAY_HEADROOM)
    return 0;
  if (count <= r->capacity) {
    r->count = count;
    return -1;
  }
  size_t total = (size_t)count + REPLAY_HEADROOM;
  REPLAY_ENTRY *e = (REPLAY_ENTRY *)realloc(r->entries, total * sizeof(REPLAY_ENTRY));
  if (!e)
    return 0;
  size_t old = (size_t)r->capacity + REPLAY_HEADROOM;
  memset(e + old, 0, (total - old) * sizeof(REPLAY_ENTRY));
  r->entries = e;
  r->capacity = count;
  r->count = count;
  return -1;
}

int32_t replay_checksum(const REPLAY *r)
{
  uint32_t sum = SUM_ADDEND;
  sum += (uint32_t)r->score * SUM_SCORE;
  sum += (uint32_t)r->floor * SUM_FLOOR;
  sum += (uint32_t)r->combo * SUM_COMBO;
  sum += (uint32_t)r->rejump * SUM_REJUMP;
  sum += (uint32_t)r->seed * SUM_SEED;
  for (int i = 0; i < 32; i++) {
    int d = (signed char)r->date[i];
    int n = (signed char)r->name[i];
    sum += (uint32_t)(d + i) * (uint32_t)(n + i) * SUM_TEXT * (uint32_t)(i + 1);
  }
  int count = r->count < r->capacity ? r->count : r->capacity;
  for (int j = 0; j < count; j++) {
    const REPLAY_ENTRY *e = &r->entries[j];
    sum += (uint32_t)j * (SUM_RUN * (uint32_t)e->run + SUM_BITS * (uint32_t)e->bits);
  }
  return (int32_t)sum;
}

// ---- little-endian reading and writing ----

static void put_i32(unsigned char *out, int32_t v)
{
  uint32_t u = (uint32_t)v;
  out[0] = (unsigned char)(u & 255);
  out[1] = (unsigned char)((u >> 8) & 255);
  out[2] = (unsigned char)((u >> 16) & 255);
  out[3] = (unsigned char)((u >> 24) & 255);
}

static int32_t get_i32(const unsigned char *in)
{
  return (int32_t)le32(in);
}

// The header fields of a file: magic, count, and the rest when the file is long enough.
struct REPLAY_HEADER {
  char magic[6];
  int32_t count;
  char name[32];
  char date[32];
  int32_t score, floor, combo, rejump, seed, checksum;
  long long file_size;
  int complete;  // all 98 header bytes were there
};

// Takes the header fields from the first `got` bytes of a file. 0 when not even the magic
// and count are there.
static int parse_header(const unsigned char *b, size_t got, REPLAY_HEADER *h)
{
  if (got < 10)
    return 0;
  memcpy(h->magic, b, 6);
  h->count = get_i32(b + 6);
  // A file cut inside the header keeps every field that is wholly there; the rest stay 0.
  if (got >= 42)
    memcpy(h->name, b + 10, 32);
  if (got >= 74)
    memcpy(h->date, b + 42, 32);
  if (got >= 78)
    h->score = get_i32(b + 74);
  if (got >= 82)
    h->floor = get_i32(b + 78);
  if (got >= 86)
    h->combo = get_i32(b + 82);
  if (got >= 90)
    h->rejump = get_i32(b + 86);
  if (got >= 94)
    h->seed = get_i32(b + 90);
  if (got < REPLAY_HEADER_BYTES)
    return 1;
  h->checksum = get_i32(b + 94);
  h->complete = 1;
  return 1;
}

// Reads exactly size bytes at the descriptor's position; 0 when the file ends first.
static int read_fully(int fd, void *out, size_t size)
{
  unsigned char *p = (unsigned char *)out;
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

// The number of entries is checked before the log is sized from the header: a negative
// count, one the file cannot hold, or one longer than any game can make is no replay.
static int count_fits(const REPLAY_HEADER *h)
{
  if (!h->complete || h->count < 0 || h->count > REPLAY_MAX_ENTRIES)
    return 0;
  long long room = (h->file_size - REPLAY_HEADER_BYTES) / REPLAY_ENTRY_BYTES;
  return h->count <= room;
}

static_assert(sizeof(REPLAY_ENTRY) >= REPLAY_ENTRY_BYTES, "the log is unpacked in place");

// A replay with room for the header's log and the header's fields; null when out of memory.
static REPLAY *replay_for_header(const REPLAY_HEADER *h)
{
  REPLAY *r = create_replay(h->count);
  if (!r)
    return 0;
  memcpy(r->name, h->name, 32);
  memcpy(r->date, h->date, 32);
  r->score = h->score;
  r->floor = h->floor;
  r->combo = h->combo;
  r->rejump = h->rejump;
  r->seed = h->seed;
  r->checksum = h->checksum;
  return r;
}

// The log's entries from their packed form on disk. Each packed entry is read before its
// unpacked place is written, so packed may lie at the end of the entries' own block.
static void unpack_entries(REPLAY *r, const unsigned char *packed, int count)
{
  for (int j = 0; j < count; j++) {
    const unsigned char *e = packed + (size_t)j * REPLAY_ENTRY_BYTES;
    int32_t run = get_i32(e);
    uint8_t bits = e[4];
    r->entries[j].run = run;
    r->entries[j].bits = bits;
  }
}

// The log is read in one block into the far end of the record's own entry array and
// unpacked from the front: entry j (8 bytes) is written below where entry j + 1 is still
// packed (5 bytes each), so no second buffer of the file's size is needed.
static int read_log(int fd, REPLAY *r, int count)
{
  size_t total = ((size_t)count + REPLAY_HEADROOM) * sizeof(REPLAY_ENTRY);
  size_t packed_size = (size_t)count * REPLAY_ENTRY_BYTES;
  unsigned char *base = (unsigned char *)r->entries;
  unsigned char *packed = base + (total - packed_size);
  if (!read_fully(fd, packed, packed_size))
    return 0;
  unpack_entries(r, packed, count);
  unsigned char *rest = base + (size_t)count * sizeof(REPLAY_ENTRY);
  memset(rest, 0, total - (size_t)(rest - base));
  return 1;
}

static REPLAY *read_replay_file(const char *path, int verify)
{
  struct stat st;
  int fd = open_regular_file(path, &st);
  if (fd < 0)
    return 0;
  REPLAY_HEADER h;
  memset(&h, 0, sizeof h);
  h.file_size = (long long)st.st_size;
  unsigned char b[REPLAY_HEADER_BYTES];
  if (!read_fully(fd, b, sizeof b) || !parse_header(b, sizeof b, &h) ||
      memcmp(h.magic, replay_magic, 6) != 0 || !count_fits(&h)) {
    close(fd);
    return 0;
  }
  REPLAY *r = replay_for_header(&h);
  if (!r) {
    close(fd);
    return 0;
  }
  int whole = read_log(fd, r, h.count);
  close(fd);
  if (!whole || (verify && replay_checksum(r) != r->checksum)) {
    destroy_replay(r);
    return 0;
  }
  return r;
}

REPLAY *load_replay(const char *path)
{
  return read_replay_file(path, -1);
}

REPLAY *load_replay_unchecked(const char *path)
{
  return read_replay_file(path, 0);
}

static void stamp_today(char date[32])
{
  memcpy(date, date_filler, 31);
  time_t now = time(0);
  struct tm *t = localtime(&now);
  static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Room for any year; the field keeps the first eleven characters and their NUL.
  char text[32];
  if (t)
    snprintf(text, sizeof text, "%2d %3s %4d", t->tm_mday % 100, months[t->tm_mon % 12],
             t->tm_year + 1900);
  else
    snprintf(text, sizeof text, "no date");
  text[11] = 0;
  memcpy(date, text, strlen(text) + 1);
}

int save_replay(const char *path, REPLAY *r, int count, int stamp_date)
{
  if (!r || count < 0 || count > r->capacity + REPLAY_HEADROOM)
    return -1;
  if (stamp_date) {
    stamp_today(r->date);
  } else {
    REPLAY *old = load_replay(path);
    if (old) {
      size_t n = strnlen(old->date, 32);
      memcpy(r->date, old->date, n < 32 ? n + 1 : 32);
      destroy_replay(old);
    }
  }
  // The log may be saved with the two entries past its room that the recorder keeps.
  if (count > r->capacity) {
    if (!grow_replay(r, count))
      return -1;
  }
  r->count = count;
  r->checksum = replay_checksum(r);

  // Composed in memory and handed to replace_file, which writes it beside the old file,
  // checks every write, syncs and reads it back before renaming it over the old one: a
  // failed save never leaves a broken replay behind.
  size_t size = (size_t)REPLAY_HEADER_BYTES + (size_t)count * REPLAY_ENTRY_BYTES;
  unsigned char *head = (unsigned char *)malloc(size);
  if (!head)
    return -1;
  memcpy(head, r->magic, 6);
  put_i32(head + 6, r->count);
  memcpy(head + 10, r->name, 32);
  memcpy(head + 42, r->date, 32);
  put_i32(head + 74, r->score);
  put_i32(head + 78, r->floor);
  put_i32(head + 82, r->combo);
  put_i32(head + 86, r->rejump);
  put_i32(head + 90, r->seed);
  put_i32(head + 94, r->checksum);
  for (int j = 0; j < count; j++) {
    unsigned char *e = head + REPLAY_HEADER_BYTES + (size_t)j * REPLAY_ENTRY_BYTES;
    put_i32(e, r->entries[j].run);
    e[4] = r->entries[j].bits;
  }
  int saved = replace_file(path, head, size);
  free(head);
  return saved ? 0 : -1;
}

int peek_replay_summary(const char *path, REPLAY_SUMMARY *out)
{
  memset(out, 0, sizeof *out);
  // The browser reads thousands of headers before its first frame: one open and one read
  // each, without stdio's buffer. Only a regular file is opened: a pipe or a device named
  // like a replay lists as a file that cannot be read.
  struct stat st;
  int fd = open_regular_file(path, &st);
  if (fd < 0)
    return 0;
  unsigned char b[REPLAY_HEADER_BYTES];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = read(fd, b + got, sizeof b - got);
    if (n <= 0)
      break;
    got += (size_t)n;
  }
  close(fd);
  REPLAY_HEADER h;
  memset(&h, 0, sizeof h);
  // Only the header is wanted, so nothing is allocated for the log; a count no record can
  // have still marks the file as no replay. A damaged or cut file lists by its header and
  // fails when it is loaded.
  if (!parse_header(b, got, &h) || memcmp(h.magic, replay_magic, 6) != 0 || h.count < 0)
    return -1;
  out->score = h.score;
  out->floor = h.floor;
  out->combo = h.combo;
  return 1;
}

int peek_replay_value(const char *path, int selector)
{
  REPLAY_SUMMARY s;
  if (peek_replay_summary(path, &s) < 0)
    return -1;
  switch (selector) {
  case 2:
    return s.score;
  case 3:
    return s.combo;
  case 4:
    return s.floor;
  default:
    return 0;
  }
}

REPLAY *load_replay_bytes(const unsigned char *bytes, size_t size)
{
  REPLAY_HEADER h;
  memset(&h, 0, sizeof h);
  if (!bytes || !parse_header(bytes, size, &h) || memcmp(h.magic, replay_magic, 6) != 0)
    return 0;
  h.file_size = (long long)size;
  // Exactly the header and its log: bytes after the log would be carried along unchecked.
  if (!count_fits(&h) ||
      (long long)size != REPLAY_HEADER_BYTES + (long long)h.count * REPLAY_ENTRY_BYTES)
    return 0;
  REPLAY *r = replay_for_header(&h);
  if (!r)
    return 0;
  unpack_entries(r, bytes + REPLAY_HEADER_BYTES, h.count);
  if (replay_checksum(r) != r->checksum) {
    destroy_replay(r);
    return 0;
  }
  return r;
}

long long replay_log_passes(const REPLAY *r)
{
  long long passes = 0;
  for (int j = 0; j < r->count; j++)
    passes += (r->entries[j].run > 0 ? (long long)r->entries[j].run : 0) + 1;
  return passes;
}
