// Shared pieces of the framework's plugin files: the argument reader that
// gives the bridge's own refusal texts, the window a call targets, and the
// pure parts of the path and image plugins (kept here so they can be tested
// without a display).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk/args.h"
#include "desk/invoke.h"
#include "sys/result.h"
#include "sys/sys.h"

typedef struct _GdkPixbuf GdkPixbuf;
class FrameworkCommands;

namespace desk {

class App;

// Reads the call's members by the bridge's rules: a raw byte body is refused,
// an absent member or JSON null counts as not given, and a mistyped member
// is refused with "invalid argument KEY for command NAME: REASON".
class PluginArgs : public Args {
 public:
  explicit PluginArgs(const Invoke& inv) : Args(inv) {}

  sys::Result<std::optional<std::string>> optional_string(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return std::optional<std::string>();
    if (!(*m)->is_string()) return sys::error(error(key, "expected a string"));
    return std::optional<std::string>((*m)->get<std::string>());
  }

  sys::Result<std::string> string(const char* key) const {
    auto s = optional_string(key);
    if (!s) return sys::error(s.error());
    if (!*s) return sys::error(error(key, "required"));
    return std::move(**s);
  }

  sys::Result<std::vector<std::string>> strings(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    if (!(*m)->is_array()) return sys::error(error(key, "expected an array of strings"));
    std::vector<std::string> out;
    out.reserve((*m)->size());
    for (const auto& v : **m) {
      if (!v.is_string()) return sys::error(error(key, "expected an array of strings"));
      out.push_back(v.get<std::string>());
    }
    return out;
  }

  sys::Result<uint64_t> unsigned_int(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    if ((*m)->is_number_unsigned()) return (*m)->get<uint64_t>();
    if ((*m)->is_number_integer() && (*m)->get<int64_t>() >= 0) return uint64_t((*m)->get<int64_t>());
    if ((*m)->is_number_float()) {
      double d = (*m)->get<double>();
      if (d >= 0 && d <= 9007199254740992.0 && d == static_cast<double>(static_cast<uint64_t>(d)))
        return static_cast<uint64_t>(d);
    }
    return sys::error(error(key, "expected a non-negative integer"));
  }

  // Any finite number.
  sys::Result<double> number(const char* key) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    if (!(*m)->is_number()) return sys::error(error(key, "expected a number"));
    return (*m)->get<double>();
  }

  // An array of integers 0..255 of at most `max` entries, as bytes.
  sys::Result<std::string> bytes(const char* key, size_t max) const {
    auto m = member(key);
    if (!m) return sys::error(m.error());
    if (!*m) return sys::error(error(key, "required"));
    if (!(*m)->is_array()) return sys::error(error(key, "expected an array of bytes"));
    if ((*m)->size() > max) return sys::error(error(key, "more than " + std::to_string(max) + " bytes"));
    std::string out;
    out.reserve((*m)->size());
    for (const auto& v : **m) {
      if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 255)
        return sys::error(error(key, "expected an array of bytes"));
      out.push_back(static_cast<char>(v.get<int64_t>()));
    }
    return out;
  }

};

// The window a call acts on: the calling window, or the one named by the
// optional string member "label" ("no window labelled X" when none is).
sys::Result<std::shared_ptr<Window>> target_window(App& app, const Invoke& inv);

// Calls `fn` on the main thread when the window's current document goes: a
// new document commits or the window closes. Installed once per `key` and
// window; main thread only.
void on_document_end(Window& w, const char* key, std::function<void()> fn);

// ---- path -----------------------------------------------------------------
// POSIX paths, lexically: nothing here touches the file system.
namespace paths {

// The last component; trailing "/" ignored; "/" and "" give "". A given
// `ext` is cut from the end unless it is the whole name.
std::string basename(std::string_view path, std::string_view ext = {});
// All but the last component: "a" -> ".", "/a" -> "/", "a/b/" -> "a".
std::string dirname(std::string_view path);
// From the last "." of the last component, the dot included; "" when there
// is none or the name only starts with one (".bashrc").
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// "." and ".." resolved, repeated "/" folded, a trailing "/" kept; ".." at
// the start of a relative path stays; "" gives ".".
std::string normalize(std::string_view path);
// The non-empty parts joined by "/", then normalised; none gives ".".
std::string join(const std::vector<std::string>& parts);
// From right to left until a part is absolute, then in front of `cwd`;
// normalised, without a trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

// The folders resolve_directory knows, by name. `identifier` names the
// application's own folders. Unset variables fall back as the XDG base
// directory rules say; a folder that cannot be known is an error.
struct Environment {
  std::function<std::optional<std::string>(const char*)> get_env;
  std::string identifier;
  // The user's special folders (desktop, documents, ...), nullopt when unset.
  std::function<std::optional<std::string>(std::string_view name)> special_dir;
};
sys::Result<std::string> base_directory(std::string_view name, const Environment& env);
// The names base_directory accepts, in a fixed order.
const std::vector<std::string_view>& directory_names();

}  // namespace paths

// ---- resources ------------------------------------------------------------
// Objects held for a page (images), by id. Ids are unique in the process;
// each belongs to one owner (a window's document), and an owner's objects go
// when it does. Caps keep a page from holding unbounded memory.
class Resource {
 public:
  virtual ~Resource() = default;
  virtual size_t byte_size() const = 0;
};

class ResourceTable {
 public:
  static constexpr size_t max_per_owner = 1024;
  static constexpr size_t max_bytes_per_owner = size_t(512) << 20;

  sys::Result<uint64_t> add(const void* owner, std::shared_ptr<Resource> r);
  std::shared_ptr<Resource> get(const void* owner, uint64_t id) const;
  // False when `owner` holds no such id.
  bool close(const void* owner, uint64_t id);
  void drop_owner(const void* owner);
  size_t count(const void* owner) const;

 private:
  struct Held {
    std::map<uint64_t, std::shared_ptr<Resource>> items;
    size_t bytes = 0;
  };
  std::map<const void*, Held> m_owners;
  uint64_t m_next = 1;
};

// The application's table (main thread only); the objects held for `w` are
// dropped when its document changes or it closes.
ResourceTable& resource_table(App& app, Window& w);

// ---- image ----------------------------------------------------------------
namespace images {

// Largest image in pixels (width x height) and largest encoded input. The
// rgba answer is a JSON array of four numbers a pixel, which bounds the first.
inline constexpr uint64_t max_pixels = 2048ull * 2048ull;
inline constexpr size_t max_encoded_bytes = size_t(32) << 20;

// A GdkPixbuf, 8 bits per sample, with or without alpha.
struct Image : Resource {
  std::shared_ptr<GdkPixbuf> pixbuf;
  int width = 0;
  int height = 0;
  size_t byte_size() const override { return size_t(width) * size_t(height) * 4; }
};

// From 8-bit RGBA, not premultiplied, rows from the top.
sys::Result<std::shared_ptr<Image>> from_rgba(std::string_view rgba, int64_t width, int64_t height);
// PNG, JPEG, GIF, BMP or ICO bytes. The size is checked from the header,
// before any pixel memory is taken.
sys::Result<std::shared_ptr<Image>> decode(std::string_view bytes);
// Reads a regular file of at most max_encoded_bytes and decodes it.
sys::Result<std::shared_ptr<Image>> load_file(const std::string& path);
// The pixels as 8-bit RGBA, not premultiplied, rows from the top.
std::string rgba(const Image& image);

}  // namespace images

}  // namespace desk
