// Reads one call's page arguments by the dispatcher's kinds. Every failure is
// the bridge's argument error text, naming the key and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/result.h"

namespace zelto {

class Args {
 public:
  // `args` nullopt: the call carried a raw byte body instead of JSON.
  Args(std::string_view command, const std::optional<nlohmann::json>& args)
      : m_command(command), m_args(args) {}

  // text: a JSON string; required.
  sys::Result<std::string> text(const char* key) const;
  // text?: a JSON string; absent or null = not given.
  sys::Result<std::optional<std::string>> opt_text(const char* key) const;
  // number?: any JSON number, as a double.
  sys::Result<std::optional<double>> number(const char* key) const;
  // count?: a JSON integer 0 .. 2^64-1 written without fraction or exponent.
  sys::Result<std::optional<uint64_t>> count(const char* key) const;
  // rate: any JSON number, to the nearest single-precision value (infinite
  // beyond its range); absent or null = 1.0.
  sys::Result<float> rate(const char* key) const;

 private:
  // The member, nullptr when absent or null; Error for a raw body.
  sys::Result<const nlohmann::json*> member(const char* key) const;
  sys::Error invalid(const char* key, const char* reason) const;

  std::string_view m_command;
  const std::optional<nlohmann::json>& m_args;
};

// Nearest single-precision value of `d`, infinite beyond the float range.
float to_single(double d);

}  // namespace zelto
