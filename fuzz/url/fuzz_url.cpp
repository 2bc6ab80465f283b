// Any byte string through the URL parser, host parsing and URL Pattern. The
// first byte picks the entry point; the rest is the input (a newline splits
// input from base or pattern from address). Checks that serializing is
// stable: parsing an href gives the same href back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check_round_trip(const url::Url& u) {
  std::string href = u.href();
  auto again = url::parse(href);
  if (!again || again->href() != href) std::abort();
  // The getters must not fail on anything the parser made.
  (void)u.origin();
  (void)u.host();
  (void)u.search();
  (void)u.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0] % 4;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nl = in.find('\n');
  std::string_view first = in.substr(0, nl);
  std::string_view second = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  switch (mode) {
    case 0: {
      if (auto u = url::parse(in)) check_round_trip(*u);
      break;
    }
    case 1: {
      if (auto u = url::parse(second, first)) check_round_trip(*u);
      break;
    }
    case 2: {
      (void)url::domain_to_ascii(in);
      (void)url::domain_to_ascii(in, true);
      if (auto u = url::parse(std::string("https://") + std::string(in) + "/")) check_round_trip(*u);
      break;
    }
    case 3: {
      if (auto p = url::Pattern::compile(first)) (void)p->match(second);
      if (auto p = url::Pattern::compile(first, url::Pattern::Defaults::url_pattern)) (void)p->match(second);
      break;
    }
  }
  return 0;
}
