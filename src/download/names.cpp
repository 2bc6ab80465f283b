#include "download/download.h"

namespace download {
namespace {

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ends_with_ci(std::string_view s, std::string_view lower_suffix) {
  return s.size() >= lower_suffix.size() && ascii_lower(s.substr(s.size() - lower_suffix.size())) == lower_suffix;
}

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
    if (ends_with_ci(out, ending)) return out;
  return sys::error("unsupported installer kind");
}

}  // namespace download
