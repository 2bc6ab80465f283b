// Arbitrary JSON arguments read with every command's key list, as the
// dispatcher reads them. The first byte picks the command and whether the
// body is raw bytes; the rest is the JSON text. Every read either gives the
// value the JSON holds or fails with the bridge's argument error text for
// that key and command.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk/args.h"

namespace {

using nlohmann::json;

enum class Kind { text, opt_text, number, count, rate };

struct Key {
  const char* name;
  Kind kind;
};

struct CommandKeys {
  const char* command;
  std::vector<Key> keys;
};

// The dispatcher's command table, key by key (commands without arguments
// read nothing and are left out).
const std::vector<CommandKeys>& table() {
  static const std::vector<CommandKeys> t = {
      {"tts_speak", {{"text", Kind::text}, {"lang", Kind::opt_text}, {"rate", Kind::rate}}},
      {"zelto_window_ctl", {{"op", Kind::text}, {"width", Kind::number}, {"height", Kind::number}}},
      {"zelto_open_window",
       {{"url", Kind::text},
        {"width", Kind::number},
        {"height", Kind::number},
        {"label", Kind::opt_text},
        {"title", Kind::opt_text}}},
      {"zelto_update_begin", {{"filename", Kind::text}, {"total", Kind::count}}},
      {"zelto_update_chunk", {{"data", Kind::text}}},
      {"zelto_tolvan_begin", {{"filename", Kind::text}, {"total", Kind::count}}},
      {"zelto_tolvan_chunk", {{"data", Kind::text}}},
      {"zelto_tolvan_install", {{"kind", Kind::opt_text}}},
      {"zelto_open_app_window", {{"url", Kind::text}}},
      {"zelto_rd_set_password", {{"password", Kind::text}}},
      {"zelto_tolvan_launch", {{"path", Kind::text}}},
      {"zelto_signin_mint", {{"access", Kind::text}}},
      {"zelto_signin_share", {{"ticket", Kind::text}}},
  };
  return t;
}

void expect(bool ok) {
  if (!ok) std::abort();
}

// The member as the reader must see it: nullptr when absent, null, or the
// arguments are not an object.
const json* member(const std::optional<json>& args, const char* key) {
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  if (it == args->end() || it->is_null()) return nullptr;
  return &*it;
}

void expect_error(const std::string& got, const std::optional<json>& args, const char* command, const char* key) {
  if (!args) {
    expect(got == "command " + std::string(command) + " expects JSON arguments");
    return;
  }
  const std::string head = "invalid argument " + std::string(key) + " for command " + command + ": ";
  expect(got.size() > head.size() && got.compare(0, head.size(), head) == 0);
}

void read_all(const CommandKeys& c, const std::optional<json>& args) {
  desk::Args a(c.command, args);
  for (const Key& k : c.keys) {
    const json* m = member(args, k.name);
    switch (k.kind) {
      case Kind::text: {
        auto r = a.text(k.name);
        if (r) expect(args && m && m->is_string() && *r == m->get<std::string>());
        else {
          expect(!args || !m || !m->is_string());
          expect_error(r.error(), args, c.command, k.name);
        }
        break;
      }
      case Kind::opt_text: {
        auto r = a.opt_text(k.name);
        if (r) {
          expect(args.has_value());
          if (m) expect(m->is_string() && r->has_value() && **r == m->get<std::string>());
          else expect(!r->has_value());
        } else {
          expect(!args || (m && !m->is_string()));
          expect_error(r.error(), args, c.command, k.name);
        }
        break;
      }
      case Kind::number: {
        auto r = a.number(k.name);
        if (r) {
          expect(args.has_value());
          if (m) expect(m->is_number() && r->has_value() && **r == m->get<double>());
          else expect(!r->has_value());
        } else {
          expect(!args || (m && !m->is_number()));
          expect_error(r.error(), args, c.command, k.name);
        }
        break;
      }
      case Kind::count: {
        auto r = a.count(k.name);
        if (r) {
          expect(args.has_value());
          if (m) {
            expect(r->has_value());
            // Only integers written as such, never negative, and the value
            // exactly as written.
            expect(m->is_number_integer());
            if (m->is_number_unsigned()) expect(**r == m->get<uint64_t>());
            else expect(m->get<int64_t>() >= 0 && **r == static_cast<uint64_t>(m->get<int64_t>()));
          } else {
            expect(!r->has_value());
          }
        } else {
          expect(!args || (m && (m->is_number_float() || !m->is_number() ||
                                 (m->is_number_integer() && !m->is_number_unsigned() && m->get<int64_t>() < 0))));
          expect_error(r.error(), args, c.command, k.name);
        }
        break;
      }
      case Kind::rate: {
        auto r = a.rate(k.name);
        if (r) {
          expect(args.has_value());
          if (!m) {
            expect(*r == 1.0f);
          } else {
            expect(m->is_number());
            double d = m->get<double>();
            float f = *r;
            // Nearest single: no float lies strictly closer to d.
            if (std::isinf(f)) {
              expect(std::fabs(d) >= 0x1.ffffffp127 && std::signbit(f) == std::signbit(d));
            } else {
              expect(std::fabs(static_cast<double>(f) - d) <=
                     std::fabs(static_cast<double>(std::nextafter(f, d > f ? INFINITY : -INFINITY)) - d));
            }
          }
        } else {
          expect(!args || (m && !m->is_number()));
          expect_error(r.error(), args, c.command, k.name);
        }
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& t = table();
  const CommandKeys& c = t[data[0] % t.size()];
  bool raw = data[0] >= 0xF0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<json> args;
  if (!raw) {
    json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return 0;
    args = std::move(j);
  }
  read_all(c, args);
  // The same arguments under every other command's keys too: a key list
  // must not depend on what another command reads.
  for (const auto& other : t) read_all(other, args);
  return 0;
}
