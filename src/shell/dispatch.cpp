#include "shell/dispatch.h"

#include <array>
#include <functional>

#include "desk/desk.h"
#include "remote/remote.h"
#include "rt/rt.h"
#include "desk/args.h"
#include "shell/open_window.h"
#include "shell/own_page.h"
#include "shell/speech.h"
#include "shell/window_ctl.h"
#include "signin/signin.h"
#include "tolvan/tolvan.h"
#include "update/update.h"

namespace zelto {
namespace {

using nlohmann::json;
using Answer = sys::Result<json>;
using desk::Args;

// Where a command runs: inside the dispatcher call, or as a detached task on
// the async runtime (which reads the arguments itself, so an argument error
// reaches the page after the dispatcher has returned).
enum class Runs { sync, task };

using Body = Answer (*)(desk::Invoke&, const Args&);

struct Command {
  std::string_view name;
  Runs runs;
  Body body;
};

// Unwraps an argument read; on failure the enclosing body answers its error.
#define ZELTO_ARG(var, expr)            \
  auto var##_r = (expr);                \
  if (!var##_r) return sys::Error{var##_r.error()}; \
  auto var = std::move(*var##_r)

desk::App& app_of(desk::Invoke& c) { return *c.app; }

sys::Result<void> show_calling_window(desk::Invoke& c) {
  auto w = c.window.lock();
  if (!w || !w->is_open()) return sys::Error{"window not found"};
  w->show();
  return {};
}

// The answer when the blocking pool delivers no result.
Answer task_lost() { return sys::Error{"the task was abandoned before it finished"}; }

void emit_progress(desk::App& app, const nlohmann::ordered_json& payload) {
  app.emit_all_ordered("zelto://update-progress", payload);
}

const std::array commands{
    Command{"tts_stop", Runs::sync, [](desk::Invoke&, const Args&) -> Answer { return shell::tts_stop(); }},
    Command{"tts_speak", Runs::sync,
            [](desk::Invoke&, const Args& a) -> Answer {
              ZELTO_ARG(text, a.text("text"));
              ZELTO_ARG(lang, a.opt_text("lang"));
              ZELTO_ARG(rate, a.rate("rate"));
              return shell::tts_speak(text, std::move(lang), rate);
            }},
    Command{"tts_available", Runs::sync,
            [](desk::Invoke&, const Args&) -> Answer { return shell::tts_available(); }},
    Command{"zelto_rd_info", Runs::task, [](desk::Invoke&, const Args&) -> Answer { return remote::rd_info(); }},
    Command{"zelto_rd_start", Runs::task, [](desk::Invoke&, const Args&) -> Answer { return remote::rd_start(); }},
    Command{"zelto_gate_open", Runs::sync,
            [](desk::Invoke& c, const Args&) -> Answer {
              return shell::gate_open(c.window_label, c.page_url, [&] { return show_calling_window(c); });
            }},
    Command{"zelto_gate_show", Runs::sync,
            [](desk::Invoke& c, const Args&) -> Answer {
              return shell::gate_show(c.window_label, c.page_url, [&] { return show_calling_window(c); });
            }},
    Command{"zelto_app_ready", Runs::sync,
            [](desk::Invoke& c, const Args&) -> Answer { return shell::app_ready(c.window_label, c.page_url); }},
    Command{"zelto_window_ctl", Runs::task,
            [](desk::Invoke& c, const Args& a) -> Answer {
              desk::WindowRef window = c.window;
              ZELTO_ARG(op, a.text("op"));
              ZELTO_ARG(width, a.number("width"));
              ZELTO_ARG(height, a.number("height"));
              return shell::window_ctl(app_of(c), window, op, width, height);
            }},
    Command{"zelto_open_window", Runs::task,
            [](desk::Invoke& c, const Args& a) -> Answer {
              desk::App& app = app_of(c);
              ZELTO_ARG(url, a.text("url"));
              ZELTO_ARG(width, a.number("width"));
              ZELTO_ARG(height, a.number("height"));
              ZELTO_ARG(label, a.opt_text("label"));
              ZELTO_ARG(title, a.opt_text("title"));
              return shell::open_window(app, url, width, height, std::move(label), std::move(title));
            }},
    Command{"zelto_update_begin", Runs::sync,
            [](desk::Invoke& c, const Args& a) -> Answer {
              auto& slot = app_of(c).state<update::UpdateSlot>();
              ZELTO_ARG(filename, a.text("filename"));
              ZELTO_ARG(total, a.count("total"));
              return update::update_begin(slot, filename, total);
            }},
    Command{"zelto_update_chunk", Runs::sync,
            [](desk::Invoke& c, const Args& a) -> Answer {
              desk::App& app = app_of(c);
              auto& slot = app.state<update::UpdateSlot>();
              ZELTO_ARG(data, a.text("data"));
              return update::update_chunk(slot, data,
                                          [&](const nlohmann::ordered_json& p) { emit_progress(app, p); });
            }},
    Command{"zelto_tolvan_begin", Runs::sync,
            [](desk::Invoke& c, const Args& a) -> Answer {
              auto& slot = app_of(c).state<update::TolvanSlot>();
              ZELTO_ARG(filename, a.text("filename"));
              ZELTO_ARG(total, a.count("total"));
              return update::tolvan_begin(slot, filename, total);
            }},
    Command{"zelto_tolvan_chunk", Runs::sync,
            [](desk::Invoke& c, const Args& a) -> Answer {
              auto& slot = app_of(c).state<update::TolvanSlot>();
              ZELTO_ARG(data, a.text("data"));
              return update::tolvan_chunk(slot, data);
            }},
    Command{"zelto_tolvan_cancel", Runs::sync,
            [](desk::Invoke& c, const Args&) -> Answer {
              return update::tolvan_cancel(app_of(c).state<update::TolvanSlot>());
            }},
    Command{"zelto_update_install", Runs::sync,
            [](desk::Invoke& c, const Args&) -> Answer {
              desk::App* app = c.app;
              return update::update_install(app->state<update::UpdateSlot>(), [app] { app->request_exit(0); });
            }},
    Command{"zelto_open_app_window", Runs::sync,
            [](desk::Invoke&, const Args& a) -> Answer {
              ZELTO_ARG(url, a.text("url"));
              return shell::open_app_window(url);
            }},
    Command{"zelto_rd_new_password", Runs::task,
            [](desk::Invoke&, const Args&) -> Answer { return remote::rd_new_password(); }},
    Command{"zelto_rd_set_password", Runs::task,
            [](desk::Invoke&, const Args& a) -> Answer {
              ZELTO_ARG(password, a.text("password"));
              return remote::rd_set_password(password);
            }},
    Command{"zelto_tolvan_launch", Runs::sync,
            [](desk::Invoke&, const Args& a) -> Answer {
              ZELTO_ARG(path, a.text("path"));
              return tolvan::tolvan_launch(path);
            }},
    Command{"zelto_tolvan_install", Runs::task,
            [](desk::Invoke& c, const Args& a) -> Answer {
              auto* slot = &app_of(c).state<update::TolvanSlot>();
              ZELTO_ARG(kind, a.opt_text("kind"));
              return rt::global().await_blocking([slot, kind] { return tolvan::tolvan_install_blocking(*slot, kind); },
                                                task_lost());
            }},
    Command{"zelto_tolvan_installed", Runs::task,
            [](desk::Invoke&, const Args&) -> Answer {
              return rt::global().await_blocking([] { return tolvan::tolvan_installed_blocking(); }, task_lost());
            }},
    Command{"zelto_signin_state", Runs::sync,
            [](desk::Invoke& c, const Args&) -> Answer { return signin::signin_state(c.window_label, c.page_url); }},
    Command{"zelto_signin_mint", Runs::task,
            [](desk::Invoke& c, const Args& a) -> Answer {
              ZELTO_ARG(access, a.text("access"));
              return signin::signin_mint(c.window_label, c.page_url, access);
            }},
    Command{"zelto_signin_share", Runs::task,
            [](desk::Invoke& c, const Args& a) -> Answer {
              ZELTO_ARG(ticket, a.text("ticket"));
              return signin::signin_share(c.window_label, c.page_url, ticket);
            }},
    Command{"zelto_signin_forget", Runs::task, [](desk::Invoke&, const Args&) -> Answer { return signin::signin_forget(); }},
    Command{"zelto_signin_forget_here", Runs::task,
            [](desk::Invoke& c, const Args&) -> Answer {
              return signin::signin_forget_here(app_of(c), c.window, c.window_label, c.page_url);
            }},
};

#undef ZELTO_ARG

void answer(const desk::Invoke& c, Answer r) {
  if (r)
    c.responder.resolve(std::move(*r));
  else
    c.responder.reject(r.error());
}

}  // namespace

bool dispatch_command(desk::Invoke& call) {
  const Command* cmd = nullptr;
  for (const auto& c : commands)
    if (c.name == call.command) {
      cmd = &c;
      break;
    }
  if (!cmd) return false;
  if (cmd->runs == Runs::sync) {
    Args args(call.command, call.args);
    answer(call, cmd->body(call, args));
    return true;
  }
  rt::global().spawn([body = cmd->body, c = call]() mutable {
    Args args(c.command, c.args);
    answer(c, body(c, args));
  });
  return true;
}

std::vector<DispatchedCommand> dispatched_commands() {
  std::vector<DispatchedCommand> out;
  for (const auto& c : commands) out.push_back({c.name, c.runs == Runs::sync});
  return out;
}

}  // namespace zelto
