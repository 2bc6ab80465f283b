// The argument reader of the framework's plugins, which gives the bridge's
// own refusal texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk/args.h"
#include "desk/invoke.h"
#include "sys/result.h"

namespace desk {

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

}  // namespace desk
