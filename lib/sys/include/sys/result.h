// A value or an error text: how every fallible operation here reports failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sys {

// A type of its own, so that Result<std::string> can tell a failure from a value that is also
// text.
struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

template <class T>
class Result {
 public:
  // The alternative is picked by position: index 0 holds the value, index 1 the error, and ok()
  // tests just that.
  Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : m_v(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Throws std::bad_variant_access when an error is held, so test ok() first; error() does the
  // same on a value.
  T& value() { return std::get<0>(m_v); }
  const T& value() const { return std::get<0>(m_v); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(m_v).text; }

 private:
  std::variant<T, Error> m_v;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : m_ok(false), m_error(std::move(e.text)) {}
  bool ok() const { return m_ok; }
  explicit operator bool() const { return m_ok; }
  // Empty on success, where the general template throws.
  const std::string& error() const { return m_error; }

 private:
  bool m_ok = true;
  std::string m_error;
};

}  // namespace sys
