// What online play keeps on disk besides the client's account file: the outbox of finished
// ranked runs and the cache of the world tables. Every file is replaced by write-and-rename and
// read back with every field checked: they live in the player's folder, where anything may
// have happened to them.
#include "online/online.h"

#include "base/base.h"
#include "replay/replay.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Checks text from outside, keeps finished runs in a folder and turns the world tables into text
// and back. The valid_ functions come first in every path: what they accept may become a file
// name, a field of a table row or the address requests go to. put_outbox_run files a replay under
// its challenge id, and scan_outbox later lists those files by age and deletes the ones that fail
// its checks. write_world_tables runs its own text through parse_world_tables before replacing the
// cache, so both sides must change together. Apart from the two functions that return counts, the
// int functions answer -1 for yes and 0 for no.
const char *const world_period_names[WORLD_PERIODS] = { "today", "week", "all" };

// Compared with the whole first line of the cache. Changing it makes existing caches refused,
// which is what a change of the row format needs.
static const char tables_magic[] = "vantrel-world-tables 1";

// A name passed here holds no tab or line feed, so it cannot break a row of the tables cache, and
// 16 characters fit the 32-byte name fields.
int valid_display_name(const char *name)
{
  size_t n = strlen(name);
  if (n < 3 || n > 16)
    return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == ' ' || c == '_' || c == '.' || c == '-'))
      return 0;
  }
  return -1;
}

// Without '/' and '.', a token used as a file name can neither leave its folder nor be mistaken
// for a suffix. The limit of 63 leaves room for the terminator in the 64-byte id fields.
int valid_online_token(const char *token)
{
  size_t n = strlen(token);
  if (n < 1 || n > 63)
    return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)token[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '_' || c == '-'))
      return 0;
  }
  return -1;
}

int valid_online_secret(const char *secret)
{
  size_t n = strlen(secret);
  if (n < 1 || n > 127)
    return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)secret[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '.' || c == '_' || c == '-'))
      return 0;
  }
  return -1;
}

int read_small_file(const char *path, size_t max, unsigned char **out, size_t *size)
{
  *out = nullptr;
  *size = 0;
  // O_NONBLOCK keeps the open itself from hanging on a FIFO before fstat can refuse it; O_NOFOLLOW
  // refuses a path whose last part is a symbolic link.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return 0;
  struct stat st;
  // A FIFO or a device would block or never end; a big file is no file of ours.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      (unsigned long long)st.st_size > max) {
    close(fd);
    return 0;
  }
  size_t want = (size_t)st.st_size;
  // The extra byte serves twice: the loop tries to fill it, which shows that the file has grown,
  // and afterwards it holds the terminating zero. For a 100-byte file, got reaching 101 means
  // growth and less than 100 means a cut. An empty file succeeds with size 0 and a buffer the
  // caller must still free.
  unsigned char *buf = (unsigned char *)malloc(want + 1);
  if (!buf) {
    close(fd);
    return 0;
  }
  size_t got = 0;
  while (got < want + 1) {
    ssize_t n = read(fd, buf + got, want + 1 - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += (size_t)n;
  }
  close(fd);
  // The file grew or shrank while read: not trusted either.
  if (got != want) {
    free(buf);
    return 0;
  }
  buf[want] = 0;
  *out = buf;
  *size = want;
  return -1;
}

// "key value": the value is the rest of the line after one blank.
static int take_field(const std::string &line, const char *key, char *out, size_t size)
{
  size_t k = strlen(key);
  // The size test must come before line[k], which would otherwise read the end of a line holding
  // just the key.
  if (line.compare(0, k, key) != 0 || line.size() < k + 1 || line[k] != ' ')
    return 0;
  std::string value = line.substr(k + 1);
  if (value.size() + 1 > size)
    return 0;
  memcpy(out, value.c_str(), value.size() + 1);
  return -1;
}

// Makes the folder (and its parents) for the user alone.
static void make_folder(const char *path)
{
  std::string p(path), part;
  size_t at = 0;
  while (at != std::string::npos) {
    // Searching from at + 1 steps over a leading '/' and the slash just handled. "online/outbox"
    // makes "online" first, then, with at at npos, the whole path. The results of mkdir are
    // ignored because the folders usually exist already; a real failure shows when the file is
    // written.
    at = p.find('/', at + 1);
    part = p.substr(0, at);
    if (!part.empty())
      mkdir(part.c_str(), 0700);
  }
}

// ---- Outbox ----

static int has_suffix(const std::string &s, const char *suffix)
{
  size_t n = strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// -1 when the file is a whole replay (its checksum holds) of a sendable size.
static int outbox_file_is_replay(const char *path)
{
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link is refused before load_replay would open
  // what it points to.
  if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > ONLINE_REPLAY_MAX_BYTES)
    return 0;
  REPLAY *r = load_replay(path);
  if (!r)
    return 0;
  destroy_replay(r);
  return -1;
}

