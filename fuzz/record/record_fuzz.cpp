// The record reader on arbitrary bytes: never crashes, and whatever it
// accepts is valid and survives a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared_signin/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = shared_signin::parse_shared_record(text);
  if (!r) return 0;
  if (r->v() != 1 || r->user_id().empty() || r->user_id().size() > 64 || r->refresh_token().size() < 16 ||
      r->refresh_token().size() > 4096 || !shared_signin::is_token_charset(r->refresh_token())) {
    std::abort();
  }
  const std::string once = r->to_json();
  auto again = shared_signin::parse_shared_record(once);
  if (!again || again->to_json() != once) std::abort();
  return 0;
}
