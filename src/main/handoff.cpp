// The start hand-off beside the making of the main window.
#include <pthread.h>

#include "main/setup.h"
#include "secret/secret.h"
#include "signin/signin.h"

namespace zelto {

void StartHandoff::begin(std::string start_address) {
  // Before the thread that opens the Secret Service, while the main thread
  // goes on to start its own D-Bus connection.
  secret::init_types();
  std::promise<std::optional<std::string>> answer;
  m_answer = answer.get_future();
  m_thread = std::thread([answer = std::move(answer), start_address = std::move(start_address)]() mutable {
    try {
      answer.set_value(signin::start_handoff(start_address));
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  });
  pthread_setname_np(m_thread.native_handle(), "zelto-handoff");
}

bool StartHandoff::answered() const { return m_answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

std::optional<std::string> StartHandoff::take() {
  m_answer.wait();
  if (m_thread.joinable()) m_thread.join();
  return m_answer.get();
}

StartHandoff::~StartHandoff() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace zelto
