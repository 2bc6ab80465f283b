// The desktop web-view framework: an application with an event loop, windows
// that hold one web view each, the page API and its invoke bridge (every call
// checked against the access table), events to pages, a local scheme for the
// embedded assets and a per-application state registry.
//
// Threads: unless a function says "any thread", call it on the main thread
// (the thread that runs App::run, which builds the application too).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk/invoke.h"
#include "sys/result.h"

// The native web view stays opaque here; closures given to with_webview take
// it from <webkit2/webkit2.h>.
typedef struct _WebKitWebView WebKitWebView;

namespace desk {

class AccessTable;

// The scheme under which the embedded assets are served; its pages count as
// the application's own (local) pages for the access table.
inline constexpr char local_scheme[] = "zelto";
// The page the local scheme answers for ("zelto://localhost/" + path).
std::string local_page_url(std::string_view path);
// True when `address` names a page of the local scheme (scheme compared
// without case, as a URL parser would).
bool is_local_page(std::string_view address);

// The script-message handler the page API posts to.
inline constexpr char ipc_handler_name[] = "zelto_ipc";

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// What the framework tells pages about the application.
struct AppInfo {
  std::string name;        // package name
  std::string version;     // "MAJOR.MINOR.PATCH"
  std::string identifier;  // reverse-domain; names the website-data folder
};

struct Asset {
  std::string path;         // "/index.html"
  std::string_view brotli;  // the asset's bytes, brotli-compressed (static storage)
  std::string mime_type;    // "text/html"
};

// Everything the application is built from. Read-only once built.
struct AppContext {
  AppInfo info;
  // Default window icon: 8-bit RGBA, not premultiplied, rows from the top
  // (width * height * 4 bytes, static storage); nullptr for none.
  const uint8_t* icon_rgba = nullptr;
  int icon_width = 0;
  int icon_height = 0;
  std::vector<Asset> assets;
  std::shared_ptr<const AccessTable> access;  // required
#if DESK_TEST_NETWORK
  // Test builds only. Every web-view request goes through the HTTP proxy
  // `test_proxy` ("HOST:PORT"); certificates that chain to the first
  // certificate of the PEM file `test_ca_file` are accepted for the DNS names
  // they carry. Empty: as a release build.
  std::string test_proxy;
  std::string test_ca_file;
#endif
};

// Where a window starts.
struct WindowUrl {
  enum class Kind { external, app };
  Kind kind = Kind::app;
  std::string text;  // an absolute address, or the app page's path ("index.html")

  static WindowUrl external(std::string address) { return {Kind::external, std::move(address)}; }
  static WindowUrl app(std::string path) { return {Kind::app, std::move(path)}; }
  // The address the web view loads.
  std::string address() const;
};

struct WindowSettings {
  std::string label;  // unique among the open windows; not empty
  WindowUrl url = WindowUrl::app("index.html");
  std::string title;
  Size inner_size{800, 600};     // logical pixels; the restored size when maximized
  std::optional<Size> min_size;  // logical pixels
  bool maximized = false;
  bool visible = true;
  // false: nothing is loaded until navigate(), so that a window can be built
  // while its first address is still being decided.
  bool load_url = true;
  bool decorated = true;
  bool resizable = true;
  // Added after the page API, in this order; top frame only, at document
  // start, before the page's own scripts.
  std::vector<std::string> init_scripts;
};

enum class WindowEvent { focused, unfocused, resized, destroyed };
enum class Fullscreen { off, on };
enum class Decorations { off, on };

class App;

// One top-level window with one web view. Main thread only; every function
// is a no-op (or answers a default) once the window is gone.
class Window : public std::enable_shared_from_this<Window> {
 public:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const;
  bool is_open() const;

