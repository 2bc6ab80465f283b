#include <cmath>

#include "update/update.h"

namespace update {
namespace {

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (size_t i = 0; i < s.size(); ++i)
    if (ascii_lower(s[i]) != suffix[i]) return false;
  return true;
}

}  // namespace

sys::Result<std::string> installer_file_name(std::string_view name) {
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  out.reserve(name.size());
  for (char c : name)
    if (kept(c)) out.push_back(c);
  size_t b = out.find_first_not_of('.');
  if (b == std::string::npos) return sys::error("bad installer name");
  size_t e = out.find_last_not_of('.');
  out = out.substr(b, e - b + 1);
  if (out.size() > 128) return sys::error("bad installer name");
  for (std::string_view ending : {".exe", ".msi", ".appimage", ".deb"})
    if (ends_with_nocase(out, ending)) return out;
  return sys::error("unsupported installer kind");
}

int32_t progress_percent(uint64_t written, uint64_t total) {
  if (total == 0) return -1;
  double p = std::round(static_cast<double>(written) / static_cast<double>(total) * 100.0);
  return p >= 100.0 ? 100 : static_cast<int32_t>(p);
}

nlohmann::ordered_json progress_payload(uint64_t written, uint64_t total) {
  nlohmann::ordered_json j;
  j["received"] = written;
  j["total"] = total;
  j["percent"] = progress_percent(written, total);
  return j;
}

}  // namespace update
