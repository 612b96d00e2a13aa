// Reads a window's pixels back from the X server, for end-to-end tests that must see what
// the game shows (kept apart from the tests: the X11 headers' macros clash with GoogleTest).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

int white_pixels(const std::string &window, int x, int y, int w, int h)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d)
    return -1;
  XImage *im = XGetImage(d, (Window)std::stoul(window), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
  int n = -1;
  if (im) {
    n = 0;
    for (int j = 0; j < h; j++)
      for (int i = 0; i < w; i++)
        n += (XGetPixel(im, i, j) & 0xffffff) == 0xffffff;
    XDestroyImage(im);
  }
  XCloseDisplay(d);
  return n;
}