  std::string title() const;
  void set_title(const std::string& title);
  // Inner (content) size in logical pixels. set_size leaves a maximized or
  // full-screen window as it is; it applies once the window is restored.
  Size size() const;
  void set_size(Size size);
  void set_min_size(std::optional<Size> size);
  void maximize();
  void unmaximize();
  bool is_maximized() const;
  void minimize();
  bool is_minimized() const;
  void set_fullscreen(Fullscreen mode);
  bool is_fullscreen() const;
  void set_decorations(Decorations mode);
  bool is_decorated() const;
  bool is_visible() const;
  void show();
  void hide();
  bool is_focused() const;
  // Raises the window and gives it the keyboard focus.
  void present();
  // Asks the window to close, as its close button does.
  void close();

  // Address of the document shown (the last committed load; before the first
  // commit, the address requested).
  std::string url() const;
  void navigate(const std::string& address);
  // For a window built with load_url false, before its first navigate():
  // shows an empty document (no address, nothing in the history), so that
  // the engine starts the web process, which it does only for a load, and
  // the first navigate() finds it running.
  void start_web_process();

  // Runs `fn` with the native web view: at once on the main thread, else
  // posted to it (any thread). Nothing runs once the window is gone.
  void with_webview(std::function<void(WebKitWebView*)> fn);

  // Calls `fn` on the main thread whenever `event` happens.
  void add_listener(WindowEvent event, std::function<void()> fn);

  WindowRef ref() { return WindowRef(weak_from_this()); }
  Impl& impl() { return *m; }

 private:
  std::unique_ptr<Impl> m;
};

class App {
 public:
  using Setup = std::function<sys::Result<void>(App&)>;

  class Builder {
   public:
    explicit Builder(AppContext context);
    Builder& set_invoke_handler(InvokeHandler handler);
    // Called once on the main thread when the loop is ready. An error ends
    // the process (message on standard error, abort).
    Builder& set_setup(Setup setup);
    // Main thread; creates the toolkit application. Error: the toolkit could
    // not start (no display).
    sys::Result<std::unique_ptr<App>> build();

   private:
    AppContext m_context;
    InvokeHandler m_handler;
    Setup m_setup;
  };

  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop until the last window has closed (code 0) or an exit
  // is requested; returns the exit code.
  int run();
  // Any thread: runs the pre-exit hooks on the main thread, then stops the
  // loop with `code`.
  void request_exit(int code);
  // Any thread: `fn` runs on the main thread just before the loop stops.
  void add_exit_hook(std::function<void()> fn);

  // Builds and shows a window. Error: the label is empty or taken, or the
  // web view could not be made.
  sys::Result<std::shared_ptr<Window>> create_window(WindowSettings settings);
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  // Any thread: delivers `event` with `payload` to the listeners of every
  // page of every window.
  void emit_all(const std::string& event, const nlohmann::json& payload);
  // The same for a fixed record whose members keep their order.
  void emit_all_ordered(const std::string& event, const nlohmann::ordered_json& payload);
  // Any thread: to the pages of the window labelled `label` only.
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

  // Any thread: `fn` runs on the main thread.
  void run_on_main(std::function<void()> fn);

  const AppInfo& info() const;
  const AccessTable& access() const;

  // Per-application state, one object per type. manage() registers a T made
  // from `args` unless one of that type exists, and returns the registered
  // one; state() answers it, try_state() nullptr when none. Any thread; the
  // objects live as long as the application.
  template <class T, class... A>
  T& manage(A&&... args) {
    std::lock_guard lock(m_state_mutex);
    auto& slot = m_state[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(std::forward<A>(args)...);
    return *static_cast<T*>(slot.get());
  }
  template <class T>
  T* try_state() {
    std::lock_guard lock(m_state_mutex);
    auto it = m_state.find(std::type_index(typeid(T)));
    return it == m_state.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // Aborts when no T was registered (a start-up order fault).
  template <class T>
  T& state() {
    T* t = try_state<T>();
    if (!t) missing_state(typeid(T).name());
    return *t;
  }

  Impl& impl() { return *m; }

 private:
  [[noreturn]] static void missing_state(const char* type);
  std::unique_ptr<Impl> m;
  std::mutex m_state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_state;
};

// True on the thread that built the application.
bool on_main_thread();

}  // namespace desk
