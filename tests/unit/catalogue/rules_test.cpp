#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "catalogue/catalogue.h"
#include "fixture.h"

namespace {

using catalogue_test::write_file;
using nlohmann::json;

TEST(VersionRule, FirstDottedRunThatStartsWithADigit) {
  struct Case {
    const char* name;
    const char* version;
  } cases[] = {
      {"Zelto-Chat-2.4.1-x86_64.AppImage", "2.4.1"},
      {"Tool-x86_64.AppImage", "64"},
      {"Editor-1.2.AppImage", "1.2"},
      {"a-1..2.AppImage", "1..2"},
      {"App.AppImage", ""},
      {"a.1.AppImage", ""},
      {"x.appimage", ""},
      {"v10-build.7.AppImage", ""},  // "10" has no dot, ".7." starts with one
      {"Game_3.0_beta.AppImage", "3.0"},
      {"\xff"
       "1.5\xfe.AppImage",
       "1.5"},  // bytes outside ASCII cut runs
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(catalogue::version_of(c.name), c.version) << c.name;
}

TEST(NameRule, EveryTrailingAppImageInExactCase) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"x.AppImage.AppImage", "x"},
      {"x.appimage", "x.appimage"},
      {"Zelto-Chat-2.4.1-x86_64.AppImage", "Zelto-Chat-2.4.1-x86_64"},
      {"x.AppImage.appimage", "x.AppImage.appimage"},
      {".AppImage", ""},
      {"x.APPIMAGE", "x.APPIMAGE"},
  };
  for (const auto& c : cases) EXPECT_EQ(catalogue::display_name(c.file), c.name) << c.file;
}

class Installed : public catalogue_test::Sandbox {};

TEST_F(Installed, ListsEveryAppImageNameWithItsRules) {
  ASSERT_EQ(::mkdir(apps().c_str(), 0755), 0);
  write_file(apps() + "/Zelto-Chat-2.4.1-x86_64.AppImage", "a");
  write_file(apps() + "/x.AppImage.AppImage", "b");
  write_file(apps() + "/x.appimage", "c");
  write_file(apps() + "/caf\xe9-1.0.AppImage", "d");  // Latin-1, not UTF-8
  write_file(apps() + "/notes.txt", "e");
  write_file(apps() + "/.9-1-Tool.AppImage.part", "f");  // an install's unfinished copy
  ASSERT_EQ(::mkdir((apps() + "/Folder.AppImage").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/nonexistent", (apps() + "/gone.AppImage").c_str()), 0);

  json list = *catalogue::tolvan_installed_blocking();
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> dumps;
  for (const auto& a : list) dumps.push_back(a.dump());
  std::sort(dumps.begin(), dumps.end());

  const std::string loc = apps() + "/";
  auto app = [&](const std::string& key, const std::string& name, const std::string& version) {
    return json{{"key", key}, {"location", loc + key}, {"name", name}, {"version", version}}.dump();
  };
  std::vector<std::string> want = {
      app("Folder.AppImage", "Folder", ""),
      app("Zelto-Chat-2.4.1-x86_64.AppImage", "Zelto-Chat-2.4.1-x86_64", "2.4.1"),
      app("caf\xef\xbf\xbd-1.0.AppImage", "caf\xef\xbf\xbd-1.0", "1.0"),
      app("gone.AppImage", "gone", ""),
      app("x.AppImage.AppImage", "x", ""),
      app("x.appimage", "x.appimage", ""),
  };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(dumps, want);
  // Members go out in name order.
  EXPECT_EQ(list[0].dump().rfind("{\"key\":", 0), 0u);
}

TEST_F(Installed, NoHomeOrNoFolderIsAnEmptyList) {
  EXPECT_EQ(*catalogue::tolvan_installed_blocking(), json::array());  // no Applications folder
  write_file(apps(), "a file, not a folder");
  EXPECT_EQ(*catalogue::tolvan_installed_blocking(), json::array());
  for (const char* home : {"", "/home/\xff"}) {
    ::setenv("HOME", home, 1);
    EXPECT_EQ(*catalogue::tolvan_installed_blocking(), json::array()) << home;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(*catalogue::tolvan_installed_blocking(), json::array());
}

}  // namespace
