/* Small X requests for the framework tests:
 *   xtool hash WINDOW-ID   prints a hash of what the window shows, so a test
 *                          can tell that its contents changed;
 *   xtool close WINDOW-ID  asks the window manager to close the window, as
 *                          a click on its close button does. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int hash(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return 1;
  XImage* img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!img) return 1;
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      unsigned long p = XGetPixel(img, x, y) & 0xffffff;
      for (int k = 0; k < 3; ++k) {
        h ^= (p >> (8 * k)) & 0xff;
        h *= 1099511628211ull;
      }
    }
  printf("%016llx\n", (unsigned long long)h);
  XDestroyImage(img);
  return 0;
}

static int close_window(Display* d, Window w) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2; /* from a pager or tool */
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "hash") && strcmp(argv[1], "close"))) {
    fprintf(stderr, "usage: xtool hash|close WINDOW-ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xtool: no display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[2], NULL, 0);
  int rc = strcmp(argv[1], "hash") == 0 ? hash(d, w) : close_window(d, w);
  XCloseDisplay(d);
  return rc;
}
