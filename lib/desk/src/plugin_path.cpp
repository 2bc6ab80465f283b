// The path plugin: POSIX path text operations and the user's and the
// application's folders. Nothing here reads or creates a folder.
#include <glib.h>
#include <unistd.h>

#include <cstring>

#include "impl.h"
#include "paths.h"
#include "plugin_args.h"
#include "sys/sys.h"

namespace desk {

using nlohmann::json;

namespace paths {

namespace {

// Works on path text and finds well-known folders by name. The folder lookups get their
// surroundings through an Environment, which holds a variable reader, the application's identifier
// and a desktop folder lookup, so they do not ask the process themselves. The handlers at the end
// check the page's arguments, build that Environment from the real system and turn results into
// JSON. The table in known drives both the list of names and the search in base_directory.
std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  std::string s = sys::normalize_path(path);
  // Unlike the plain normalisation, a trailing "/" is kept.
  if (!path.empty() && path.back() == '/' && s != "/") s.push_back('/');
  return s;
}

// Empty parts are skipped, so {"", "a"} gives "a" and not "/a". Unlike in resolve, a later
// absolute part does not start anew but is appended. With nothing to join the answer is ".".
std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s.push_back('/');
    s.append(p);
  }
  return s.empty() ? "." : normalize(s);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string s;
  bool absolute = false;
  // Goes from the last part to the first and stops at an absolute one: {"/a", "/c", "d"} builds
  // "d", then "/c/d", and never looks at "/a".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    s = s.empty() ? *it : *it + "/" + s;
    absolute = is_absolute(*it);
  }
  // The working folder is used only when no part was absolute: {"a", "b"} in "/w" gives "/w/a/b",
  // and an empty list gives "/w".
  if (!absolute) s = s.empty() ? std::string(cwd) : std::string(cwd) + "/" + s;
  // The added slash keeps the result absolute even if cwd is not.
  return sys::normalize_path(is_absolute(s) ? s : "/" + s);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string_view p = strip_trailing_slashes(path);
  if (p == "/") return "";
  size_t slash = p.rfind('/');
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // The ending is cut only from a longer name: "b.txt" with ".txt" gives "b", while a file named
  // ".txt" keeps its name.
  if (!ext.empty() && name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
    name.remove_suffix(ext.size());
  return std::string(name);
}

std::string dirname(std::string_view path) {
  std::string_view p = strip_trailing_slashes(path);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The cut keeps the slash so that the root survives: "/a" leaves "/", which stripping does not
  // shorten, and "a//b" leaves "a//", which becomes "a".
  p = strip_trailing_slashes(p.substr(0, slash + 1));
  return std::string(p);
}

std::string extname(std::string_view path) {
  std::string name = basename(path);
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" gives "", "a.tar.gz" gives
  // ".gz" and "a." gives ".".
  if (dot == std::string::npos || dot == 0) return "";
  if (name.find_first_not_of('.') == std::string::npos) return "";  // "..", "..."
  return name.substr(dot);
}

