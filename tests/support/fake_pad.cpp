// An emulated gamepad for tests, loaded with LD_PRELOAD into the real game: it answers for
// /dev/input/js0 (and /dev/js0) the way the kernel's joystick interface does, so Allegro's own
// Linux joystick driver finds and reads it. No kernel module and no device node are needed.
//
// $VANTREL_FAKE_PAD names a control folder that the test writes:
//   plugged   present while the pad is plugged in; remove it to pull the pad out
//   layout    optional: "AXES BUTTONS NAME..." (default: an Xbox-style pad, 8 axes, 11 buttons)
//   events    the script, appended to at any time, one event a line:
//             WAIT_MS button|axis NUMBER VALUE
//             WAIT_MS counts from the previous event's time, or from when the line is first
//             seen if that is later. Lines starting with '#' are comments.
// Opening the device gives the JS_EVENT_INIT burst of every button and axis with its current
// value; a pad pulled out makes reads on an open device fail with ENODEV and opens fail with
// ENOENT, as the kernel does.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>

namespace {

struct PadEvent {
  long long due_ms;
  unsigned char type;
  unsigned char number;
  short value;
};

struct OpenPad {
  int fd = -1;
  std::deque<js_event> queue; // events not yet read by this opener
};

std::recursive_mutex lock;
std::string control;
bool configured = false;
int axes = 8;
int buttons = 11;
std::string name = "Vantrel Test Pad (Xbox-style layout)";
short axis_value[64];
short button_value[64];
std::deque<PadEvent> pending; // read from the script, waiting for their time
long events_offset = 0;
std::string partial_line;
long long last_due = 0;
OpenPad opened[8];

long long now_ms()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

template <typename F> F real(const char *symbol)
{
  return (F)dlsym(RTLD_NEXT, symbol);
}

void configure()
{
  if (configured)
    return;
  configured = true;
  const char *dir = getenv("VANTREL_FAKE_PAD");
  if (dir)
    control = dir;
  if (control.empty())
    return;
  FILE *f = fopen((control + "/layout").c_str(), "r");
  if (f) {
    char text[200] = "";
    int a = 0, b = 0, used = 0;
    if (fscanf(f, "%d %d %n", &a, &b, &used) >= 2 && a > 0 && a <= 64 && b > 0 && b <= 64) {
      axes = a;
      buttons = b;
      if (fgets(text, sizeof text, f)) {
        text[strcspn(text, "\n")] = 0;
        if (text[0])
          name = text;
      }
    }
    fclose(f);
  }
  // Triggers of an Xbox-style pad rest fully released, at the negative end.
  if (axes == 8 && buttons == 11) {
    axis_value[2] = -32767;
    axis_value[5] = -32767;
  }
}

bool is_pad_path(const char *path)
{
  configure();
  return !control.empty() && path &&
         (strcmp(path, "/dev/input/js0") == 0 || strcmp(path, "/dev/js0") == 0);
}

bool plugged()
{
  struct stat st;
  return stat((control + "/plugged").c_str(), &st) == 0;
}

OpenPad *find_open(int fd)
{
  if (fd < 0)
    return nullptr;
  for (OpenPad &p : opened)
    if (p.fd == fd)
      return &p;
  return nullptr;
}

// Reads the script lines appended since the last look.
void read_script()
{
  FILE *f = fopen((control + "/events").c_str(), "r");
  if (!f)
    return;
  if (fseek(f, events_offset, SEEK_SET) != 0) {
    fclose(f);
    return;
  }
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    events_offset += (long)got;
    partial_line.append(chunk, got);
  }
  fclose(f);
  size_t end;
  while ((end = partial_line.find('\n')) != std::string::npos) {
    std::string line = partial_line.substr(0, end);
    partial_line.erase(0, end + 1);
    long wait = 0;
    char kind[16] = "";
    int number = 0, value = 0;
    if (line.empty() || line[0] == '#')
      continue;
    if (sscanf(line.c_str(), "%ld %15s %d %d", &wait, kind, &number, &value) != 4)
      continue;
    PadEvent e;
    bool button = strcmp(kind, "button") == 0;
    if ((!button && strcmp(kind, "axis") != 0) || number < 0 ||
        number >= (button ? buttons : axes))
      continue;
    long long start = now_ms() > last_due ? now_ms() : last_due;
    e.due_ms = start + (wait > 0 ? wait : 0);
    last_due = e.due_ms;
    e.type = button ? JS_EVENT_BUTTON : JS_EVENT_AXIS;
    e.number = (unsigned char)number;
    e.value = (short)(value < -32767 ? -32767 : value > 32767 ? 32767 : value);
    pending.push_back(e);
  }
}

// Moves every event that is due into the pad's state and the queue of every opener.
void deliver_due()
{
  read_script();
  long long now = now_ms();
  while (!pending.empty() && pending.front().due_ms <= now) {
    PadEvent e = pending.front();
    pending.pop_front();
    (e.type == JS_EVENT_BUTTON ? button_value : axis_value)[e.number] = e.value;
    js_event out;
    out.time = (unsigned)e.due_ms;
    out.value = e.value;
    out.type = e.type;
    out.number = e.number;
    for (OpenPad &p : opened)
      if (p.fd >= 0)
        p.queue.push_back(out);
  }
}

