// The WPT conformance tables, read at run time. Cases that cannot pass are
// listed with the reason; such a case that starts to pass fails the test too,
// so the lists stay true.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "test_support/temp_dir.h"
#include "url/url.h"
#include "wpt_cases.h"

namespace {

nlohmann::json load_table(const std::string& name) {
  std::string error;
  auto j = url::wpt::load(std::string(ZELTO_WPT_DIR) + "/" + name, &error);
  if (!j) ADD_FAILURE() << error;
  return j ? *j : nlohmann::json::array();
}

struct Tally {
  int passed = 0, failed = 0, expected_failures = 0;
};

// The WPT domain tests, as the URL parser sees them: "https://" + input +
// "/x" parses to that host, or fails when the output is null.
void check_host_case(const nlohmann::json& t, const std::map<std::string, std::string>& known, Tally& tally) {
  std::string input = t.at("input").get<std::string>();
  auto u = url::parse("https://" + input + "/x");
  std::string why;
  if (t["output"].is_null()) {
    if (u) why = "expected failure, got host " + u->host();
  } else {
    std::string want = t["output"].get<std::string>();
    if (!u) why = "unexpected failure";
    else if (u->host() != want || u->hostname() != want || u->pathname() != "/x" ||
             u->href() != "https://" + want + "/x")
      why = "want " + want + ", got " + u->href();
  }
  auto it = known.find(input);
  if (it != known.end()) {
    ++tally.expected_failures;
    EXPECT_FALSE(why.empty()) << "listed as failing (" << it->second << ") but passes: " << input;
    return;
  }
  if (why.empty()) {
    ++tally.passed;
  } else {
    ++tally.failed;
    ADD_FAILURE() << "host case " << t["input"].dump() << ": " << why;
  }
}

// Code points that Unicode assigned after 15.0, the libraries' version
// (libidn2 2.3.3, ICU 72): both refuse them as unassigned.
constexpr const char* kNewerCodePoints = "CJK Extension J code points, unassigned in Unicode 15.0";

TEST(WptUrlTestData, AllCasesPass) {
  auto cases = load_table("urltestdata.json");
  Tally tally;
  for (const auto& t : cases) {
    if (!t.is_object()) continue;
    std::string why;
    if (url::wpt::check_url_case(t, &why)) {
      ++tally.passed;
    } else {
      ++tally.failed;
      ADD_FAILURE() << t["input"].dump() << " base " << t["base"].dump() << ":" << why;
    }
  }
  EXPECT_GT(tally.passed, 800);
  EXPECT_EQ(tally.failed, 0);
}

TEST(WptToAscii, AllCasesPassButListed) {
  const std::map<std::string, std::string> known = {};
  auto cases = load_table("toascii.json");
  Tally tally;
  for (const auto& t : cases)
    if (t.is_object()) check_host_case(t, known, tally);
  EXPECT_EQ(tally.expected_failures, static_cast<int>(known.size()));
  EXPECT_GT(tally.passed, 80);
  EXPECT_EQ(tally.failed, 0);
}

TEST(WptIdnaTestV2, AllCasesPassButListed) {
  const std::map<std::string, std::string> known = {
      {"\U0003293120.\u97F3.\uA8661.", kNewerCodePoints},
      {"\U00032B9A9\uA369\u17D3.ss", kNewerCodePoints},
      {"\U00032B9A9\uA369\u17D3.SS", kNewerCodePoints},
  };
  auto cases = load_table("IdnaTestV2.json");
  Tally tally;
  int out_of_scope = 0;
  for (const auto& t : cases) {
    if (!t.is_object()) continue;
    // An empty domain cannot be written into a URL: "https:///x" reads "x"
    // as the host.
    if (t["input"] == "") {
      ++out_of_scope;
      continue;
    }
    check_host_case(t, known, tally);
  }
  EXPECT_EQ(out_of_scope, 1);
  EXPECT_EQ(tally.expected_failures, static_cast<int>(known.size()));
  EXPECT_GT(tally.passed, 2600);
  EXPECT_EQ(tally.failed, 0);
}

// The UTF-8 column of the percent-encoding table, through a query.
TEST(WptPercentEncoding, Utf8Column) {
  auto cases = load_table("percent-encoding.json");
  int checked = 0;
  for (const auto& t : cases) {
    if (!t.is_object() || !t["output"].contains("utf-8")) continue;
    ++checked;
    std::string input = t["input"].get<std::string>();
    auto u = url::parse("https://doesnotmatter.invalid/?" + input + "#");
    ASSERT_TRUE(u) << input;
    EXPECT_EQ(u->query().value_or("<none>"), t["output"]["utf-8"].get<std::string>()) << input;
  }
  EXPECT_EQ(checked, 7);
}

// Runs url-check on `path`; returns its exit status and its output.
int run_url_check(const std::string& path, std::string* output) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(URL_CHECK_PATH, URL_CHECK_PATH, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UrlCheck, CountsFailuresInItsLastLine) {
  test_support::TempDir tmp("url-check");
  const std::string& dir = tmp.path();
  std::string file = dir + "/cases.json";
  std::ofstream(file) << R"([
    "comment",
    {"input": "HTTP://A.example/x/../y", "base": null, "href": "http://a.example/y",
     "pathname": "/y", "host": "a.example"},
    {"input": "https://a.example:99999/", "base": null, "failure": true},
    {"input": "b", "base": "https://a.example/x/", "href": "https://a.example/x/c"},
    {"input": "https://a.example/", "base": null, "failure": true}
  ])";
  std::string out;
  EXPECT_EQ(run_url_check(file, &out), 1);
  EXPECT_NE(out.find("FAIL \"b\""), std::string::npos) << out;
  ASSERT_GE(out.size(), 2u);
  std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_EQ(last, "2 passed, 2 failed\n");

  std::ofstream(file) << R"([{"input": "a:b", "base": null, "href": "a:b"}])";
  out.clear();
  EXPECT_EQ(run_url_check(file, &out), 0);
  EXPECT_EQ(out, "1 passed, 0 failed\n");

  out.clear();
  EXPECT_EQ(run_url_check(dir + "/missing.json", &out), 2);
}

}  // namespace
