// The engine's "--zelto-info" output read into the info reply, and the
// password rule, on arbitrary bytes. The reply is always an object that can
// be sent to the page (serialising never throws), "installed" is true, "id"
// is null unless "service" is the boolean true, and every other member of
// the engine's JSON line is passed on unchanged; a line with a NUL in it
// gives nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "remote/remote.h"

namespace {

void expect(bool ok) {
  if (!ok) std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

size_t utf8_characters(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool valid_utf8(std::string_view s) {
  try {
    (void)nlohmann::json(std::string(s)).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view out(reinterpret_cast<const char*>(data), size);
  nlohmann::json info = remote::info_from_output(out);
  expect(info.is_object());
  try {
    (void)info.dump();
  } catch (const nlohmann::json::exception&) {
    std::abort();
  }
  auto installed = info.find("installed");
  expect(installed != info.end() && *installed == true);
  auto service = info.find("service");
  bool service_on = service != info.end() && service->is_boolean() && service->get<bool>();
  if (!service_on) {
    auto id = info.find("id");
    expect(id != info.end() && id->is_null());
  }

  // When the input is valid UTF-8 and its first line whose first non-blank
  // character is "{" is a JSON object, the reply holds its members.
  if (valid_utf8(out)) {
    size_t pos = 0;
    while (pos <= out.size()) {
      size_t nl = out.find('\n', pos);
      std::string_view line = out.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      size_t first = 0;
      while (first < line.size() && blank(line[first])) ++first;
      if (first < line.size() && line[first] == '{') {
        // The JSON reader would stop at a NUL as at the end of its input and
        // take the text before it; the engine takes such a line for no JSON.
        if (line.find('\0') != std::string_view::npos) {
          expect(info.size() == 2);
          break;
        }
        auto engine = nlohmann::json::parse(line, nullptr, false);
        // A line this short cannot nest deeper than the reader allows.
        if (engine.is_object() && line.size() < 100) {
          for (auto it = engine.begin(); it != engine.end(); ++it) {
            if (it.key() == "installed" || (it.key() == "id" && !service_on)) continue;
            expect(info.contains(it.key()) && info[it.key()] == it.value());
          }
        }
        break;
      }
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
  }

  // Password: more than 7 characters, at most 128 bytes, no quote,
  // apostrophe or NUL.
  if (valid_utf8(out)) {
    bool want = out.size() <= 128 && utf8_characters(out) > 7 &&
                out.find_first_of(std::string_view("\"'\0", 3)) == std::string_view::npos;
    expect(remote::password_acceptable(out) == want);
  } else {
    (void)remote::password_acceptable(out);
  }
  return 0;
}
