// Ownership of GLib/GObject handles.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace desk {

// A counted reference to a GObject. adopt() takes a reference the caller
// owns (transfer full); ref() adds one (transfer none).
template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) { return GRef(p); }
  static GRef ref(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  GRef(const GRef& o) : m_p(o.m_p ? static_cast<T*>(g_object_ref(o.m_p)) : nullptr) {}
  GRef(GRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~GRef() {
    if (m_p) g_object_unref(m_p);
  }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  void reset() { GRef().swap(*this); }
  void swap(GRef& o) noexcept { std::swap(m_p, o.m_p); }

 private:
  explicit GRef(T* p) : m_p(p) {}
  T* m_p = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace desk
