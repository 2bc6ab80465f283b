// Path text operations and the folder table, by cases.
#include <gtest/gtest.h>

#include <map>

#include "paths.h"

namespace {

using namespace desk::paths;

TEST(Path, Basename) {
  struct Case {
    const char* path;
    const char* ext;
    const char* want;
  } cases[] = {
      {"/a/b.txt", "", "b.txt"},
      {"/a/b.txt", ".txt", "b"},
      {"/a/b/", "", "b"},
      {"a//b//", "", "b"},
      {"b", "", "b"},
      {"/", "", ""},
      {"", "", ""},
      {"//", "", ""},
      {".txt", ".txt", ".txt"},
      {"a.txt", "txt", "a."},
      {"a.txt", ".md", "a.txt"},
      {"/a/.bashrc", "", ".bashrc"},
      {"a b/ü.png", ".png", "ü"},
  };
  // Trailing slashes are dropped before the name is taken. The extension is a plain suffix, so
  // "txt" leaves "a.", and it is not removed when it is the whole name, as with ".txt".
  for (const auto& c : cases) EXPECT_EQ(basename(c.path, c.ext), c.want) << c.path << " " << c.ext;
}

TEST(Path, Dirname) {
  std::pair<const char*, const char*> cases[] = {
      {"/a/b/c", "/a/b"}, {"/a/b/", "/a"}, {"/a", "/"},  {"a/b", "a"},   {"a", "."},   {"", "."},      {"/", "/"},
      {"//", "/"},        {"a//b", "a"},   {"//a", "/"}, {"a/b//", "a"}, {"./a", "."}, {"../a", ".."},
  };
  // A path without a folder part gives ".", and the root is its own parent. Leading dots are kept
  // as written: "../a" gives "..".
  for (const auto& [in, want] : cases) EXPECT_EQ(dirname(in), want) << in;
}

TEST(Path, Extname) {
  std::pair<const char*, const char*> cases[] = {
      {"a.txt", ".txt"}, {"/x/a.tar.gz", ".gz"},
      {"a", ""},         {".bashrc", ""},
      {".a.b", ".b"},    {"a.", "."},
      {"..", ""},        {"...", ""},
      {"/x.d/a", ""},    {"a.txt/", ".txt"},
      {"", ""},
  };
  // Only the last component counts, so the dot in "/x.d/a" is ignored. A leading dot does not
  // start an extension, and names made of dots alone have none, yet "a." gives ".".
  for (const auto& [in, want] : cases) EXPECT_EQ(extname(in), want) << in;
}

TEST(Path, IsAbsolute) {
  EXPECT_TRUE(is_absolute("/"));
  EXPECT_TRUE(is_absolute("/a/../b"));
  // Only a slash in first position counts: neither "~" nor a leading space is treated specially.
  for (const char* p : {"", "a", "./a", "~/a", " /a"}) EXPECT_FALSE(is_absolute(p)) << p;
}

TEST(Path, Normalize) {
  std::pair<const char*, const char*> cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"a//b", "a/b"},
      {"a/b/", "a/b/"},
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"../a/..", ".."},
      {"a/../..", ".."},
      {"a/../../b", "../b"},
      {"//a//", "/a/"},
      {"../../x", "../../x"},
      {"a/..", "."},
      {"/a/b/../../..", "/"},
  };
  // In "a/../../b" the first ".." cancels "a" and the second has nothing to cancel, so it stays:
  // "../b". In an absolute path such a surplus ".." is dropped instead. A trailing slash survives,
  // as in "a/b/", and an empty result becomes ".".
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize(in), want) << in;
}

TEST(Path, Join) {
  struct Case {
    std::vector<std::string> parts;
    const char* want;
  } cases[] = {
      {{"/a", "b", "c"}, "/a/b/c"},
      {{"a", "", "b"}, "a/b"},
      {{}, "."},
      {{"", ""}, "."},
      {{"/a", "/b"}, "/a/b"},
      {{"a", "../.."}, ".."},
      {{"a/", "b/"}, "a/b/"},
      {{"/", ".."}, "/"},
  };
  // Empty parts are skipped and the joined text is normalized: "a" and "../.." make "a/../..",
  // hence "..". A later part with a leading slash does not start over, unlike in resolve.
  for (const auto& c : cases) EXPECT_EQ(join(c.parts), c.want) << testing::PrintToString(c.parts);
}

