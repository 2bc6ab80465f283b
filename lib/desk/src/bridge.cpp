// The invoke bridge: one script message from a page's API in, one answer
// out. The access table decides before any handler runs; every path answers.
#include <sys/random.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <optional>

#include "desk/access.h"
#include "impl.h"
#include "main_loop.h"
#include "message_check.h"
#include "url/url.h"

namespace desk {

using nlohmann::json;

struct Responder::State {
  std::string command;
  Deliver deliver;
  std::atomic<bool> answered{false};

  bool take() { return !answered.exchange(true); }
  ~State() {
    if (take()) {
      try {
        deliver(false, json("command " + command + " was dropped"));
      } catch (...) {
      }
    }
  }
};

Responder Responder::make(std::string command, Deliver deliver) {
  auto s = std::make_shared<State>();
  s->command = std::move(command);
  s->deliver = std::move(deliver);
  return Responder(std::move(s));
}

void Responder::resolve(nlohmann::json value) const {
  if (m_state && m_state->take()) m_state->deliver(true, value);
}

void Responder::reject(std::string reason) const {
  if (m_state && m_state->take()) m_state->deliver(false, json(std::move(reason)));
}

bool Responder::answered() const { return m_state && m_state->answered.load(); }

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
// '"' and '\\'. Eight bytes a step, since a chunk's base64 string is
// megabytes long.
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

MessageRead read_message(std::string_view text, size_t limit, json& out,
                         bool (*admit)(std::string_view, const void*), const void* data) {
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

namespace {

constexpr char message_too_large[] = "invoke message larger than 64 MiB";

// Length-independent of where the first difference is.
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

// The answer as the page API reads it: a JSON text {"ok":…,"value"|"error":…}
// sent as a plain string value, since a reply with an error would reach the
// page as an Error object rather than the reason text.
std::string envelope(bool ok, const json& value) {
  json e = json::object();
  e["ok"] = ok;
  e[ok ? "value" : "error"] = value;
  return e.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Owns the reply and the JS context to build its value in; answers once, on
// the main thread.
Responder::Deliver reply_channel(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  return [ctx, reply](bool ok, const json& value) {
    std::string text = envelope(ok, value);
    invoke_on_main([ctx, reply, text = std::move(text)] {
      JSCValue* v = jsc_value_new_string(ctx, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  };
}

// A message's JSON text: the page API posts a string; other frames may post
// anything, and what is not a string has no text.
struct MessageText {
  enum class Kind { text, not_text, too_large } kind = Kind::not_text;
  std::string_view text;
  GChars owned;
};

// Units of a string converted at a time when its size must be counted.
constexpr double count_piece_units = 1 << 20;

// The UTF-8 size of a string message of `units` UTF-16 units, known before
// the whole text is made: small enough strings are bounded by three bytes a
// unit; a longer one is converted a piece at a time (a surrogate pair kept in
// one piece), counting stops once it passes the limit, and only a text that
// fits is later made in one piece. No script runs for this.
double utf8_size_bound(JSCValue* message, double units) {
  if (units * 3 <= max_message_bytes) return units * 3;
  double total = 0;
  for (double at = 0; at < units && total <= max_message_bytes;) {
    double end = std::min(units, at + count_piece_units);
    if (end < units) {
      GRef<JSCValue> c = GRef<JSCValue>::adopt(
          jsc_value_object_invoke_method(message, "charCodeAt", G_TYPE_DOUBLE, end - 1, G_TYPE_NONE));
      if (c && jsc_value_is_number(c.get()) && (jsc_value_to_int32(c.get()) & 0xfc00) == 0xd800) end += 1;
    }
    GRef<JSCValue> piece = GRef<JSCValue>::adopt(
        jsc_value_object_invoke_method(message, "substring", G_TYPE_DOUBLE, at, G_TYPE_DOUBLE, end, G_TYPE_NONE));
    if (!piece || !jsc_value_is_string(piece.get())) return units * 3;
    GChars text(jsc_value_to_string(piece.get()));
    if (!text) return units * 3;
    total += static_cast<double>(std::strlen(text.get()));
    at = end;
  }
  return total;
}

MessageText message_text(JSCValue* message) {
  MessageText m;
  if (!jsc_value_is_string(message)) return m;
  // The size first: a string whose UTF-8 text could pass the limit is not
  // converted at all.
  GRef<JSCValue> length = GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "length"));
  if (!length || !jsc_value_is_number(length.get()) || jsc_value_to_double(length.get()) > max_message_bytes ||
      utf8_size_bound(message, jsc_value_to_double(length.get())) > max_message_bytes) {
    m.kind = MessageText::Kind::too_large;
    return m;
  }
  m.owned.reset(jsc_value_to_string(message));
  if (!m.owned) return m;
  size_t n = std::strlen(m.owned.get());
  if (n > max_message_bytes) {
    m.kind = MessageText::Kind::too_large;
  } else {
    m.kind = MessageText::Kind::text;
    m.text = std::string_view(m.owned.get(), n);
  }
  return m;
}

}  // namespace

void handle_script_message(Window::Impl& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  App::Impl& app = *w.app;
  auto refuse = [&](const char* why) { Responder::make("", reply_channel(message, reply)).reject(why); };
  json msg;
  {
    MessageText text = message_text(message);
    if (text.kind == MessageText::Kind::too_large) return refuse(message_too_large);
    // Any frame can post here: the depth is checked before anything is
    // built, since a deep enough value would overflow the main thread's
    // stack wherever it is later copied, compared or written out.
    if (text.kind == MessageText::Kind::text) {
      MessageRead r = MessageRead::malformed;
      try {
        r = read_message(text.text, max_message_nesting, msg, starts_with_key, &app.invoke_key);
      } catch (const std::bad_alloc&) {
      }
      if (r == MessageRead::refused) return refuse("invalid invoke key");
      if (r != MessageRead::ok) return refuse("invalid invoke message");
    }
  }
  const json* key = nullptr;
  if (msg.is_object()) {
    auto it = msg.find("k");
    if (it != msg.end() && it->is_string()) key = &*it;
  }
  if (!key || !same_key(key->get_ref<const std::string&>(), app.invoke_key)) return refuse("invalid invoke key");
  auto c = msg.find("c");
  if (c == msg.end() || !c->is_string()) return refuse("invalid invoke message");
  std::string command = c->get<std::string>();
  Responder responder = Responder::make(command, reply_channel(message, reply));

  std::optional<json> args;
  auto r = msg.find("r");
  if (r == msg.end() || *r != true) {
    auto a = msg.find("a");
    if (a == msg.end())
      args = json::object();
    else
      args = std::move(*a);
  }

  // The committed address: during a navigation the web view already reports
  // the next page's address, which must not lend its admission to a call the
  // old page made.
  const std::string page_url = w.committed_url;
  const std::optional<url::Url>& parsed = w.committed_parsed;
  PageOrigin origin;
  origin.url = parsed ? &*parsed : nullptr;
  origin.local = parsed && parsed->scheme() == local_scheme;
  if (!app.context.access->admits(command, w.label, origin)) {
    responder.reject("command " + command + " is not allowed here");
    return;
  }

  Invoke inv{command, std::move(args), w.label, page_url, w.self->ref(), app.self, responder};
  try {
    if (command.rfind("plugin:", 0) == 0) {
      const FrameworkHandler* h = app.framework.find(command);
      if (!h) {
        responder.reject("command " + command + " not found");
        return;
      }
      auto result = (*h)(*app.self, inv);
      if (result)
        responder.resolve(std::move(*result));
      else
        responder.reject(result.error());
      return;
    }
    if (!app.handler || !app.handler(inv)) responder.reject("command " + command + " not found");
  } catch (const std::exception& e) {
    responder.reject("command " + command + " failed: " + e.what());
  } catch (...) {
    responder.reject("command " + command + " failed");
  }
}

}  // namespace desk
