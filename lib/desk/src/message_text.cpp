// A script message's JSON text, with its size known before it is made.
#include <algorithm>
#include <cstring>

#include "bridge.h"
#include "message_check.h"

namespace desk {

namespace {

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

}  // namespace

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

}  // namespace desk
