#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "fixture.h"

namespace {

using catalogue_test::write_file;

class Launch : public catalogue_test::Sandbox {};

// The starting cases are in the install test (the installed program runs);
// these are the refusals, none of which starts anything.
TEST_F(Launch, RefusesWhatIsNotAnInstalledZeltoProgram) {
  // m_root holds no platform word.
  ASSERT_EQ(::mkdir((m_root + "/tools").c_str(), 0755), 0);
  write_file(m_root + "/tools/editor", "#!/bin/sh\n", 0755);
  ASSERT_EQ(::mkdir((m_root + "/zelto").c_str(), 0755), 0);
  write_file(m_root + "/zelto/readme.txt", "not a program", 0644);

  struct Case {
    std::string path;
    const char* error;
  } cases[] = {
      {"/opt/tools/editor", "not a Zelto program"},
      {m_root + "/tools/editor", "not a Zelto program"},  // exists, still refused
      {"\"" + m_root + "/tools/editor\"", "not a Zelto program"},
      {m_root + "/ZeLTo-App/missing", "not installed"},
      {m_root + "/برنامه‌های زلتو/missing", "not installed"},
      {"\"\"" + m_root + "/zelto-x.AppImage\"", "not installed"},
      {m_root + "/zelto/readme.txt", "Permission denied (os error 13)"},
      // The word comes first: a relative name or nothing at all is no Zelto program.
      {"", "not a Zelto program"},
      {"\"\"\"", "not a Zelto program"},
      {"editor", "not a Zelto program"},
      {"tools/editor", "not a Zelto program"},
      {std::string("/opt/editor\0", 12), "not a Zelto program"},
  };
  for (const auto& c : cases) {
    auto r = catalogue::tolvan_launch(c.path);
    EXPECT_FALSE(r) << c.path;
    if (!r) {
      EXPECT_EQ(r.error(), c.error) << c.path;
    }
  }
}

}  // namespace