namespace {

// An XDG base variable counts only when it holds an absolute path.
std::string folder(std::string_view path) {
  std::string s = normalize(path);
  // normalize keeps a trailing slash, which a folder should not have here; the length test spares
  // "/".
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Unset, empty and relative values all come back as nullopt, so callers treat them alike. HOME and
// TMPDIR are read by the same rule.
std::optional<std::string> xdg(const Environment& env, const char* name) {
  auto v = env.get_env(name);
  if (v && is_absolute(*v)) return folder(*v);
  return std::nullopt;
}

sys::Result<std::string> home(const Environment& env) {
  auto h = xdg(env, "HOME");
  if (!h) return sys::error("the home folder is not known (HOME is not set)");
  return *h;
}

// HOME is consulted only if var gives nothing, so an absolute XDG_CACHE_HOME works without it.
// With HOME=/home/me and no XDG_CACHE_HOME, the cache folder is /home/me/.cache.
sys::Result<std::string> under_home(const Environment& env, const char* var, const char* fallback) {
  if (auto v = xdg(env, var)) return *v;
  auto h = home(env);
  if (!h) return h;
  return join({*h, fallback});
}

struct Known {
  std::string_view name;
  std::function<sys::Result<std::string>(const Environment&)> find;
};

// Passes a failed base through unchanged. An empty sub adds nothing, as join skips empty parts;
// with "logs" the result is base/identifier/logs.
sys::Result<std::string> app_folder(sys::Result<std::string> base, const Environment& env, const char* sub = "") {
  if (!base) return base;
  return join({*base, env.identifier, sub});
}

sys::Result<std::string> special(const Environment& env, std::string_view name) {
  auto d = env.special_dir ? env.special_dir(name) : std::nullopt;
  // A missing lookup function, no answer and a relative answer all end in this one error.
  if (!d || !is_absolute(*d)) return sys::error("the " + std::string(name) + " folder is not set on this system");
  return folder(*d);
}

// Built once on first use, but each finder runs at lookup time against the Environment it is
// given. The order here is also the order of directory_names.
const std::vector<Known>& known() {
  static const std::vector<Known> k = {
      {"home", [](const Environment& e) { return home(e); }},
      {"temp",
       [](const Environment& e) -> sys::Result<std::string> {
         if (auto t = xdg(e, "TMPDIR")) return *t;
         return std::string("/tmp");
       }},
      {"cache", [](const Environment& e) { return under_home(e, "XDG_CACHE_HOME", ".cache"); }},
      {"config", [](const Environment& e) { return under_home(e, "XDG_CONFIG_HOME", ".config"); }},
      {"data", [](const Environment& e) { return under_home(e, "XDG_DATA_HOME", ".local/share"); }},
      {"local_data", [](const Environment& e) { return under_home(e, "XDG_DATA_HOME", ".local/share"); }},
      {"state", [](const Environment& e) { return under_home(e, "XDG_STATE_HOME", ".local/state"); }},
      {"runtime",
       [](const Environment& e) -> sys::Result<std::string> {
         if (auto r = xdg(e, "XDG_RUNTIME_DIR")) return *r;
         return sys::error("the runtime folder is not known (XDG_RUNTIME_DIR is not set)");
       }},
      {"executable", [](const Environment& e) { return under_home(e, "XDG_BIN_HOME", ".local/bin"); }},
      {"font",
       [](const Environment& e) -> sys::Result<std::string> {
         auto d = under_home(e, "XDG_DATA_HOME", ".local/share");
         if (!d) return d;
         return join({*d, "fonts"});
       }},
      {"app_data", [](const Environment& e) { return app_folder(under_home(e, "XDG_DATA_HOME", ".local/share"), e); }},
      {"app_local_data",
       [](const Environment& e) { return app_folder(under_home(e, "XDG_DATA_HOME", ".local/share"), e); }},
      {"app_config", [](const Environment& e) { return app_folder(under_home(e, "XDG_CONFIG_HOME", ".config"), e); }},
      {"app_cache", [](const Environment& e) { return app_folder(under_home(e, "XDG_CACHE_HOME", ".cache"), e); }},
      {"app_log",
       [](const Environment& e) { return app_folder(under_home(e, "XDG_STATE_HOME", ".local/state"), e, "logs"); }},
      {"desktop", [](const Environment& e) { return special(e, "desktop"); }},
      {"document", [](const Environment& e) { return special(e, "document"); }},
      {"download", [](const Environment& e) { return special(e, "download"); }},
      {"music", [](const Environment& e) { return special(e, "music"); }},
      {"picture", [](const Environment& e) { return special(e, "picture"); }},
      {"public", [](const Environment& e) { return special(e, "public"); }},
      {"template", [](const Environment& e) { return special(e, "template"); }},
      {"video", [](const Environment& e) { return special(e, "video"); }},
  };
  return k;
}

}  // namespace

// Derived from the table, so a folder added there is listed here too. The views point at string
// literals and stay valid.
const std::vector<std::string_view>& directory_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const auto& k : known()) n.push_back(k.name);
    return n;
  }();
  return names;
}

sys::Result<std::string> base_directory(std::string_view name, const Environment& env) {
  for (const auto& k : known())
    if (k.name == name) return k.find(env);
  // resolve_directory recognises this error by its "unknown folder" start, so the two texts must
  // change together.
  return sys::error("unknown folder " + std::string(name));
}

}  // namespace paths

