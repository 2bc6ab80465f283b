// The main window's initialization script, byte for byte: the two prefix
// lines, then the page script as written in page_script.js with only the
// platform's domain filled in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "main/setup.h"
#include "page/page_script.h"
#include "zelto/settings.h"

namespace {

std::string source_script() {
  std::ifstream in(ZELTO_PAGE_SCRIPT_SOURCE, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const std::string marker = "@ZELTO_DOMAIN@";
  for (size_t at; (at = text.find(marker)) != std::string::npos;)
    text.replace(at, marker.size(), zelto::settings::domain);
  return text;
}

TEST(PageScript, IsTheSourceWithTheDomainFilledIn) {
  const std::string want = source_script();
  ASSERT_GT(want.size(), 1000u);
  EXPECT_EQ(std::string(zelto::page_script()), want);
  EXPECT_EQ(want.find('@'), std::string::npos);
  EXPECT_NE(want.find("var DOMAIN = 'zelto.io';"), std::string::npos);
}

TEST(MainWindowScript, IsThePrefixLinesThenThePageScript) {
  struct Case {
    std::string start, lang, prefix;
  } cases[] = {
      {"https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10", "fa",
       "window.__ZL_PANEL_URL=\"https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10\";\n"
       "window.__ZL_BOOT_LANG=\"fa\";\n"},
      // No locale: an empty string, two double quotes.
      {"https://app.zelto.io/app/sorvel", "",
       "window.__ZL_PANEL_URL=\"https://app.zelto.io/app/sorvel\";\n"
       "window.__ZL_BOOT_LANG=\"\";\n"},
      // As typed: quote, backslash, line feed, a combining mark, a
      // right-to-left mark, an apostrophe and a Persian word.
      {"https://app.zelto.io/app/sorvel?q=\"a\\b\"\n&e=e\u0301\u200f'\u067e", "en",
       "window.__ZL_PANEL_URL=\"https://app.zelto.io/app/sorvel?q=\\\"a\\\\b\\\"\\n&e=e\\u{301}\\u{200f}'\u067e\";\n"
       "window.__ZL_BOOT_LANG=\"en\";\n"},
      // A scheme typed in capitals is kept as typed.
      {"HTTPS://app.zelto.io/x", "zh",
       "window.__ZL_PANEL_URL=\"HTTPS://app.zelto.io/x\";\n"
       "window.__ZL_BOOT_LANG=\"zh\";\n"},
  };
  const std::string script = source_script();
  for (const auto& c : cases) {
    EXPECT_EQ(zelto::main_window_script(c.start, c.lang), c.prefix + script) << c.start;
  }
}

}  // namespace
