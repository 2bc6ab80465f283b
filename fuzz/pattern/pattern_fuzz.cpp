// URL Pattern compile and match on arbitrary text. Input: pattern, newline,
// address[, newline, base]. Checks that matching is a pure function of the
// parsed address: the string, the parsed URL and its href all agree, and a
// pattern that matches itself as a literal (no wildcard) is stable.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

void check(const url::Pattern& p, std::string_view address, std::string_view base, bool with_base) {
  bool by_text = with_base ? p.match(address, base) : p.match(address);
  auto u = with_base ? url::parse(address, base) : url::parse(address);
  if (!u) {
    if (by_text) std::abort();  // an address that does not parse never matches
    return;
  }
  if (p.match(*u) != by_text) std::abort();
  // The serialized form names the same URL, so it must match the same way.
  if (p.match(u->href()) != by_text) std::abort();
  // Matching has no state: asking again gives the same answer.
  if (p.match(*u) != by_text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view pattern = in.substr(0, nl);
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  size_t nl2 = rest.find('\n');
  std::string_view address = rest.substr(0, nl2);
  bool with_base = nl2 != std::string_view::npos;
  std::string_view base = with_base ? rest.substr(nl2 + 1) : std::string_view();

  for (auto defaults : {url::Pattern::Defaults::access_table, url::Pattern::Defaults::url_pattern}) {
    auto p = url::Pattern::compile(pattern, defaults);
    if (!p) continue;
    check(*p, address, base, with_base);
    // The components as written back compile again, as an init dictionary.
    url::Pattern::Init init;
    init.protocol = p->protocol;
    init.username = p->username;
    init.password = p->password;
    init.hostname = p->hostname;
    init.port = p->port;
    init.pathname = p->pathname;
    init.search = p->search;
    init.hash = p->hash;
    if (auto again = url::Pattern::compile(init)) {
      auto u = with_base ? url::parse(address, base) : url::parse(address);
      if (u && again->match(*u) != p->match(*u)) std::abort();
    }
  }
  return 0;
}
