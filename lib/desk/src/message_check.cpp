// The message reader: a depth check and the long plain strings found in one
// pass, then the JSON reader on what is left.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "message_check.h"

namespace desk {

using nlohmann::json;

namespace {

constexpr uint64_t ones = 0x0101010101010101ull;
constexpr uint64_t highs = 0x8080808080808080ull;

// Nonzero when a byte of `w` is below `n` (n <= 128), or is 0x80 or above.
constexpr uint64_t below_or_high(uint64_t w, uint64_t n) { return ((w - ones * n) & ~w & highs) | (w & highs); }
// Nonzero when a byte of `w` equals `b`.
constexpr uint64_t has_byte(uint64_t w, uint64_t b) {
  uint64_t x = w ^ (ones * b);
  return (x - ones) & ~x & highs;
}

// The end of the run of plain bytes from `i`: printable ASCII other than
// '"' and '\\'. Sixteen bytes a step where SSE2 is there, then eight, since
// a chunk's base64 string is megabytes long.
size_t plain_run(std::string_view t, size_t i) {
  const size_t n = t.size();
#ifdef __SSE2__
  // Sixteen bytes a step: a signed range compare and two equalities.
  const __m128i lo = _mm_set1_epi8(0x1f), hi = _mm_set1_epi8(0x7f);
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data() + i));
    // Bytes 0x80 and above are negative as signed bytes, so "greater than
    // 0x1f" already leaves them out.
    __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(v, lo), _mm_cmplt_epi8(v, hi));
    plain = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), plain);
    if (_mm_movemask_epi8(plain) != 0xffff) break;
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    if (below_or_high(w, 0x20) | has_byte(w, '"') | has_byte(w, '\\') | has_byte(w, 0x7f)) break;
    i += 8;
  }
  while (i < n) {
    auto c = static_cast<unsigned char>(t[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

// A string literal of the text whose content is plain bytes only: the
// ordinal of the literal among all string literals (keys included), and
// where its content lies.
struct PlainString {
  size_t ordinal, begin, end;
};

// Strings at least this long are copied out in one piece.
constexpr size_t long_string = 1024;

enum class Scan { ok, too_deep };

// One pass over the text: nesting depth, and the long plain strings.
// Outside strings every '"' opens one; inside, an unescaped '"' closes it,
// which is how the JSON reader sees a valid text too.
Scan scan(std::string_view t, size_t limit, std::vector<PlainString>* longs) {
  size_t depth = 0, ordinal = 0;
  const size_t n = t.size();
  for (size_t i = 0; i < n;) {
    char c = t[i];
    if (c == '"') {
      size_t begin = i + 1, j = plain_run(t, begin);
      if (j < n && t[j] == '"') {
        if (longs && j - begin >= long_string) longs->push_back({ordinal, begin, j});
      } else {
        while (j < n && t[j] != '"') j += t[j] == '\\' ? 2 : 1;
      }
      ++ordinal;
      i = j + 1;
      continue;
    }
    if (c == '[' || c == '{') {
      if (++depth > limit) return Scan::too_deep;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    ++i;
  }
  return Scan::ok;
}

// Builds the value from the JSON reader's events, putting each long plain
// string back in place of the empty string that stands for it in the text
// the reader sees. Strings are moved into place, never copied twice.
class Builder {
 public:
  Builder(json& root, std::string_view text, const std::vector<PlainString>& longs)
      : m_root(root), m_text(text), m_longs(longs) {}

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& s) { return put(take(s)); }
  bool binary(json::binary_t& b) { return put(std::move(b)); }
  bool start_object(size_t) { return open(json::object()); }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    m_key = take(k);
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  std::string take(const std::string& s) {
    size_t ordinal = m_ordinal++;
    if (m_next < m_longs.size() && m_longs[m_next].ordinal == ordinal) {
      const PlainString& p = m_longs[m_next++];
      return std::string(m_text.substr(p.begin, p.end - p.begin));
    }
    return s;
  }
  json* place(json&& v) {
    if (m_stack.empty()) {
      m_root = std::move(v);
      return &m_root;
    }
    json& top = *m_stack.back();
    if (top.is_array()) {
      auto& a = top.get_ref<json::array_t&>();
      a.push_back(std::move(v));
      return &a.back();
    }
    // The last of several equal keys wins, as with the reader's own builder.
    json& slot = top.get_ref<json::object_t&>()[m_key];
    slot = std::move(v);
    return &slot;
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json v) {
    m_stack.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    m_stack.pop_back();
    return true;
  }

  json& m_root;
  std::string_view m_text;
  const std::vector<PlainString>& m_longs;
  std::vector<json*> m_stack;
  std::string m_key;
  size_t m_ordinal = 0, m_next = 0;
};

}  // namespace

bool nesting_within(std::string_view text, size_t limit) { return scan(text, limit, nullptr) == Scan::ok; }

MessageRead read_message(std::string_view text, size_t limit, json& out, bool (*admit)(std::string_view, const void*),
                         const void* data) {
  std::vector<PlainString> longs;
  if (scan(text, limit, &longs) == Scan::too_deep) return MessageRead::too_deep;
  if (admit && !admit(text, data)) return MessageRead::refused;
  if (longs.empty()) {
    json v = json::parse(text, nullptr, false);
    if (v.is_discarded()) return MessageRead::malformed;
    out = std::move(v);
    return MessageRead::ok;
  }
  // The reader sees the text with the long strings emptied; the builder
  // puts them back.
  std::string rest;
  size_t cut = 0;
  for (const auto& p : longs) cut += p.end - p.begin;
  rest.reserve(text.size() - cut);
  size_t from = 0;
  for (const auto& p : longs) {
    rest.append(text.substr(from, p.begin - from));
    from = p.end;
  }
  rest.append(text.substr(from));
  json v;
  Builder b(v, text, longs);
  if (!json::sax_parse(rest, &b)) return MessageRead::malformed;
  out = std::move(v);
  return MessageRead::ok;
}

}  // namespace desk
