// The sanitised name must be safe to join under the download folder: only the
// kept characters, no leading or trailing dot, at most 128 bytes, one of the
// accepted endings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = download::installer_file_name(in);
  if (!r.ok()) {
    if (r.error() != "bad installer name" && r.error() != "unsupported installer kind") std::abort();
    return 0;
  }
  const std::string& n = *r;
  if (n.empty() || n.size() > 128 || n.front() == '.' || n.back() == '.') std::abort();
  for (char c : n) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) std::abort();
  }
  if (n == "." || n == "..") std::abort();
  std::string lower = n;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  auto ends = [&](std::string_view e) { return lower.size() >= e.size() && lower.ends_with(e); };
  if (!ends(".exe") && !ends(".msi") && !ends(".appimage") && !ends(".deb")) std::abort();
  // Idempotent: a sanitised name comes back unchanged.
  auto again = download::installer_file_name(n);
  if (!again.ok() || *again != n) std::abort();
  return 0;
}
