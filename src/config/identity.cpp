#include <charconv>

#include "config/config.h"
#include "zelto/settings.h"

namespace zelto::config {

namespace {

// A numeric identifier: digits, no leading zero unless it is "0".
std::optional<uint64_t> number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool identifiers(std::string_view s) {
  if (s.empty()) return false;
  size_t run = 0;
  for (char c : s) {
    if (c == '.') {
      if (run == 0) return false;
      run = 0;
    } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
      ++run;
    } else {
      return false;
    }
  }
  return run > 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    v.build_metadata = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    if (!identifiers(text.substr(dash + 1))) return std::nullopt;
    v.pre_release = std::string(text.substr(dash + 1));
    text = text.substr(0, dash);
  }
  size_t d1 = text.find('.');
  size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, d1));
  auto minor = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto patch = number(text.substr(d2 + 1));  // a further "." fails here
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

Identity build_identity() {
  Identity id;
  id.product_name = settings::product_name;
  id.package_name = settings::product_name;
  id.version_text = settings::version;
  id.version = *parse_semver(settings::version);  // a constant that parses
  id.identifier = settings::identifier;
  id.author = "Zelto";
  id.description = std::string("Zelto desktop standalone \u2014 ") + settings::panel;
  return id;
}

AppContext build_app_context() {
  return AppContext{build_identity(), window_icon_rgba(),     placeholder_path,
                    placeholder_mime, placeholder_index_br(), build_access_table()};
}

}  // namespace zelto::config
