#include "download/download.h"

namespace download {
namespace {

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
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
    if (sys::ends_with_ci(out, ending)) return out;
  return sys::error("unsupported installer kind");
}

}  // namespace download