namespace {

// Path texts come from the page; a NUL would cut them short in any system
// call that later gets them.
sys::Result<std::string> path_arg(const PluginArgs& a, const char* key) {
  auto s = a.string(key);
  if (!s) return s;
  if (s->find('\0') != std::string::npos) return sys::error(a.error(key, "a path cannot hold a NUL character"));
  return s;
}

// One entry with a NUL refuses the whole list.
sys::Result<std::vector<std::string>> paths_arg(const PluginArgs& a, const char* key) {
  auto v = a.strings(key);
  if (!v) return v;
  for (const auto& s : *v)
    if (s.find('\0') != std::string::npos) return sys::error(a.error(key, "a path cannot hold a NUL character"));
  return v;
}

// Wraps a function of one path text as a handler. f is captured by value because the handler
// outlives this call, and its result may be anything json can be built from, here a string or a
// bool.
template <class F>
FrameworkHandler one_path(F f) {
  return [f](App&, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto p = path_arg(a, "path");
    if (!p) return sys::error(p.error());
    return json(f(*p));
  };
}

std::optional<std::string> special_dir(std::string_view name) {
  // The names must match those that known passes to special; a name missing here reads as a folder
  // that is not set.
  static const std::pair<std::string_view, GUserDirectory> dirs[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},  {"music", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
  };
  for (const auto& [n, d] : dirs) {
    if (n != name) continue;
    // GLib owns the returned text, so it is copied and not freed. It is null when the folder is
    // not configured, and the function then ends with nullopt.
    const char* p = g_get_user_special_dir(d);
    if (p) return std::string(p);
  }
  return std::nullopt;
}

std::string current_dir() {
  std::string buf(4096, '\0');
  // Returning through c_str ends the text at the NUL instead of handing back all 4096 characters.
  // A failure, such as a removed working folder, falls back to the root.
  if (getcwd(buf.data(), buf.size())) return buf.c_str();
  return "/";
}

sys::Result<json> resolve_directory(App& app, Invoke& inv) {
  PluginArgs a(inv);
  auto name = a.string("directory");
  if (!name) return sys::error(name.error());
  auto sub = a.optional_string("path");
  if (!sub) return sys::error(sub.error());
  paths::Environment env{[](const char* n) { return sys::get_env(n); }, app.info().identifier, special_dir};
  auto base = paths::base_directory(*name, env);
  if (!base) {
    // An unknown name is the caller's mistake and is reported against "directory"; other errors,
    // such as a missing HOME, concern the system and go out as they are.
    if (base.error().rfind("unknown folder", 0) == 0) return sys::error(a.error("directory", base.error()));
    return sys::error(base.error());
  }
  std::string out = *base;
  if (*sub && !(*sub)->empty()) {
    const std::string& rel = **sub;
    if (rel.find('\0') != std::string::npos) return sys::error(a.error("path", "a path cannot hold a NUL character"));
    // Normalised before the test so that inner steps count: "a/../b" becomes "b" and is accepted,
    // while "a/../../b" becomes "../b" and is refused.
    std::string n = paths::normalize(rel);
    if (paths::is_absolute(rel) || n == ".." || n.rfind("../", 0) == 0)
      return sys::error(a.error("path", "must be a relative path inside the folder"));
    out = paths::join({out, n});
  }
  // Environment values can hold bytes that are not UTF-8, which the JSON library refuses to write
  // out, so the text is converted first.
  return json(sys::utf8_lossy(out));
}

}  // namespace

void register_path_commands(FrameworkCommands& t) {
  t.add("path", "basename", [](App&, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto p = path_arg(a, "path");
    if (!p) return sys::error(p.error());
    auto ext = a.optional_string("ext");
    if (!ext) return sys::error(ext.error());
    // Without "ext" the empty ending removes nothing.
    return json(paths::basename(*p, ext->value_or("")));
  });
  t.add("path", "dirname", one_path([](const std::string& p) { return paths::dirname(p); }));
  t.add("path", "extname", one_path([](const std::string& p) { return paths::extname(p); }));
  t.add("path", "is_absolute", one_path([](const std::string& p) { return paths::is_absolute(p); }));
  t.add("path", "normalize", one_path([](const std::string& p) { return paths::normalize(p); }));
  t.add("path", "join", [](App&, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto v = paths_arg(a, "paths");
    if (!v) return sys::error(v.error());
    return json(paths::join(*v));
  });
  t.add("path", "resolve", [](App&, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto v = paths_arg(a, "paths");
    if (!v) return sys::error(v.error());
    // The working folder is read anew for each call and, coming from the system, may not be valid
    // UTF-8 either.
    return json(sys::utf8_lossy(paths::resolve(*v, current_dir())));
  });
  t.add("path", "resolve_directory", resolve_directory);
}

}  // namespace desk
