// Screenshots: F1 saves the back buffer as "vantrel%03d.pcx" in the program's folder.
#include "gfx/gfx.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

int screenshot_counter = 0;

// A PACKFILE that appends to a byte vector: the picture is made in memory first.
static int out_close(void *) { return 0; }
static int out_getc(void *) { return EOF; }
static int out_ungetc(int, void *) { return EOF; }
static long out_read(void *, long, void *) { return 0; }
static int out_putc(int c, void *v)
{
  ((std::vector<unsigned char> *)v)->push_back((unsigned char)c);
  return c;
}
static long out_write(const void *p, long n, void *v)
{
  const unsigned char *b = (const unsigned char *)p;
  ((std::vector<unsigned char> *)v)->insert(((std::vector<unsigned char> *)v)->end(), b, b + n);
  return n;
}
static int out_seek(void *, int) { return -1; }
static int out_eof(void *) { return 1; }
static int out_error(void *) { return 0; }
static const PACKFILE_VTABLE picture_vtable = {out_close, out_getc,  out_ungetc, out_read, out_putc,
                                               out_write, out_seek, out_eof,    out_error};

// Writes the bytes into a new file of that name: never over anything already there, a
// link (even one to nowhere) included. -1, 0 when the name is taken, 1 on another failure.
static int write_new_picture(const char *name, const std::vector<unsigned char> &bytes)
{
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno == EEXIST ? 0 : 1;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += (size_t)n;
  }
  close(fd);
  return -1;
}

void take_screenshot(BITMAP *source)
{
  PALETTE pal;
  get_palette(pal);
  std::vector<unsigned char> bytes;
  PACKFILE *f = pack_fopen_vtable(&picture_vtable, &bytes);
  if (f) {
    save_pcx_pf(f, source, pal);
    pack_fclose(f);
  }
  char name[32];
  // Numbers stop at 998 so a name always has three digits and the search ends.
  while (f && screenshot_counter <= 998) {
    snprintf(name, sizeof name, "vantrel%03d.pcx", screenshot_counter);
    screenshot_counter++;
    if (write_new_picture(name, bytes) != 0)
      break;
  }
  while (key[KEY_F1]) {
    if (keyboard_needs_poll())
      poll_keyboard();
    rest(1);
  }
}
