// The sorvel panel's build: every remote-desktop command refuses, before it
// looks for the engine or starts any program.
#include <functional>

#include "fixture.h"

namespace {

using remote::EngineSearch;

TEST_F(RemoteTest, SorvelBuildIsNotRemoteDesktop) { EXPECT_FALSE(remote::is_remote_desktop_build()); }

TEST_F(RemoteTest, EveryCommandRefusesEvenWithAnEngineInstalled) {
  for (int i = 0; i < 3; ++i) install_engine(place(i));
  const EngineSearch& s = m_search;
  struct Case {
    const char* name;
    std::function<sys::Result<nlohmann::json>()> call;
  };
  const Case cases[] = {
      {"info", [&] { return remote::rd_info(s); }},
      {"new password", [&] { return remote::rd_new_password(s); }},
      {"set password, good", [&] { return remote::rd_set_password("long enough password", s); }},
      // The build test comes before the password rules.
      {"set password, short", [&] { return remote::rd_set_password("short", s); }},
      {"set password, quote", [&] { return remote::rd_set_password("has \"quote\" in it", s); }},
      {"set password, NUL", [&] { return remote::rd_set_password(std::string("nul\0inside", 10), s); }},
      {"start", [] { return remote::rd_start(); }},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), "not the remote-desktop app") << c.name;
  }
  EXPECT_TRUE(log_lines().empty()) << "a program ran: " << log_lines().front().dump();
}

}  // namespace
