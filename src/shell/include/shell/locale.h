// Window title and boot language from the user's locale variables. Any
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::shell {

// Reads one environment variable; nullopt when it does not exist.
using EnvGetter = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> process_env(const char* name);

// The Persian title under a Persian locale (LANGUAGE's first entry, else the
// locale from LC_ALL, LC_MESSAGES, LANG), else the English one. A "C" or
// "POSIX" locale always gives the English title.
std::string window_title(const EnvGetter& env = process_env);

// True when the text's language part (before "-", ".", "@" or "_"; trimmed,
// ASCII case folded) is one of "fa", "fas", "per", "pes", "prs".
bool is_persian_lang(std::string_view value);

// The first of LC_ALL, LC_MESSAGES, LANG whose part before "_", ".", "-" or
// "@", lower-cased, is exactly two bytes; "" when none is.
std::string boot_language(const EnvGetter& env = process_env);

}  // namespace zelto::shell
