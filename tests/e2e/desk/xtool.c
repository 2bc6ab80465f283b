/* Small X requests for the end-to-end tests:
 *   xtool hash WINDOW-ID      prints a hash of what the window shows, so a
 *                             test can tell that its contents changed;
 *   xtool close WINDOW-ID     asks the window manager to close the window, as
 *                             a click on its close button does;
 *   xtool restore WINDOW-ID   asks the window manager to restore a maximized
 *                             window (both axes), as a title-bar button would. */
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

/* A request about window `w` to the window manager on the root window: the
 * message named, with its first four data words. */
static int ask_wm(Display* d, Window w, const char* message, const long data[4]) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, message, False);
  e.xclient.format = 32;
  for (int i = 0; i < 4; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
  return 0;
}

static int close_window(Display* d, Window w) {
  const long data[4] = {CurrentTime, 2 /* from a pager or tool */, 0, 0};
  return ask_wm(d, w, "_NET_CLOSE_WINDOW", data);
}

static int restore(Display* d, Window w) {
  const long data[4] = {0 /* remove */, (long)XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                        (long)XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False), 1};
  return ask_wm(d, w, "_NET_WM_STATE", data);
}

int main(int argc, char** argv) {
  static const char* const ops[] = {"hash", "close", "restore"};
  int op = -1;
  for (int i = 0; argc == 3 && i < 3; ++i)
    if (strcmp(argv[1], ops[i]) == 0) op = i;
  if (op < 0) {
    fprintf(stderr, "usage: xtool hash|close|restore WINDOW-ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xtool: no display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[2], NULL, 0);
  int rc = op == 0 ? hash(d, w) : op == 1 ? close_window(d, w) : restore(d, w);
  XCloseDisplay(d);
  return rc;
}
