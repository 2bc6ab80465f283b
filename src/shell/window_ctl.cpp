/*
 * Turns a command word and an optional size into an operation on a window. window_ctl parses the
 * word and clamps the size in the calling task, then hands the operation to the main thread and
 * awaits the answer. The window is locked only on the main thread, so one that has gone in the
 * meantime gives an error.
 */
#include "shell/window_ctl.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "desk/on_main.h"

namespace zelto::shell {

namespace {

using nlohmann::json;

// Halves round away from zero, so 800.5 becomes 801.
int round_pixels(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

std::optional<WindowOp> parse_window_op(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, WindowOp>, 7> words{{
      {"size", WindowOp::size},
      {"close", WindowOp::close},
      {"front", WindowOp::front},
      {"framed", WindowOp::framed},
      {"frameless", WindowOp::frameless},
      {"maximize", WindowOp::maximize},
      {"fullscreen", WindowOp::fullscreen},
  }};
  for (const auto& [word, value] : words)
    if (word == op) return value;
  return std::nullopt;
}

// NaN cannot come from JSON, but a NaN size must not reach the toolkit.
double clamp_to(double v, double lo, double hi) {
  // The test is negated because NaN fails every comparison: NaN ends up here as lo, while a plain
  // v < lo would let it through.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// A missing side takes its default before clamping, so no width and a height of 100 give 1280 by
// 240.
LogicalSize ctl_size(std::optional<double> width, std::optional<double> height) {
  return {clamp_to(width.value_or(1280), 320, 7680), clamp_to(height.value_or(800), 240, 4320)};
}

desk::Size to_window_size(LogicalSize size) { return {round_pixels(size.width), round_pixels(size.height)}; }

void center_window(desk::Window& window, desk::Size inner) {
  window.with_webview([inner](WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (!GTK_IS_WINDOW(top)) return;
    GdkDisplay* display = gtk_widget_get_display(top);
    GdkWindow* gdk_win = gtk_widget_get_window(top);
    // A toplevel that is not realized has no GdkWindow; the primary monitor stands in, then the
    // first one, as a display may have no primary.
    GdkMonitor* monitor = gdk_win ? gdk_display_get_monitor_at_window(display, gdk_win) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);

    // A minimum size wins over a smaller request, so centre what will show.
    int min_w = -1, min_h = -1;
    // A side with no minimum reads as -1 and so never beats the requested size.
    gtk_widget_get_size_request(GTK_WIDGET(view), &min_w, &min_h);
    int w = std::max(inner.width, min_w), h = std::max(inner.height, min_h);
    // The window manager's frame around the inner area, when there is one.
    int frame_w = 0, frame_h = 0;
    if (gdk_win && gtk_window_get_decorated(GTK_WINDOW(top))) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk_win, &frame);
      frame_w = std::max(0, frame.width - gdk_window_get_width(gdk_win));
      frame_h = std::max(0, frame.height - gdk_window_get_height(gdk_win));
    }
    // With a work area 1920 wide at x 0, a width of 1280 and a frame of 10, x is (1920 - 1290) / 2
    // = 315.
    int x = area.x + (area.width - (w + frame_w)) / 2;
    int y = area.y + (area.height - (h + frame_h)) / 2;
    // A window larger than the work area would get an origin before the area's; the clamp pins its
    // top left corner inside, so it overflows to the right and bottom.
    gtk_window_move(GTK_WINDOW(top), std::max(x, area.x), std::max(y, area.y));
  });
}

sys::Result<json> apply_window_op(desk::Window& window, WindowOp op, LogicalSize size) {
  // The framework's operations do nothing on a closed window; that is the
  // one way they fail.
  if (!window.is_open()) return sys::error(window_gone_text);
  switch (op) {
    case WindowOp::size: {
      // A fullscreen or maximized window takes its size from that state, so both are left before
      // the new size is set.
      window.set_fullscreen(desk::Fullscreen::off);
      window.unmaximize();
      const desk::Size s = to_window_size(size);
      window.set_size(s);
      center_window(window, s);
      break;
    }
    case WindowOp::close:
      window.close();
      break;
    case WindowOp::front:
      window.show();
      window.present();
      break;
    case WindowOp::framed:
      window.set_decorations(desk::Decorations::on);
      break;
    case WindowOp::frameless:
      window.set_decorations(desk::Decorations::off);
      break;
    case WindowOp::maximize:
      window.maximize();
      break;
    case WindowOp::fullscreen:
      window.set_fullscreen(desk::Fullscreen::on);
      break;
  }
  return json(nullptr);
}

rt::Task<sys::Result<json>> window_ctl(desk::App& app, desk::WindowRef window, const std::string& op,
                                       std::optional<double> width, std::optional<double> height) {
  const auto which = parse_window_op(op);
  if (!which) co_return sys::error(unknown_op_text);
  const LogicalSize size = ctl_size(width, height);
  // Named before it is awaited (see the dispatcher).
  auto applied = desk::on_main<sys::Result<json>>(app, [window, which, size]() -> sys::Result<json> {
    auto w = window.lock();
    if (!w) return sys::error(window_gone_text);
    return apply_window_op(*w, *which, size);
  });
  co_return co_await applied;
}

}  // namespace zelto::shell
