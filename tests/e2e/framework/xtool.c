/* Prints a hash of what an X window shows: pixhash WINDOW-ID. Lets a test
 * tell that a window's contents changed without storing screenshots. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pixhash WINDOW-ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "pixhash: no display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[1], NULL, 0);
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
  XCloseDisplay(d);
  return 0;
}
