// Reads one call's page arguments by kind. Every failure is the bridge's
// argument error text, naming the key and the command. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desk/invoke.h"
#include "sys/result.h"

namespace desk {

// "invalid argument KEY for command NAME: REASON"
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

class Args {
 public:
  // `args` nullopt: the call carried a raw byte body instead of JSON.
  Args(std::string_view command, const std::optional<nlohmann::json>& args) : m_command(command), m_args(args) {}
  explicit Args(const Invoke& call) : Args(call.command, call.args) {}

  // The member, nullptr when absent or JSON null (members are matched by
  // exact key); the raw-body refusal when the call carried no JSON.
  sys::Result<const nlohmann::json*> member(const char* key) const;
  // argument_error for this call's command.
  std::string error(std::string_view key, std::string_view reason) const {
    return argument_error(m_command, key, reason);
  }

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
  sys::Error invalid(const char* key, const char* reason) const { return sys::Error{error(key, reason)}; }

  std::string_view m_command;
  const std::optional<nlohmann::json>& m_args;
};

// Nearest single-precision value of `d`, infinite beyond the float range.
float to_single(double d);

}  // namespace desk
