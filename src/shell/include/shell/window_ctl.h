// zelto_window_ctl: a page resizes, closes, raises, frames, unframes,
// maximises or makes full screen the window it runs in, and no other.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desk/desk.h"
#include "rt/rt.h"
#include "sys/result.h"

namespace zelto::shell {

enum class WindowOp { size, close, front, framed, frameless, maximize, fullscreen };

// The operation word, compared byte for byte; nullopt for any other text.
std::optional<WindowOp> parse_window_op(std::string_view op);

inline constexpr char unknown_op_text[] = "zelto_window_ctl: unknown op";
// Answer of a window operation on a window that has closed meanwhile.
inline constexpr char window_gone_text[] = "window not found";

// Inner size in logical pixels, before it is rounded for the toolkit.
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// `v` kept to lo..hi; NaN gives `lo`, so that no NaN size reaches the
// toolkit.
double clamp_to(double v, double lo, double hi);

// The size of "size": width 1280 when not given, kept to 320..7680; height
// 800 when not given, kept to 240..4320.
LogicalSize ctl_size(std::optional<double> width, std::optional<double> height);

// Whole pixels for the toolkit, halves away from zero.
desk::Size to_window_size(LogicalSize size);

// Places a window's frame in the middle of the work area of its monitor,
// assuming an inner size of `inner` (or the window's minimum, if larger).
// Main thread.
void center_window(desk::Window& window, desk::Size inner);

// Carries out `op` on `window` in the documented order. Main thread.
sys::Result<nlohmann::json> apply_window_op(desk::Window& window, WindowOp op, LogicalSize size);

// The command body: null, unknown_op_text, or window_gone_text when the
// calling window is gone. A task: the operation runs on the main thread and
// the task goes on when it is done. Any thread.
rt::Task<sys::Result<nlohmann::json>> window_ctl(desk::App& app, desk::WindowRef window, const std::string& op,
                                                 std::optional<double> width, std::optional<double> height);

}  // namespace zelto::shell
