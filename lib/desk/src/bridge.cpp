// The invoke bridge: one script message from a page's API in, one answer
// out. The access table decides before any handler runs; every path answers.
#include <optional>
#include <string>

#include "bridge.h"
#include "desk/access.h"
#include "impl.h"
#include "message_check.h"
#include "url/url.h"

namespace desk {

using nlohmann::json;

namespace {

constexpr char message_too_large[] = "invoke message larger than 64 MiB";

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
      } catch (const std::bad_alloc&) {}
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
    if (a == msg.end()) args = json::object();
    else args = std::move(*a);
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
      if (result) responder.resolve(std::move(*result));
      else responder.reject(result.error());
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