TEST(Path, Resolve) {
  struct Case {
    std::vector<std::string> parts;
    const char* want;
  } cases[] = {
      {{"a", "b"}, "/cwd/here/a/b"},
      {{"/x", "y"}, "/x/y"},
      {{"/x", "/y", "z"}, "/y/z"},
      {{}, "/cwd/here"},
      {{"../.."}, "/"},
      {{"../../.."}, "/"},
      {{"a/"}, "/cwd/here/a"},
      {{"", "/"}, "/"},
  };
  // The last absolute part discards everything before it, so "/x", "/y", "z" gives "/y/z"; without
  // one the given working folder comes first. A trailing slash is dropped, and surplus ".." stops
  // at the root.
  for (const auto& c : cases) EXPECT_EQ(resolve(c.parts, "/cwd/here"), c.want) << testing::PrintToString(c.parts);
}

// resolve_directory's table over a made-up environment.
TEST(Path, BaseDirectories) {
  std::map<std::string, std::string> vars = {{"HOME", "/home/u"},
                                             {"XDG_CONFIG_HOME", "/cfg/"},
                                             {"XDG_CACHE_HOME", "relative/ignored"},
                                             {"TMPDIR", "/var/tmp"},
                                             {"XDG_RUNTIME_DIR", "/run/user/1"}};
  // Captures vars by reference, so the erasures and the new HOME further down are seen through the
  // same env.
  Environment env{[&](const char* n) -> std::optional<std::string> {
                    auto it = vars.find(n);
                    return it == vars.end() ? std::nullopt : std::optional(it->second);
                  },
                  "io.zelto.desktop.sorvel",
                  [](std::string_view n) -> std::optional<std::string> {
                    // Knows a single folder, which makes "music" a valid name without a location.
                    if (n == "download") return "/home/u/Downloads";
                    return std::nullopt;
                  }};
  std::pair<const char*, const char*> cases[] = {
      {"home", "/home/u"},
      {"temp", "/var/tmp"},
      {"config", "/cfg"},
      {"cache", "/home/u/.cache"},  // a relative XDG value does not count
      {"data", "/home/u/.local/share"},
      {"local_data", "/home/u/.local/share"},
      {"state", "/home/u/.local/state"},
      {"runtime", "/run/user/1"},
      {"executable", "/home/u/.local/bin"},
      {"font", "/home/u/.local/share/fonts"},
      {"app_data", "/home/u/.local/share/io.zelto.desktop.sorvel"},
      {"app_local_data", "/home/u/.local/share/io.zelto.desktop.sorvel"},
      {"app_config", "/cfg/io.zelto.desktop.sorvel"},
      {"app_cache", "/home/u/.cache/io.zelto.desktop.sorvel"},
      {"app_log", "/home/u/.local/state/io.zelto.desktop.sorvel/logs"},
      {"download", "/home/u/Downloads"},
  };
  // The slash at the end of "/cfg/" is dropped before anything is appended. The app_ names add the
  // identifier to their base folder, and app_log goes under the state folder with "logs" at the
  // end.
  for (const auto& [name, want] : cases) {
    auto r = base_directory(name, env);
    ASSERT_TRUE(r) << name << ": " << r.error();
    EXPECT_EQ(*r, want) << name;
  }
  // A known name without a folder and an unknown name get different texts. Names match by case, so
  // "Home" is unknown.
  EXPECT_EQ(base_directory("music", env).error(), "the music folder is not set on this system");
  EXPECT_EQ(base_directory("Home", env).error(), "unknown folder Home");
  EXPECT_EQ(base_directory("", env).error(), "unknown folder ");

  vars.erase("HOME");
  vars.erase("XDG_RUNTIME_DIR");
  vars.erase("TMPDIR");
  // Without HOME only the folders that depend on it fail: app_data has no XDG value to use, while
  // app_config still has XDG_CONFIG_HOME. The temp folder falls back to /tmp, but runtime has no
  // fallback.
  EXPECT_EQ(base_directory("app_data", env).error(), "the home folder is not known (HOME is not set)");
  EXPECT_EQ(*base_directory("app_config", env), "/cfg/io.zelto.desktop.sorvel");
  EXPECT_EQ(*base_directory("temp", env), "/tmp");
  EXPECT_EQ(base_directory("runtime", env).error(), "the runtime folder is not known (XDG_RUNTIME_DIR is not set)");

  // Every name the command accepts answers one way or the other.
  vars["HOME"] = "/h";
  // The results are discarded; this only checks that each call returns. The count below must be
  // updated when a name is added or removed.
  for (auto n : directory_names()) (void)base_directory(n, env);
  EXPECT_EQ(directory_names().size(), 23u);
}

}  // namespace
