// Trimming uses Unicode White_Space and the boot language the full Unicode
// lower-case mapping; ICU provides both and is loaded by the web view anyway.
#include "shell/locale.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

#include "sys/sys.h"
#include "zelto/settings.h"

namespace zelto::shell {

namespace {

// A variable counts only when it exists and is valid UTF-8.
std::optional<std::string> read_var(const EnvGetter& env, const char* name) {
  auto v = env(name);
  if (v && !sys::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

// Both ends stripped of Unicode White_Space. The input is valid UTF-8.
std::string_view trim(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t begin = 0, end = static_cast<int32_t>(s.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, end, c);
    if (!u_isUWhiteSpace(c)) break;
    begin = next;
  }
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (!u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

std::string_view before_any(std::string_view s, std::string_view stops) { return s.substr(0, s.find_first_of(stops)); }

// Full Unicode lower-case mapping (root locale). The input is valid UTF-8.
std::string to_lower(std::string_view s) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n16 = 0;
  u_strFromUTF8(nullptr, 0, &n16, s.data(), static_cast<int32_t>(s.size()), &err);
  std::vector<UChar> in(n16 + 1);
  err = U_ZERO_ERROR;
  u_strFromUTF8(in.data(), n16 + 1, nullptr, s.data(), static_cast<int32_t>(s.size()), &err);
  std::vector<UChar> lower(n16 * 3 + 1);  // one code unit maps to at most three
  err = U_ZERO_ERROR;
  int32_t nl = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), in.data(), n16, "", &err);
  if (U_FAILURE(err)) return std::string(s);
  std::string out(static_cast<size_t>(nl) * 3, '\0');
  int32_t n8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n8, lower.data(), nl, &err);
  if (U_FAILURE(err)) return std::string(s);
  out.resize(n8);
  return out;
}

}  // namespace

std::optional<std::string> process_env(const char* name) { return sys::get_env(name); }

bool is_persian_lang(std::string_view value) {
  const std::string lang = sys::ascii_lower(before_any(trim(value), "-.@_"));
  if (lang.empty()) return false;
  return lang == "fa" || lang == "fas" || lang == "per" || lang == "pes" || lang == "prs";
}

std::string window_title(const EnvGetter& env) {
  std::optional<std::string> locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = read_var(env, name);
    if (!v) continue;
    if (auto t = trim(*v); !t.empty()) {
      locale = std::string(t);
      break;
    }
  }
  if (!locale) return settings::title_en;
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) return settings::title_en;

  std::string tested = *locale;
  if (auto language = read_var(env, "LANGUAGE")) {
    std::string_view rest = trim(*language);
    for (;;) {
      size_t colon = rest.find(':');
      if (auto piece = trim(rest.substr(0, colon)); !piece.empty()) {
        tested = std::string(piece);
        break;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return is_persian_lang(tested) ? settings::title_fa : settings::title_en;
}

std::string boot_language(const EnvGetter& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = read_var(env, name);
    if (!v) continue;
    std::string lang = to_lower(before_any(*v, "_.-@"));
    if (lang.size() == 2) return lang;
  }
  return "";
}

}  // namespace zelto::shell
