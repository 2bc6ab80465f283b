// The answer channel: exactly one answer, from any thread; a call nobody
// answers is rejected when its last copy goes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "desk/invoke.h"

namespace {

struct Sink {
  // Needed because answers may arrive from several threads at once.
  std::mutex m;
  std::vector<std::pair<bool, nlohmann::json>> got;
  desk::Responder::Deliver deliver() {
    // Captures this, so the Sink must outlive each responder copy; the tests end the copies in an
    // inner block first.
    return [this](bool ok, const nlohmann::json& v) {
      std::lock_guard l(m);
      got.emplace_back(ok, v);
    };
  }
};

TEST(Responder, FirstAnswerWinsAcrossCopies) {
  Sink s;
  {
    auto r = desk::Responder::make("c", s.deliver());
    auto copy = r;
    EXPECT_FALSE(r.answered());
    copy.resolve(42);
    r.reject("late");
    copy.resolve(1);
    EXPECT_TRUE(r.answered());
  }
  // Checked after both copies are gone, so a wrong rejection on drop would appear as a second
  // entry.
  ASSERT_EQ(s.got.size(), 1u);
  EXPECT_TRUE(s.got[0].first);
  EXPECT_EQ(s.got[0].second, 42);
}

TEST(Responder, DroppedUnansweredRejectsWithTheName) {
  Sink s;
  { auto r = desk::Responder::make("plugin:window|title", s.deliver()); }
  ASSERT_EQ(s.got.size(), 1u);
  EXPECT_FALSE(s.got[0].first);
  EXPECT_EQ(s.got[0].second, "command plugin:window|title was dropped");
}

TEST(Responder, RacingThreadsDeliverOnce) {
  for (int round = 0; round < 50; ++round) {
    Sink s;
    {
      auto r = desk::Responder::make("c", s.deliver());
      std::vector<std::thread> ts;
      // Each thread holds its own copy; odd ones resolve and even ones reject. Which one wins is
      // left open, only the count is fixed.
      for (int i = 0; i < 8; ++i) ts.emplace_back([r, i] { i % 2 ? r.resolve(i) : r.reject("e"); });
      for (auto& t : ts) t.join();
    }
    ASSERT_EQ(s.got.size(), 1u);
  }
}

TEST(Responder, EmptyResponderIgnoresAnswers) {
  // Has no receiver, so resolving it does not even mark it as answered.
  desk::Responder r;
  r.resolve(1);
  EXPECT_FALSE(r.answered());
}

}  // namespace
