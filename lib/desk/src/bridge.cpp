// The invoke bridge: one script message from a page's API in, one answer
// out. The access table decides before any handler runs; every path answers.
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

bool nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

namespace {

// Length-independent of where the first difference is.
bool same_key(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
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

std::optional<std::string> message_text(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  GChars s(jsc_value_to_string(message));
  if (!s) return std::nullopt;
  return std::string(s.get());
}

}  // namespace

void handle_script_message(Window::Impl& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  App::Impl& app = *w.app;
  auto text = message_text(message);
  // Any frame can post here, so the text is checked before it is parsed:
  // the JSON reader recurses per nesting level and a deep enough message
  // would overflow the main thread's stack.
  if (text && !nesting_within(*text, max_message_nesting)) {
    Responder::make("", reply_channel(message, reply)).reject("invalid invoke message");
    return;
  }
  json msg = text ? json::parse(*text, nullptr, false) : json();
  const json* key = nullptr;
  if (msg.is_object()) {
    auto it = msg.find("k");
    if (it != msg.end() && it->is_string()) key = &*it;
  }
  if (!key || !same_key(key->get_ref<const std::string&>(), app.invoke_key)) {
    Responder::make("", reply_channel(message, reply)).reject("invalid invoke key");
    return;
  }
  auto c = msg.find("c");
  if (c == msg.end() || !c->is_string()) {
    Responder::make("", reply_channel(message, reply)).reject("invalid invoke message");
    return;
  }
  std::string command = c->get<std::string>();
  Responder responder = Responder::make(command, reply_channel(message, reply));

  std::optional<json> args;
  auto r = msg.find("r");
  if (r == msg.end() || *r != true) {
    auto a = msg.find("a");
    args = a == msg.end() ? json::object() : std::move(*a);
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
