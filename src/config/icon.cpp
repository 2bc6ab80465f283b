// The default window icon, drawn at compile time so that the program carries
// only the finished 4,096 bytes: a blue zig-zag rising to the upper right
// into a yellow arrow-head, yellow dots at its bends, a small dark-blue ring
// at the lower right, on a transparent background. Each pixel averages 4 x 4
// samples, which gives smooth edges without a drawing library.
#include <array>

#include "config/config.h"

namespace zelto::config {

namespace {

struct Pt {
  double x, y;
};
struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb k_blue{0x2f, 0x80, 0xed};
constexpr Rgb k_yellow{0xff, 0xc8, 0x1e};
constexpr Rgb k_dark_blue{0x1b, 0x2a, 0x6b};

constexpr Pt k_line[] = {{4.0, 27.0}, {11.0, 17.5}, {17.5, 22.0}, {24.5, 11.0}};
constexpr double k_line_half_width = 1.4;
constexpr double k_dot_radius = 2.3;
// Arrow-head on the last segment's direction, tip towards the upper right.
constexpr Pt k_head[] = {{28.0, 5.5}, {27.6, 13.6}, {20.8, 9.3}};
constexpr Pt k_ring_centre{26.0, 26.0};
constexpr double k_ring_outer = 3.6, k_ring_inner = 2.0;

constexpr double sq(double v) { return v * v; }

constexpr double segment_distance_sq(Pt p, Pt a, Pt b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return sq(p.x - (a.x + t * dx)) + sq(p.y - (a.y + t * dy));
}

constexpr double cross(Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

constexpr bool in_head(Pt p) {
  double c1 = cross(k_head[0], k_head[1], p), c2 = cross(k_head[1], k_head[2], p), c3 = cross(k_head[2], k_head[0], p);
  return (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
}

// The colour of the topmost shape at p, or none.
constexpr const Rgb* colour_at(Pt p) {
  double ring = sq(p.x - k_ring_centre.x) + sq(p.y - k_ring_centre.y);
  if (ring <= sq(k_ring_outer) && ring >= sq(k_ring_inner)) return &k_dark_blue;
  if (in_head(p)) return &k_yellow;
  for (int i = 1; i <= 2; ++i)
    if (sq(p.x - k_line[i].x) + sq(p.y - k_line[i].y) <= sq(k_dot_radius)) return &k_yellow;
  for (int i = 0; i < 3; ++i)
    if (segment_distance_sq(p, k_line[i], k_line[i + 1]) <= sq(k_line_half_width)) return &k_blue;
  return nullptr;
}

constexpr std::array<uint8_t, window_icon_bytes> draw() {
  constexpr int n = 4;  // samples per pixel side
  std::array<uint8_t, window_icon_bytes> out{};
  for (int y = 0; y < window_icon_size; ++y)
    for (int x = 0; x < window_icon_size; ++x) {
      int r = 0, g = 0, b = 0, hits = 0;
      for (int s = 0; s < n * n; ++s) {
        Pt p{x + (s % n + 0.5) / n, y + (s / n + 0.5) / n};
        if (const Rgb* c = colour_at(p)) {
          r += c->r;
          g += c->g;
          b += c->b;
          ++hits;
        }
      }
      uint8_t* px = &out[(y * window_icon_size + x) * 4];
      if (hits == 0) continue;  // fully transparent, colour 0
      // Straight alpha: the colour is the mean of the covered samples.
      px[0] = uint8_t((r + hits / 2) / hits);
      px[1] = uint8_t((g + hits / 2) / hits);
      px[2] = uint8_t((b + hits / 2) / hits);
      px[3] = uint8_t((hits * 255 + n * n / 2) / (n * n));
    }
  return out;
}

constexpr std::array<uint8_t, window_icon_bytes> k_icon = draw();

}  // namespace

const uint8_t* window_icon_rgba() { return k_icon.data(); }

}  // namespace zelto::config
