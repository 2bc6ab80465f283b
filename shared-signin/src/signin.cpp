#include <unistd.h>

#include <ctime>

#include "shared_signin/device.h"
#include "shared_signin/net.h"
#include "shared_signin/signin.h"
#include "sys/sys.h"

namespace shared_signin {

SigninContext make_context(const SigninSettings& config, std::string dir) {
  return SigninContext{config.api_base,         config.vault_service,    "shared",
                       config.application,      config.product,          std::move(dir),
                       std::chrono::seconds(3), http_client(config.http)};
}

SigninContext make_context(const SigninSettings& config) { return make_context(config, signin_dir()); }

bool shared_signin_enabled() {
  auto v = sys::get_env("ZELTO_SHARED_SIGNIN");
  if (!v || !sys::is_valid_utf8(*v)) return true;
  return trim_unicode(*v) != "0";
}

const char* word(NetError e) {
  switch (e) {
    case NetError::refused:
      return "refused";
    case NetError::unavailable:
      return "unavailable";
    case NetError::bad_reply:
      return "bad-reply";
  }
  return "unavailable";
}

SigninError SigninError::from(NetError e) {
  switch (e) {
    case NetError::refused:
      return refused();
    case NetError::unavailable:
      return text("unavailable");
    case NetError::bad_reply:
      return text("bad-reply");
  }
  return text("unavailable");
}

std::string SigninError::word() const {
  switch (m_kind) {
    case Kind::busy:
      return "busy";
    case Kind::refused:
      return "refused";
    case Kind::no_vault:
      return "no-vault";
    case Kind::text:
      return m_text;
  }
  return m_text;
}

const char* word(HandoffFailure f) {
  switch (f) {
    case HandoffFailure::no_record:
      return "no-record";
    case HandoffFailure::refused:
      return "refused";
    case HandoffFailure::offline:
      return "offline";
    case HandoffFailure::busy:
      return "busy";
    case HandoffFailure::no_vault:
      return "no-vault";
  }
  return "offline";
}

void log_line(std::string_view message) {
  std::string line = "[zelto-signin] ";
  line.append(message);
  line += '\n';
  // One write, so that lines of several threads do not interleave.
  (void)sys::write_all(STDERR_FILENO, line);
}

int64_t now_millis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

namespace {

bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  // Leading.
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    size_t n = sys::decode_utf8(s, i, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    i += n;
  }
  s.remove_prefix(i);
  // Trailing: step back over continuation bytes to each code point's start.
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    char32_t cp = 0;
    size_t n = sys::decode_utf8(s, start, cp);
    if (n != s.size() - start || !is_unicode_space(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace shared_signin