// The outbox is scanned on the game's thread after every run that goes in or out, so a
// file found whole is not read again while it stays as it was: what says so without reading
// it is kept by name (its inode, size and times; a change to the file changes its ctime).
struct CHECKED_FILE {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime, ctime;
};
static std::map<std::string, CHECKED_FILE> checked_outbox;

static CHECKED_FILE identity(const struct stat &st)
{
  return CHECKED_FILE{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

static bool same_file(const CHECKED_FILE &a, const CHECKED_FILE &b)
{
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// Entries of the folder one scan looks at: never more than a few times the runs it can
// hold, so a folder stuffed with files costs a bounded scan (the rest come in later ones).
enum { OUTBOX_SCAN_ENTRIES = 4 * ONLINE_OUTBOX_MAX };

int scan_outbox(const char *folder, OUTBOX_RUN *runs, int max)
{
  DIR *d = opendir(folder);
  if (!d)
    return 0;
  struct Found {
    long long time;
    std::string challenge;
  };
  std::vector<Found> found;
  std::vector<std::string> names;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] != '.')
      names.push_back(e->d_name);
    if (names.size() >= OUTBOX_SCAN_ENTRIES)
      break;
  }
  closedir(d);
  std::map<std::string, CHECKED_FILE> checked;
  for (const std::string &name : names) {
    std::string path = std::string(folder) + "/" + name;
    if (has_suffix(name, ".tmp")) {
      unlink(path.c_str());
      continue;
    }
    std::string id = has_suffix(name, ".kvl") ? name.substr(0, name.size() - 4) : "";
    struct stat st;
    bool known = false;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      auto it = checked_outbox.find(path);
      known = it != checked_outbox.end() && same_file(it->second, identity(st));
    }
    if (id.empty() || !valid_online_token(id.c_str()) ||
        (!known && !outbox_file_is_replay(path.c_str()))) {
      game_log(" *** outbox: %.100s is no run that can be sent, removed", name.c_str());
      // Only files: anything else is left where it is, but never sent.
      if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        unlink(path.c_str());
      continue;
    }
    // As it was before it was read: a file changed while it was read is read again.
    checked[path] = identity(st);
    found.push_back({(long long)st.st_mtime, id});
  }
  checked_outbox.swap(checked);
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    return a.time != b.time ? a.time < b.time : a.challenge < b.challenge;
  });
  int n = 0;
  for (const Found &f : found) {
    if (n >= max)
      break;
    snprintf(runs[n].challenge, sizeof runs[n].challenge, "%s", f.challenge.c_str());
    snprintf(runs[n].path, sizeof runs[n].path, "%s/%s.kvl", folder, f.challenge.c_str());
    n++;
  }
  return n;
}

int put_outbox_run(const char *folder, const char *challenge, const void *bytes, size_t size)
{
  if (!valid_online_token(challenge) || size > ONLINE_REPLAY_MAX_BYTES)
    return 0;
  // Checked in memory, so the scans after it need not read the file back.
  REPLAY *r = load_replay_bytes((const unsigned char *)bytes, size);
  if (!r)
    return 0;
  destroy_replay(r);
  make_folder(folder);
  std::string path = std::string(folder) + "/" + challenge + ".kvl";
  if (!replace_file(path.c_str(), bytes, size))
    return 0;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size == size)
    checked_outbox[path] = identity(st);
  return -1;
}

// ---- World tables ----

// A whole decimal number from 0 to 2^31-1, nothing else.
static int parse_count(const std::string &s, int *out)
{
  // Ten digits cannot overflow the long long below; the range test then refuses values such as
  // 2147483648, which also has ten digits. Leading zeros are accepted.
  if (s.empty() || s.size() > 10)
    return 0;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return 0;
    v = v * 10 + (c - '0');
  }
  if (v > 0x7fffffff)
    return 0;
  *out = (int)v;
  return -1;
}

// Always gives one part more than there are tabs, empty ones included: "a\tb\t" gives "a", "b" and
// "". The parser relies on this to count fields exactly.
static std::vector<std::string> split_tabs(const std::string &line)
{
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos)
      return parts;
    start = tab + 1;
  }
}

