#include "shell/dispatch.h"

#include <array>
#include <functional>

#include "catalogue/catalogue.h"
#include "desk/args.h"
#include "desk/desk.h"
#include "desk/on_main.h"
#include "remote/remote.h"
#include "rt/rt.h"
#include "shell/open_window.h"
#include "shell/own_page.h"
#include "shell/speech.h"
#include "shell/window_ctl.h"
#include "signin/signin.h"
#include "update/update.h"

namespace zelto {
namespace {

using nlohmann::json;
using Answer = sys::Result<json>;
using desk::Args;

// Where a command runs: inside the dispatcher call, or as a detached task on
// the async runtime (which reads the arguments itself, so an argument error
// reaches the page after the dispatcher has returned). A task is a coroutine:
// what it waits for runs on the blocking pool or the main thread, and the
// task goes on from there on a worker, so no worker waits. Awaitables with
// captures are named before they are awaited: this compiler destroys
// temporaries of an awaited expression twice.
enum class Runs { sync, task };

using Body = Answer (*)(desk::Invoke&, const Args&);
using TaskBody = rt::Task<Answer> (*)(desk::Invoke&, const Args&);

struct Command {
  std::string_view name;
  Runs runs;
  Body body = nullptr;
  TaskBody task = nullptr;
};

Command runs_sync(std::string_view name, Body body) { return {name, Runs::sync, body, nullptr}; }
Command runs_task(std::string_view name, TaskBody body) { return {name, Runs::task, nullptr, body}; }

// Unwraps an argument read; on failure the enclosing body answers its error
// (ZELTO_TASK_ARG in a task body).
#define ZELTO_ARG(var, expr)                        \
  auto var##_r = (expr);                            \
  if (!var##_r) return sys::Error{var##_r.error()}; \
  auto var = std::move(*var##_r)
#define ZELTO_TASK_ARG(var, expr)                      \
  auto var##_r = (expr);                               \
  if (!var##_r) co_return sys::Error{var##_r.error()}; \
  auto var = std::move(*var##_r)

desk::App& app_of(desk::Invoke& c) { return *c.app; }

sys::Result<void> show_calling_window(desk::Invoke& c) {
  auto w = c.window.lock();
  if (!w || !w->is_open()) return sys::Error{"window not found"};
  w->show();
  return {};
}

// The answer when the blocking pool delivers no result.
Answer task_lost() { return sys::Error{rt::Abandoned().what()}; }

// Blocking work of a task, on the blocking pool.
template <class F>
auto pool(F work) {
  return rt::global().blocking(std::move(work));
}

void emit_progress(desk::App& app, const nlohmann::ordered_json& payload) {
  app.emit_all_ordered("zelto://update-progress", payload);
}

const std::array commands{
    runs_sync("tts_stop", [](desk::Invoke&, const Args&) -> Answer { return shell::tts_stop(); }),
    runs_sync("tts_speak",
              [](desk::Invoke&, const Args& a) -> Answer {
                ZELTO_ARG(text, a.text("text"));
                ZELTO_ARG(lang, a.opt_text("lang"));
                ZELTO_ARG(rate, a.rate("rate"));
                return shell::tts_speak(text, std::move(lang), rate);
              }),
    runs_sync("tts_available", [](desk::Invoke&, const Args&) -> Answer { return shell::tts_available(); }),
    runs_task("zelto_rd_info",
              [](desk::Invoke&, const Args&) -> rt::Task<Answer> {
                co_return co_await pool([] { return remote::rd_info(); });
              }),
    runs_task("zelto_rd_start",
              [](desk::Invoke&, const Args&) -> rt::Task<Answer> {
                co_return co_await pool([] { return remote::rd_start(); });
              }),
    runs_sync("zelto_gate_open",
              [](desk::Invoke& c, const Args&) -> Answer {
                return shell::gate_open(c.window_label, c.page_url, [&] { return show_calling_window(c); });
              }),
    runs_sync("zelto_gate_show",
              [](desk::Invoke& c, const Args&) -> Answer {
                return shell::gate_show(c.window_label, c.page_url, [&] { return show_calling_window(c); });
              }),
    runs_sync("zelto_app_ready",
              [](desk::Invoke& c, const Args&) -> Answer { return shell::app_ready(c.window_label, c.page_url); }),
    runs_task("zelto_window_ctl",
              [](desk::Invoke& c, const Args& a) -> rt::Task<Answer> {
                desk::WindowRef window = c.window;
                ZELTO_TASK_ARG(op, a.text("op"));
                ZELTO_TASK_ARG(width, a.number("width"));
                ZELTO_TASK_ARG(height, a.number("height"));
                auto body = shell::window_ctl(app_of(c), window, op, width, height);
                co_return co_await std::move(body);
              }),
    runs_task("zelto_open_window",
              [](desk::Invoke& c, const Args& a) -> rt::Task<Answer> {
                desk::App& app = app_of(c);
                ZELTO_TASK_ARG(url, a.text("url"));
                ZELTO_TASK_ARG(width, a.number("width"));
                ZELTO_TASK_ARG(height, a.number("height"));
                ZELTO_TASK_ARG(label, a.opt_text("label"));
                ZELTO_TASK_ARG(title, a.opt_text("title"));
                auto body = shell::open_window(app, url, width, height, std::move(label), std::move(title));
                co_return co_await std::move(body);
              }),
    runs_sync("zelto_update_begin",
              [](desk::Invoke& c, const Args& a) -> Answer {
                auto& slot = app_of(c).state<update::UpdateSlot>();
                ZELTO_ARG(filename, a.text("filename"));
                ZELTO_ARG(total, a.count("total"));
                return update::update_begin(slot, filename, total);
              }),
    runs_sync("zelto_update_chunk",
              [](desk::Invoke& c, const Args& a) -> Answer {
                desk::App& app = app_of(c);
                auto& slot = app.state<update::UpdateSlot>();
                ZELTO_ARG(data, a.text("data"));
                return update::update_chunk(slot, data,
                                            [&](const nlohmann::ordered_json& p) { emit_progress(app, p); });
              }),
    runs_sync("zelto_tolvan_begin",
              [](desk::Invoke& c, const Args& a) -> Answer {
                auto& slot = app_of(c).state<catalogue::CatalogueSlot>();
                ZELTO_ARG(filename, a.text("filename"));
                ZELTO_ARG(total, a.count("total"));
                return catalogue::tolvan_begin(slot, filename, total);
              }),
    runs_sync("zelto_tolvan_chunk",
              [](desk::Invoke& c, const Args& a) -> Answer {
                auto& slot = app_of(c).state<catalogue::CatalogueSlot>();
                ZELTO_ARG(data, a.text("data"));
                return catalogue::tolvan_chunk(slot, data);
              }),
    runs_sync("zelto_tolvan_cancel",
              [](desk::Invoke& c, const Args&) -> Answer {
                return catalogue::tolvan_cancel(app_of(c).state<catalogue::CatalogueSlot>());
              }),
    runs_sync("zelto_update_install",
              [](desk::Invoke& c, const Args&) -> Answer {
                desk::App* app = c.app;
                return update::update_install(app->state<update::UpdateSlot>(), [app] { app->request_exit(0); });
              }),
    runs_sync("zelto_open_app_window",
              [](desk::Invoke&, const Args& a) -> Answer {
                ZELTO_ARG(url, a.text("url"));
                return shell::open_app_window(url);
              }),
    runs_task("zelto_rd_new_password",
              [](desk::Invoke&, const Args&) -> rt::Task<Answer> {
                co_return co_await pool([] { return remote::rd_new_password(); });
              }),
    runs_task("zelto_rd_set_password",
              [](desk::Invoke&, const Args& a) -> rt::Task<Answer> {
                ZELTO_TASK_ARG(password, a.text("password"));
                auto work = pool([password] { return remote::rd_set_password(password); });
                co_return co_await work;
              }),
    runs_sync("zelto_tolvan_launch",
              [](desk::Invoke&, const Args& a) -> Answer {
                ZELTO_ARG(path, a.text("path"));
                return catalogue::tolvan_launch(path);
              }),
    runs_task("zelto_tolvan_install",
              [](desk::Invoke& c, const Args& a) -> rt::Task<Answer> {
                auto* slot = &app_of(c).state<catalogue::CatalogueSlot>();
                ZELTO_TASK_ARG(kind, a.opt_text("kind"));
                auto work = pool([slot, kind] { return catalogue::tolvan_install_blocking(*slot, kind); });
                co_return co_await work;
              }),
    runs_task("zelto_tolvan_installed",
              [](desk::Invoke&, const Args&) -> rt::Task<Answer> {
                co_return co_await pool([] { return catalogue::tolvan_installed_blocking(); });
              }),
    runs_sync("zelto_signin_state",
              [](desk::Invoke& c, const Args&) -> Answer { return signin::signin_state(c.window_label, c.page_url); }),
    runs_task("zelto_signin_mint",
              [](desk::Invoke& c, const Args& a) -> rt::Task<Answer> {
                ZELTO_TASK_ARG(access, a.text("access"));
                co_return co_await signin::signin_mint(c.window_label, c.page_url, access);
              }),
    runs_task("zelto_signin_share",
              [](desk::Invoke& c, const Args& a) -> rt::Task<Answer> {
                ZELTO_TASK_ARG(ticket, a.text("ticket"));
                co_return co_await signin::signin_share(c.window_label, c.page_url, ticket);
              }),
    runs_task("zelto_signin_forget",
              [](desk::Invoke&, const Args&) -> rt::Task<Answer> { co_return co_await signin::signin_forget(); }),
    runs_task("zelto_signin_forget_here",
              [](desk::Invoke& c, const Args&) -> rt::Task<Answer> {
                auto body = signin::signin_forget_here(app_of(c), c.window, c.window_label, c.page_url);
                co_return co_await std::move(body);
              }),
};

#undef ZELTO_ARG
#undef ZELTO_TASK_ARG

void answer(const desk::Invoke& c, Answer r) {
  if (r) c.responder.resolve(std::move(*r));
  else c.responder.reject(r.error());
}

// One asynchronous call: it moves to a worker, reads its arguments there
// and answers from wherever its body ends. A task that the runtime gives up
// answers the abandoned text, so every call is answered once.
rt::Task<void> run_task(TaskBody body, desk::Invoke c) {
  Answer r = task_lost();
  try {
    co_await rt::global().on_worker();
    Args args(c.command, c.args);
    r = co_await body(c, args);
  } catch (const rt::Abandoned&) {}
  answer(c, std::move(r));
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
  rt::start(run_task(cmd->task, call));
  return true;
}

std::vector<DispatchedCommand> dispatched_commands() {
  std::vector<DispatchedCommand> out;
  for (const auto& c : commands) out.push_back({c.name, c.runs == Runs::sync});
  return out;
}

}  // namespace zelto
