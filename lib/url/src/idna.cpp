// UTS #46 ToASCII for domains with non-ASCII code points, over libidn2.
#include <idn2.h>

#include <cstdlib>

#include "encode.h"
#include "host.h"

namespace url::detail {

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  std::string input(domain);
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) return std::nullopt;
  std::string result(out);
  idn2_free(out);
  return result;
}

}  // namespace url::detail
