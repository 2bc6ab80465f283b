// A value or an error of a small error type (an enum or a word).
#pragma once

#include <utility>
#include <variant>

namespace shared_signin {

template <class T, class E>
class Outcome {
 public:
  Outcome(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  Outcome(E error) : m_v(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(m_v); }
  const T& value() const { return std::get<0>(m_v); }
  const E& error() const { return std::get<1>(m_v); }

 private:
  std::variant<T, E> m_v;
};

}  // namespace shared_signin
