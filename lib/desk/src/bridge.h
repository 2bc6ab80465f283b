// The invoke bridge's private pieces, each in a file of its own: the answer
// path (responder.cpp), the invoke key (invoke_key.cpp) and a message's text
// (message_text.cpp). Main thread unless said otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "desk/invoke.h"
#include "glib_handles.h"

namespace desk {

// Owns the reply and the JS context to build its value in; answers once, on
// the main thread. The returned channel may be called from any thread.
Responder::Deliver reply_channel(JSCValue* message, WebKitScriptMessageReply* reply);

// Length-independent of where the first difference is. Any thread.
bool same_key(std::string_view a, std::string_view b);

// True when the message text starts with the key `key_ptr` (a std::string)
// as the page API writes it. Any thread.
bool starts_with_key(std::string_view text, const void* key_ptr);

// A message's JSON text: the page API posts a string; other frames may post
// anything, and what is not a string has no text.
struct MessageText {
  enum class Kind { text, not_text, too_large } kind = Kind::not_text;
  std::string_view text;
  GChars owned;
};

MessageText message_text(JSCValue* message);

}  // namespace desk