int open_pad()
{
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (!plugged()) {
    errno = ENOENT;
    return -1;
  }
  OpenPad *slot = nullptr;
  for (OpenPad &p : opened)
    if (p.fd < 0) {
      slot = &p;
      break;
    }
  if (!slot) {
    errno = EMFILE;
    return -1;
  }
  // A real descriptor, so the number is the program's own and close() frees it.
  int fd = real<int (*)(const char *, int, ...)>("open")("/dev/null", O_RDONLY);
  if (fd < 0)
    return -1;
  deliver_due();
  slot->fd = fd;
  slot->queue.clear();
  unsigned now = (unsigned)now_ms();
  for (int i = 0; i < buttons; i++)
    slot->queue.push_back(
      js_event{now, button_value[i], JS_EVENT_BUTTON | JS_EVENT_INIT, (unsigned char)i});
  for (int i = 0; i < axes; i++)
    slot->queue.push_back(
      js_event{now, axis_value[i], JS_EVENT_AXIS | JS_EVENT_INIT, (unsigned char)i});
  return fd;
}

// The kernel's joydev answers with the bytes it has, in whole records.
ssize_t read_pad(OpenPad *p, void *buffer, size_t size)
{
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (!plugged()) {
    errno = ENODEV;
    return -1;
  }
  deliver_due();
  if (size < sizeof(js_event)) {
    errno = EINVAL;
    return -1;
  }
  size_t done = 0;
  while (!p->queue.empty() && done + sizeof(js_event) <= size) {
    memcpy((char *)buffer + done, &p->queue.front(), sizeof(js_event));
    p->queue.pop_front();
    done += sizeof(js_event);
  }
  if (done == 0) {
    errno = EAGAIN;
    return -1;
  }
  return (ssize_t)done;
}

int ioctl_pad(unsigned long request, void *arg)
{
  static const unsigned char axis_codes[8] = {ABS_X,  ABS_Y,  ABS_Z,      ABS_RX,
                                              ABS_RY, ABS_RZ, ABS_HAT0X, ABS_HAT0Y};
  static const unsigned short button_codes[11] = {BTN_A,      BTN_B,     BTN_X,      BTN_Y,
                                                  BTN_TL,     BTN_TR,    BTN_SELECT, BTN_START,
                                                  BTN_MODE,   BTN_THUMBL, BTN_THUMBR};
  if (!plugged()) {
    errno = ENODEV;
    return -1;
  }
  if (request == JSIOCGVERSION) {
    *(unsigned *)arg = JS_VERSION;
    return 0;
  }
  if (request == JSIOCGAXES) {
    *(unsigned char *)arg = (unsigned char)axes;
    return 0;
  }
  if (request == JSIOCGBUTTONS) {
    *(unsigned char *)arg = (unsigned char)buttons;
    return 0;
  }
  if (_IOC_TYPE(request) == 'j' && _IOC_NR(request) == 0x13 && _IOC_DIR(request) == _IOC_READ) {
    size_t room = _IOC_SIZE(request);
    size_t len = name.size() + 1 < room ? name.size() + 1 : room;
    memcpy(arg, name.c_str(), len);
    return (int)len;
  }
  if (request == JSIOCGAXMAP) {
    unsigned char *map = (unsigned char *)arg;
    memset(map, 0, ABS_CNT);
    for (int i = 0; i < axes; i++)
      map[i] = (axes == 8 ? axis_codes[i] : (unsigned char)i);
    return 0;
  }
  if (request == JSIOCGBTNMAP) {
    unsigned short *map = (unsigned short *)arg;
    memset(map, 0, sizeof(unsigned short) * (KEY_MAX - BTN_MISC + 1));
    for (int i = 0; i < buttons; i++)
      map[i] = (buttons == 11 ? button_codes[i] : (unsigned short)(BTN_TRIGGER + i));
    return 0;
  }
  if (request == JSIOCGCORR || request == JSIOCSCORR)
    return 0;
  errno = EINVAL;
  return -1;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
  if (is_pad_path(path))
    return open_pad();
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return real<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
  if (is_pad_path(path))
    return open_pad();
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return real<int (*)(const char *, int, ...)>("open64")(path, flags, mode);
}

ssize_t read(int fd, void *buffer, size_t size)
{
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (OpenPad *p = find_open(fd))
      return read_pad(p, buffer, size);
  }
  return real<ssize_t (*)(int, void *, size_t)>("read")(fd, buffer, size);
}

int ioctl(int fd, unsigned long request, ...)
{
  va_list ap;
  va_start(ap, request);
  void *arg = va_arg(ap, void *);
  va_end(ap);
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (find_open(fd))
      return ioctl_pad(request, arg);
  }
  return real<int (*)(int, unsigned long, ...)>("ioctl")(fd, request, arg);
}

int close(int fd)
{
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (OpenPad *p = find_open(fd)) {
      p->fd = -1;
      p->queue.clear();
    }
  }
  return real<int (*)(int)>("close")(fd);
}

} // extern "C"
