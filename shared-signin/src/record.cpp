#include <limits>

#include <nlohmann/json.hpp>

#include "shared_signin/record.h"

namespace shared_signin {
namespace {

bool is_user_id_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool valid_user_id(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s) {
    if (!is_user_id_char(c)) return false;
  }
  return true;
}

bool valid_refresh_token(std::string_view s) { return s.size() >= 16 && s.size() <= 4096 && is_token_charset(s); }

// Reads the record's four fields from a SAX stream, so that a member named
// twice is seen (a DOM parse keeps only one of them) and unknown members of
// any depth are skipped without being built.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  enum Field : int { f_v = 0, f_user_id, f_refresh_token, f_updated_at, f_unknown, f_none };

  int64_t v = -1;
  std::string user_id;
  std::string refresh_token;
  int64_t updated_at = 0;
  bool seen[4] = {false, false, false, false};
  bool is_array = false;
  size_t elements = 0;

  bool null() override { return scalar_other(); }
  bool boolean(bool) override { return scalar_other(); }
  bool number_integer(number_integer_t n) override { return integer(n, n >= 0); }
  bool number_unsigned(number_unsigned_t n) override {
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return scalar_other();
    return integer(static_cast<int64_t>(n), true);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar_other(); }
  bool binary(binary_t&) override { return scalar_other(); }
  bool string(string_t& s) override {
    if (m_depth > 1) return true;
    Field f = current();
    if (f == f_unknown) return true;
    if (f != f_user_id && f != f_refresh_token) return false;
    (f == f_user_id ? user_id : refresh_token) = std::move(s);
    return mark(f);
  }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (m_depth > 1) return true;
    m_field = k == "v"               ? f_v
              : k == "user_id"       ? f_user_id
              : k == "refresh_token" ? f_refresh_token
              : k == "updated_at"    ? f_updated_at
                                     : f_unknown;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool complete() const {
    if (m_depth != 0 || !m_started) return false;
    if (is_array) return elements == 3 || elements == 4;
    return seen[f_v] && seen[f_user_id] && seen[f_refresh_token];
  }

 private:
  int m_depth = 0;
  bool m_started = false;
  Field m_field = f_none;

  // The field that a value at depth 1 fills.
  Field current() {
    if (!is_array) return m_field;
    const size_t i = elements;
    return i < 4 ? static_cast<Field>(i) : f_none;
  }

  bool mark(Field f) {
    if (seen[f]) return false;
    seen[f] = true;
    if (is_array) ++elements;
    return true;
  }

  bool scalar_other() {
    if (m_depth == 0) return false;  // the top value must be an object or array
    if (m_depth > 1) return true;
    return current() == f_unknown;
  }

  bool integer(int64_t n, bool non_negative) {
    if (m_depth == 0) return false;
    if (m_depth > 1) return true;
    Field f = current();
    if (f == f_unknown) return true;
    if (f == f_v) {
      if (!non_negative || n > 255) return false;
      v = n;
      return mark(f);
    }
    if (f == f_updated_at) {
      updated_at = n;
      return mark(f);
    }
    return false;
  }

  bool open(bool array) {
    if (m_depth == 0) {
      if (m_started) return false;
      m_started = true;
      is_array = array;
      m_depth = 1;
      return true;
    }
    // A container is only allowed as an unknown member's value (or inside one).
    if (m_depth == 1 && current() != f_unknown) return false;
    ++m_depth;
    return true;
  }

  bool close() {
    --m_depth;
    if (m_depth == 1 && !is_array) m_field = f_none;
    return m_depth >= 0;
  }
};

}  // namespace

bool is_token_charset(std::string_view s) {
  for (unsigned char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.' || c == '/' || c == '=' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

SharedRecord::SharedRecord(uint8_t v, std::string user_id, std::string refresh_token, int64_t updated_at)
    : m_v(v), m_user_id(std::move(user_id)), m_refresh_token(std::move(refresh_token)), m_updated_at(updated_at) {}

std::optional<SharedRecord> SharedRecord::create(std::string_view user_id, std::string_view refresh_token) {
  if (!valid_user_id(user_id) || !valid_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord(1, std::string(user_id), std::string(refresh_token), now_millis());
}

std::string SharedRecord::to_json() const {
  // Member order is part of the stored form, so the object is written by hand
  // from JSON-escaped parts.
  std::string out = "{\"v\":";
  out += std::to_string(m_v);
  out += ",\"user_id\":";
  out += nlohmann::json(m_user_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\"refresh_token\":";
  out += nlohmann::json(m_refresh_token).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\"updated_at\":";
  out += std::to_string(m_updated_at);
  out += '}';
  return out;
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  // The JSON reader takes a NUL byte for the end of its input, so "record,
  // NUL, anything" would read as the record alone.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The JSON reader skips a leading UTF-8 byte-order mark; the stored form
  // allows only JSON white space around the value.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  RecordReader r;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &r, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || !r.complete()) return std::nullopt;
  if (r.v != 1 || !valid_user_id(r.user_id) || !valid_refresh_token(r.refresh_token)) return std::nullopt;
  return SharedRecord(1, std::move(r.user_id), std::move(r.refresh_token), r.updated_at);
}

}  // namespace shared_signin
