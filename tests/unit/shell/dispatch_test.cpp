// The dispatcher's own rules: which names it knows, where each runs, and that
// argument errors are the answer before any body runs. Bodies are tested in
// their modules and end to end.
#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "desk/invoke.h"
#include "shell/dispatch.h"

using nlohmann::json;

namespace {

// When ok is false, value holds the error text as a JSON string.
struct Answer {
  bool ok;
  json value;
};

// A call whose one answer lands in a future.
struct Call {
  desk::Invoke inv;
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();

  // An args of std::nullopt stands for a raw body, one that is not JSON, which is different from
  // an empty object.
  Call(std::string command, std::optional<json> args) {
    inv.command = command;
    inv.args = std::move(args);
    inv.window_label = "main";
    inv.page_url = "https://app.zelto.io/app/sorvel";
    // The responder holds its own share of the promise and no pointer to this Call, so an answer
    // that comes late from a task still has somewhere to go. A second answer would make set_value
    // throw.
    auto p = promise;
    inv.responder = desk::Responder::make(command, [p](bool ok, const json& v) { p->set_value({ok, v}); });
  }
  // May be called once for each Call, because taking the value leaves the future empty.
  Answer get() {
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
  }
};

}  // namespace

// The flag is the command's sync value: true means it runs inside dispatch_command, false that it
// runs as a task. The two maps must be equal, so adding, removing or renaming a command, or moving
// it between the two, needs the same change here.
TEST(Dispatch, KnowsExactlyTheShellsCommandsAndWhereEachRuns) {
  const std::map<std::string, bool> expected{
      {"tts_stop", true},
      {"tts_speak", true},
      {"tts_available", true},
      {"zelto_rd_info", false},
      {"zelto_rd_start", false},
      {"zelto_gate_open", true},
      {"zelto_gate_show", true},
      {"zelto_app_ready", true},
      {"zelto_window_ctl", false},
      {"zelto_open_window", false},
      {"zelto_signin_mint", false},
      {"zelto_update_begin", true},
      {"zelto_update_chunk", true},
      {"zelto_tolvan_begin", true},
      {"zelto_tolvan_chunk", true},
      {"zelto_signin_share", false},
      {"zelto_signin_state", true},
      {"zelto_tolvan_cancel", true},
      {"zelto_tolvan_launch", true},
      {"zelto_signin_forget", false},
      {"zelto_update_install", true},
      {"zelto_tolvan_install", false},
      {"zelto_open_app_window", true},
      {"zelto_rd_new_password", false},
      {"zelto_rd_set_password", false},
      {"zelto_tolvan_installed", false},
      {"zelto_signin_forget_here", false},
  };
  std::map<std::string, bool> got;
  for (const auto& c : zelto::dispatched_commands()) got[std::string(c.name)] = c.sync;
  EXPECT_EQ(got, expected);
}

TEST(Dispatch, NamesAreComparedWholeAndExactly) {
  // Wrong case, a space at either end, a character short and a character over each have to miss,
  // as does the empty name.
  for (const char* name : {"TTS_STOP", "tts_stop ", " tts_stop", "tts_sto", "tts_stopx", "vemba_devtools",
                           "vemba_private_window", "vemba_set_options", "plugin:app|name", ""}) {
    Call c(name, json::object());
    EXPECT_FALSE(zelto::dispatch_command(c.inv)) << name;
    // Returning false also means that the responder was left alone, so the caller can still answer
    // an unknown command itself.
    EXPECT_FALSE(c.inv.responder.answered()) << name;
  }
}

// A required argument that is missing gives the same error as one that is null, while a wrong type
// gives another. Nothing is converted: a rate of "1.5" is a string and is refused, and so is a
// lang of 5, although the text beside it is good.
TEST(Dispatch, SyncArgumentErrorsAreTheAnswerBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    std::optional<json> args;
    const char* error;
  } cases[] = {
      {"tts_speak", json::object(), "invalid argument text for command tts_speak: a string is required"},
      {"tts_speak", json{{"text", nullptr}}, "invalid argument text for command tts_speak: a string is required"},
      {"tts_speak", json{{"text", 5}}, "invalid argument text for command tts_speak: expected a string"},
      {"tts_speak", json{{"text", "hi"}, {"rate", "1.5"}},
       "invalid argument rate for command tts_speak: expected a number"},
      {"tts_speak", json{{"text", "hi"}, {"lang", 5}},
       "invalid argument lang for command tts_speak: expected a string"},
      {"tts_speak", std::nullopt, "command tts_speak expects JSON arguments"},
      {"zelto_tolvan_launch", json{{"path", true}},
       "invalid argument path for command zelto_tolvan_launch: expected a string"},
      {"zelto_open_app_window", json::object(),
       "invalid argument url for command zelto_open_app_window: a string is required"},
  };
  for (auto& c : cases) {
    Call call(c.command, c.args);
    // True says that the name is known, not that the call succeeded; the argument error travels
    // through the responder.
    ASSERT_TRUE(zelto::dispatch_command(call.inv)) << c.command;
    // Answered inside the call.
    ASSERT_EQ(call.answer.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.command;
    Answer a = call.get();
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.value, c.error) << c.command;
  }
}

// Here dispatch_command also returns true, but the error may come after it has returned, so the
// test waits in get() and does not ask for an answer at once. The password 12345678 is a JSON
// number and is not turned into text.
TEST(Dispatch, TaskArgumentErrorsArriveFromTheTask) {
  struct Case {
    const char* command;
    json args;
    const char* error;
  } cases[] = {
      {"zelto_rd_set_password", json::object(),
       "invalid argument password for command zelto_rd_set_password: a string is required"},
      {"zelto_rd_set_password", json{{"password", 12345678}},
       "invalid argument password for command zelto_rd_set_password: expected a string"},
      // A page member under the name of something the dispatcher supplies
      // changes nothing.
      {"zelto_rd_set_password", json{{"slot", "x"}},
       "invalid argument password for command zelto_rd_set_password: a string is required"},
  };
  for (auto& c : cases) {
    Call call(c.command, c.args);
    EXPECT_TRUE(zelto::dispatch_command(call.inv));
    Answer a = call.get();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
  }
}

TEST(Dispatch, CommandsWithoutPageArgumentsIgnoreARawBody) {
  // In this build the remote-desktop commands refuse; what matters is that a
  // raw body is not what they answer.
  Call call("zelto_rd_start", std::nullopt);
  // The raw body must not stop the command from being dispatched, as it does not read arguments
  // from the page.
  EXPECT_TRUE(zelto::dispatch_command(call.inv));
  Answer a = call.get();
  // Only this one text is ruled out; ok is left unchecked, since the command may fail for reasons
  // of its own.
  EXPECT_NE(a.value, "command zelto_rd_start expects JSON arguments");
}
