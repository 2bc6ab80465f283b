// Owners for GLib handles, so that every path that leaves a scope gives back
// what it took: counted references (GObject and the other counted types),
// g_free'd strings, GErrors, GBytes, GVariants, hash tables. Header only;
// plain GLib, no GTK.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace glib_handle {

// A counted reference. adopt() takes a reference the caller owns (transfer
// full); ref() adds one (transfer none). Copies add a reference each.
template <class T, auto RefFn, auto UnrefFn>
class Counted {
 public:
  Counted() = default;
  static Counted adopt(T* p) { return Counted(p); }
  static Counted ref(T* p) { return Counted(up(p)); }
  Counted(const Counted& o) : m_p(up(o.m_p)) {}
  Counted(Counted&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  Counted& operator=(Counted o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~Counted() {
    if (m_p) UnrefFn(m_p);
  }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  void reset() { Counted().swap(*this); }
  void swap(Counted& o) noexcept { std::swap(m_p, o.m_p); }
  // Gives the reference up to the caller (transfer full).
  T* release() { return std::exchange(m_p, nullptr); }

 private:
  explicit Counted(T* p) : m_p(p) {}
  static T* up(T* p) { return p ? static_cast<T*>(RefFn(p)) : nullptr; }
  T* m_p = nullptr;
};

namespace detail {
inline gpointer object_ref(gpointer p) { return g_object_ref(p); }
inline void object_unref(gpointer p) { g_object_unref(p); }
}  // namespace detail

// A counted reference to a GObject.
template <class T>
using GRef = Counted<T, detail::object_ref, detail::object_unref>;

// A sole owner that hands its pointer to `FreeFn` (a free or unref function).
template <auto FreeFn>
struct FreeWith {
  template <class P>
  void operator()(P* p) const {
    FreeFn(p);
  }
};
template <class T, auto FreeFn>
using GOwned = std::unique_ptr<T, FreeWith<FreeFn>>;

using GChars = GOwned<gchar, g_free>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GHashTablePtr = GOwned<GHashTable, g_hash_table_unref>;

// A list of GObject references, each given back with the list.
struct ObjectListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using GObjectList = std::unique_ptr<GList, ObjectListFree>;

// An out-parameter for a GError: `&e.out()` where a GError** is asked for.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (m_e) g_error_free(m_e);
  }
  GError** out() { return &m_e; }
  GError* get() const { return m_e; }
  explicit operator bool() const { return m_e != nullptr; }
  const char* message() const { return m_e ? m_e->message : nullptr; }
  GErrorPtr take() { return GErrorPtr(std::exchange(m_e, nullptr)); }

 private:
  GError* m_e = nullptr;
};

}  // namespace glib_handle
