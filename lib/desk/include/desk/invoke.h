// One page call as the invoke bridge hands it to a handler, and the channel
// that answers it. No GTK types here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace desk {

class App;
class Window;

// Answers one pending page call exactly once. Copies share the one answer:
// the first resolve/reject wins, later ones are ignored. Any thread (the
// answer is marshalled to the main thread); a call whose window is gone is
// dropped silently.
class Responder {
 public:
  struct State;
  // Receives the one answer, on the thread that gives it.
  using Deliver = std::function<void(bool ok, const nlohmann::json& value)>;

  // An empty responder: answers go nowhere.
  Responder() = default;
  explicit Responder(std::shared_ptr<State> s) : m_state(std::move(s)) {}
  // A responder whose answer goes to `deliver` exactly once; when the last
  // copy goes unanswered, it delivers the rejection "command COMMAND was
  // dropped". For bridges and tests. Any thread.
  static Responder make(std::string command, Deliver deliver);
  void resolve(nlohmann::json value) const;
  void reject(std::string reason) const;
  bool answered() const;

 private:
  std::shared_ptr<State> m_state;
};

// A weak handle to a window: safe to copy to other threads; lock() on the
// main thread only.
class WindowRef {
 public:
  WindowRef() = default;
  explicit WindowRef(std::weak_ptr<Window> w) : m_w(std::move(w)) {}
  std::shared_ptr<Window> lock() const { return m_w.lock(); }
  bool expired() const { return m_w.expired(); }

 private:
  std::weak_ptr<Window> m_w;
};

struct Invoke {
  std::string command;                 // full name as called
  std::optional<nlohmann::json> args;  // the JSON arguments; nullopt = raw byte body
  std::string window_label;            // label of the calling window
  std::string page_url;                // address shown when the call arrived
  WindowRef window;
  App* app = nullptr;  // lives as long as the process
  Responder responder;
};

// The application's invoke handler: true when it handled (and will answer)
// the call; false makes the bridge reject it as "command NAME not found".
using InvokeHandler = std::function<bool(Invoke&)>;

}  // namespace desk
