// The per-call access check of the shell's real table with an arbitrary
// command, window label and page address. Input: one flag byte (bit 0: the
// page is of the local scheme; bit 1: the page's address did not parse),
// then command, newline, label, newline, address. The answer must equal the
// rule written out plainly: an admitted command, from "main" or a label
// beginning "zelto-battle-" or "private-", on a local page or an https page
// of the app host, the second host or a subdomain of the domain.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "config/config.h"
#include "desk/access.h"
#include "url/url.h"
#include "zelto/settings.h"

namespace {

const desk::AccessTable& table() {
  static const desk::AccessTable t = zelto::config::build_access_table();
  return t;
}

const std::set<std::string, std::less<>>& admitted_commands() {
  static const std::set<std::string, std::less<>> s = [] {
    std::set<std::string, std::less<>> out;
    for (const auto& [name, entries] : table().allowed()) out.insert(name);
    // 30 of the shell's and 92 of the framework's default sets.
    if (out.size() != 122 || !table().denied().empty()) std::abort();
    return out;
  }();
  return s;
}

bool label_ok(std::string_view l) { return l == "main" || l.starts_with("zelto-battle-") || l.starts_with("private-"); }

// True when the answer for this address is fixed by the rule above; ports
// and user info are left to the pattern standard and only checked for
// crashes and consistency.
bool plain_address(const url::Url& u) { return u.port().empty() && u.username().empty() && u.password().empty(); }

bool host_ok(const url::Url& u) {
  if (u.scheme() != "https") return false;
  const std::string h = u.hostname();
  const std::string dot_domain = std::string(".") + zelto::settings::domain;
  return h == zelto::settings::app_host || h == zelto::settings::second_host || h.ends_with(dot_domain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t a = in.find('\n');
  if (a == std::string_view::npos) return 0;
  size_t b = in.find('\n', a + 1);
  if (b == std::string_view::npos) return 0;
  std::string_view command = in.substr(0, a);
  std::string_view label = in.substr(a + 1, b - a - 1);
  std::string_view address = in.substr(b + 1);

  std::optional<url::Url> parsed;
  if (!(flags & 2)) parsed = url::parse(address);
  desk::PageOrigin page;
  page.local = (flags & 1) != 0;
  page.url = parsed ? &*parsed : nullptr;

  const bool got = table().admits(command, label, page);
  if (got != table().admits(command, label, page)) std::abort();
  if (command == desk::channel_data_fetch_command) {
    if (!got) std::abort();
    return 0;
  }
  const bool known = admitted_commands().count(command) != 0;
  if (!known || !label_ok(label)) {
    if (got) std::abort();
    return 0;
  }
  if (page.local) {
    if (!got) std::abort();
    return 0;
  }
  if (!page.url) {
    if (got) std::abort();
    return 0;
  }
  if (plain_address(*page.url) && got != host_ok(*page.url)) std::abort();
  // Never admitted over anything but https, whatever the port or user info.
  if (got && page.url->scheme() != "https") std::abort();
  return 0;
}
