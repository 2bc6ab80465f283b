// The per-process invoke key, and the checks of a message against it.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bridge.h"
#include "impl.h"

namespace desk {

std::string make_invoke_key() {
  unsigned char buf[32];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Without a key every page could reach native code: refuse to run.
      std::fputs("no random source for the invoke key\n", stderr);
      std::abort();
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char c : buf) {
    key.push_back(hex[c >> 4]);
    key.push_back(hex[c & 15]);
  }
  return key;
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// The page API writes the key first: a message that does not start with it
// is refused before any of it is parsed. The parsed key is checked as well.
bool starts_with_key(std::string_view text, const void* key_ptr) {
  const std::string& key = *static_cast<const std::string*>(key_ptr);
  constexpr std::string_view head = "{\"k\":\"";
  if (text.size() <= head.size() + key.size() || text.substr(0, head.size()) != head) return false;
  return same_key(text.substr(head.size(), key.size()), key) && text[head.size() + key.size()] == '"';
}

}  // namespace desk