int parse_world_tables(const char *bytes, size_t size, WORLD_TABLES *t)
{
  memset(t, 0, sizeof *t);
  // Rows are tab-separated; tabs are the one control character a line may hold.
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; i++) {
    char c = bytes[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      continue;
    }
    if ((c < ' ' && c != '\t') || c > '~' || line.size() >= 255)
      return 0;
    line += c;
  }
  if (!line.empty())
    return 0;  // every line ends with its line feed: a cut file is no cache
  if (lines.size() < 2 || lines[0] != tables_magic)
    return 0;
  WORLD_TABLES got;
  memset(&got, 0, sizeof got);
  if (!take_field(lines[1], "fetched", got.fetched, sizeof got.fetched) ||
      strlen(got.fetched) != 16)
    return 0;
  for (size_t i = 2; i < lines.size(); i++) {
    std::vector<std::string> f = split_tabs(lines[i]);
    if (f.size() != 7)
      return 0;
    int period = -1;
    for (int p = 0; p < WORLD_PERIODS; p++)
      if (f[0] == world_period_names[p])
        period = p;
    if (period < 0 || got.rows[period] >= WORLD_ROWS)
      return 0;
    WORLD_ROW *r = &got.table[period][got.rows[period]];
    if (f[1].size() >= sizeof r->name || !valid_display_name(f[1].c_str()) ||
        !parse_count(f[2], &r->score) || !parse_count(f[3], &r->floor) ||
        !parse_count(f[4], &r->combo) || !valid_online_token(f[5].c_str()) ||
        (!f[6].empty() && !valid_run_date(f[6].c_str())))
      return 0;
    // Caches written before runs carried their date leave the last field empty.
    snprintf(r->date, sizeof r->date, "%s", f[6].c_str());
    memcpy(r->name, f[1].c_str(), f[1].size() + 1);
    memcpy(r->run, f[5].c_str(), f[5].size() + 1);
    got.rows[period]++;
  }
  got.present = -1;
  *t = got;
  return -1;
}

bool valid_run_date(const char *text)
{
  static const char shape[] = "dddd-dd-dd";
  for (int i = 0; i < 10; i++)
    if (shape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i])
      return false;
  return text[10] == 0;
}

int read_world_tables(const char *path, WORLD_TABLES *t)
{
  memset(t, 0, sizeof *t);
  unsigned char *bytes;
  size_t size;
  if (!read_small_file(path, ONLINE_TABLES_MAX_BYTES, &bytes, &size))
    return 0;
  int ok = parse_world_tables((const char *)bytes, size, t);
  free(bytes);
  return ok;
}

int write_world_tables(const char *path, const WORLD_TABLES *t)
{
  std::string text = std::string(tables_magic) + "\nfetched " + t->fetched + "\n";
  for (int p = 0; p < WORLD_PERIODS; p++) {
    for (int i = 0; i < t->rows[p] && i < WORLD_ROWS; i++) {
      const WORLD_ROW *r = &t->table[p][i];
      char line[256];
      snprintf(line, sizeof line, "%s\t%s\t%d\t%d\t%d\t%s\t%s\n", world_period_names[p],
               r->name, r->score, r->floor, r->combo, r->run, r->date);
      text += line;
    }
  }
  // What is written must read back: a row the reader would refuse spoils the whole cache.
  WORLD_TABLES check;
  if (!parse_world_tables(text.data(), text.size(), &check))
    return 0;
  std::string folder(path);
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos)
    make_folder(folder.substr(0, slash).c_str());
  return replace_file(path, text.data(), text.size());
}

// The pointers stored in out point into t, so they are good only while t lives and is not
// overwritten. A run found in several tables is listed once, from the first table in the order
// below.
int world_runs(const WORLD_TABLES *t, const WORLD_ROW **out, int max)
{
  int n = 0;
  static const int order[WORLD_PERIODS] = { WORLD_ALL_TIME, WORLD_WEEK, WORLD_TODAY };
  for (int o = 0; o < WORLD_PERIODS; o++) {
    int p = order[o];
    for (int i = 0; i < t->rows[p]; i++) {
      const WORLD_ROW *r = &t->table[p][i];
      int seen = 0;
      for (int k = 0; k < n; k++)
        if (strcmp(out[k]->run, r->run) == 0)
          seen = 1;
      if (!seen && n < max)
        out[n++] = r;
    }
  }
  return n;
}

// run goes into the path unchecked here, so it must already be a valid token, as the rows taken by
// parse_world_tables are.
void world_replay_path(const char *run, char *out, int size)
{
  snprintf(out, (size_t)size, "%s/%s.kvl", ONLINE_WORLD_FOLDER, run);
}

int read_server_setting(const char *path, char *out, int size)
{
  out[0] = 0;
  char value[512];
  if (!path || !path[0] || !exists(path) ||
      !read_setting(path, "online", "server", "", value, sizeof value))
    return 0;
  value[strcspn(value, " \t#;")] = 0;
  if (!value[0])
    return 0;
  if (!valid_server_address(value) || (int)strlen(value) >= size) {
    game_log(" *** [online] server = %.300s: use https://HOST (http:// only to this machine)",
             value);
    return 0;
  }
  memcpy(out, value, strlen(value) + 1);
  return -1;
}
