/*
 * Reads typed values out of a command's JSON arguments and reports a bad one with an error naming
 * the command and key. The getters go through member(), which tells a call without JSON arguments
 * (an error) from a value that is absent (a null pointer). Each getter then decides whether
 * absence is an error, an empty optional or a default.
 */
#include "desk/args.h"

#include <cmath>
#include <limits>

namespace desk {

// For command "resize", key "width": "invalid argument width for command resize: expected a
// number".
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string s = "invalid argument ";
  s.append(key).append(" for command ").append(command).append(": ").append(reason);
  return s;
}

// A missing key, a JSON null and arguments that are not an object all count as absent. Callers
// test the result first, then the pointer, which points into the arguments and lives no longer
// than they do.
sys::Result<const nlohmann::json*> Args::member(const char* key) const {
  if (!m_args) return sys::Error{"command " + std::string(m_command) + " expects JSON arguments"};
  if (!m_args->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = m_args->find(key);
  if (it == m_args->end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

sys::Result<std::string> Args::text(const char* key) const {
  auto m = member(key);
  if (!m) return sys::Error{m.error()};
  if (!*m) return invalid(key, "a string is required");
  if (!(*m)->is_string()) return invalid(key, "expected a string");
  return (*m)->get<std::string>();
}

sys::Result<std::optional<std::string>> Args::opt_text(const char* key) const {
  auto m = member(key);
  if (!m) return sys::Error{m.error()};
  if (!*m) return std::optional<std::string>();
  if (!(*m)->is_string()) return invalid(key, "expected a string");
  return std::optional<std::string>((*m)->get<std::string>());
}

sys::Result<std::optional<double>> Args::number(const char* key) const {
  auto m = member(key);
  if (!m) return sys::Error{m.error()};
  if (!*m) return std::optional<double>();
  if (!(*m)->is_number()) return invalid(key, "expected a number");
  return std::optional<double>((*m)->get<double>());
}

sys::Result<std::optional<uint64_t>> Args::count(const char* key) const {
  auto m = member(key);
  if (!m) return sys::Error{m.error()};
  if (!*m) return std::optional<uint64_t>();
  const auto& v = **m;
  // The JSON reader keeps integers written without fraction or exponent as
  // integers; everything else (1.5, 1e3, -1, strings) is refused.
  if (v.is_number_unsigned()) return std::optional<uint64_t>(v.get<uint64_t>());
  // Reached by integers stored as signed: 7 passes, -1 falls through to the error.
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return std::optional<uint64_t>(v.get<int64_t>());
  return invalid(key, "expected an integer from 0 to 18446744073709551615");
}

float to_single(double d) {
  // Beyond the midpoint between FLT_MAX and the next power of two, nearest
  // rounding gives infinity; casting such a double directly is undefined.
  constexpr double limit = 0x1.ffffffp127;
  // NaN compares false with everything, so it would slip past both limits below.
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  // The midpoint itself rounds to infinity, hence >=. 1e39 becomes infinity, while 3.4e38 is cast
  // normally.
  if (d >= limit) return std::numeric_limits<float>::infinity();
  if (d <= -limit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

sys::Result<float> Args::rate(const char* key) const {
  auto m = member(key);
  if (!m) return sys::Error{m.error()};
  // An absent rate means 1; zero and negative numbers are passed on unchanged.
  if (!*m) return 1.0f;
  if (!(*m)->is_number()) return invalid(key, "expected a number");
  return to_single((*m)->get<double>());
}

}  // namespace desk
