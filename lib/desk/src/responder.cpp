// The answer to one call: given once, from any thread, and delivered to the
// page on the main thread.
#include <atomic>
#include <memory>
#include <string>

#include "bridge.h"
#include "main_loop.h"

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
      } catch (...) {}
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

namespace {

using ReplyRef =
    glib_handle::Counted<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;

// The answer as the page API reads it: a JSON text {"ok":…,"value"|"error":…}
// sent as a plain string value, since a reply with an error would reach the
// page as an Error object rather than the reason text.
std::string envelope(bool ok, const json& value) {
  json e = json::object();
  e["ok"] = ok;
  e[ok ? "value" : "error"] = value;
  return e.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Responder::Deliver reply_channel(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The references pass to the closure on the main thread, which gives them
  // back there: JS objects are not to be released on a worker.
  JSCContext* ctx = GRef<JSCContext>::ref(jsc_value_get_context(message)).release();
  WebKitScriptMessageReply* held = ReplyRef::ref(reply).release();
  return [ctx, held](bool ok, const json& value) {
    std::string text = envelope(ok, value);
    invoke_on_main([ctx, held, text = std::move(text)] {
      auto c = GRef<JSCContext>::adopt(ctx);
      auto r = ReplyRef::adopt(held);
      auto v = GRef<JSCValue>::adopt(jsc_value_new_string(c.get(), text.c_str()));
      webkit_script_message_reply_return_value(r.get(), v.get());
    });
  };
}

}  // namespace desk
