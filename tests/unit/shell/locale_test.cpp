/*
 * Checks the two rules that turn the locale variables into a window title and a boot language. The
 * title follows the first non-blank one of LC_ALL, LC_MESSAGES and LANG, and LANGUAGE can override
 * it unless that locale is missing, "C" or "POSIX". The boot language ignores LANGUAGE and takes
 * the first of the same three variables whose language part is two bytes long. The tables feed
 * both rules from a map; only the last test touches the real environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "shell/locale.h"
#include "zelto/settings.h"

namespace {

using zelto::shell::boot_language;
using zelto::shell::is_persian_lang;
using zelto::shell::window_title;

using Env = std::map<std::string, std::string>;

// The lambda refers to the map without copying it, so the map must outlive the getter. A missing
// name gives nullopt, while a variable set to nothing gives an empty string.
zelto::shell::EnvGetter getter(const Env& env) {
  return [&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

const std::string fa = zelto::settings::title_fa, en = zelto::settings::title_en;

TEST(Locale, TitleAndBootLanguage) {
  // The cases compare with the settings' own strings and would pass whatever those say, so the
  // actual text is fixed here first.
  EXPECT_EQ(fa, "\u067e\u0644\u0648\u0627\u0631");
  EXPECT_EQ(en, "Pelvar \u2014 Sorvel");
  // Each environment goes through both rules, which often disagree: LANG=en_US.UTF-8 with
  // LANGUAGE=fa:en gives the Persian title but boots in "en".
  struct Case {
    Env env;
    const std::string& title;
    std::string boot;
  } cases[] = {
      {{}, en, ""},
      {{{"LANG", "fa_IR.UTF-8"}}, fa, "fa"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, fa, "en"},
      {{{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en:fa"}}, en, "fa"},
      {{{"LANG", "de_DE"}, {"LANGUAGE", ":  :fa"}}, fa, "de"},
      {{{"LANG", "de_DE"}, {"LANGUAGE", " : \t: "}}, en, "de"},  // no usable entry: the locale decides
      {{{"LANG", "fa_IR"}, {"LANGUAGE", ""}}, fa, "fa"},
      {{{"LANGUAGE", "fa"}}, en, ""},  // no locale at all
      {{{"LANGUAGE", "fa"}, {"LC_ALL", " "}, {"LC_MESSAGES", ""}, {"LANG", "\t"}}, en, ""},
      {{{"LC_ALL", "C"}, {"LANG", "fa_IR"}}, en, "fa"},
      {{{"LC_ALL", "C"}, {"LANGUAGE", "fa"}}, en, ""},  // "C" ignores LANGUAGE
      {{{"LC_ALL", "POSIX"}, {"LANGUAGE", "fa"}}, en, ""},
      {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "fa"}}, en, ""},
      {{{"LC_ALL", " C "}, {"LANGUAGE", "fa"}}, en, ""},  // trimmed before the test
      {{{"LC_ALL", "c"}, {"LANGUAGE", "fa"}}, fa, ""},    // only upper-case "C" is special
      {{{"LC_ALL", "Cx"}, {"LANGUAGE", "fa"}}, fa, "cx"},
      {{{"LANG", " fa_IR"}}, fa, ""},             // boot rule does not trim
      {{{"LANG", "\u3000fa_IR\u2003"}}, fa, ""},  // Unicode White_Space
      {{{"LANG", "FA"}}, fa, "fa"},
      {{{"LANG", "pes_IR"}}, fa, ""},
      {{{"LANG", "prs"}}, fa, ""},
      {{{"LC_MESSAGES", ""}, {"LANG", "fa_IR"}}, fa, "fa"},
      {{{"LANG", "zh_CN.GB2312"}}, en, "zh"},
      {{{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "fa_IR"}, {"LANG", "fa_IR"}}, en, "en"},
      {{{"LC_MESSAGES", "fa@latin"}, {"LANG", "en"}}, fa, "fa"},
      {{{"LC_ALL", "eng_US"}, {"LC_MESSAGES", "de-AT"}}, en, "de"},  // first two-byte one wins
      {{{"LC_ALL", "f"}, {"LANG", "ru.KOI8-R"}}, en, "ru"},
      {{{"LANG", "_fa"}}, en, ""},
      // Full lower-case mapping, then the length in bytes.
      {{{"LANG", "\u00c9_FR"}}, en, "\u00e9"},  // "É" is two bytes, so is "é"
      {{{"LANG", "\u212aA"}}, en, "ka"},        // KELVIN SIGN lower-cases to "k"
      {{{"LANG", "\u0130"}}, en, ""},           // "İ" becomes "i" + U+0307, three bytes
      // Invalid UTF-8 counts as unset, for both rules.
      {{{"LC_ALL", "fa\xff"}, {"LANG", "de_DE"}}, en, "de"},
      {{{"LANG", "en_US"}, {"LANGUAGE", "fa\xff"}}, en, "en"},
      {{{"LC_ALL", "\xff\xfe"}, {"LANG", "fa_IR"}}, fa, "fa"},
  };
  for (const auto& c : cases) {
    std::string where;
    for (const auto& [k, v] : c.env) where += k + "=[" + v + "] ";
    EXPECT_EQ(window_title(getter(c.env)), c.title) << where;
    EXPECT_EQ(boot_language(getter(c.env)), c.boot) << where;
  }
}

// The value is trimmed, cut at the first "_", "-", "." or "@", and compared whole. So "Per_IR"
// matches as "per", "far" does not match, and "-fa" leaves nothing to compare.
TEST(Locale, IsPersianLang) {
  struct Case {
    const char* value;
    bool persian;
  } cases[] = {
      {"fa", true},     {"fas", true},   {"per", true},      {"pes", true},  {"prs", true},  {"FA", true},
      {"Per_IR", true}, {"fa-IR", true}, {"fa.UTF-8", true}, {"fa@x", true}, {" fa ", true}, {"\u00a0fa", true},
      {"far", false},   {"f", false},    {"", false},        {"  ", false},  {"en", false},  {"-fa", false},
      {"fa_", true},    {"prsx", false}, {"f\u0430", false},  // Cyrillic "а": only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(is_persian_lang(c.value), c.persian) << c.value;
}

TEST(Locale, ReadsTheProcessEnvironment) {
  // Cleared first, because a value inherited from the outer session would take precedence over the
  // LANG set below.
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
  setenv("LANG", "fa_IR.UTF-8", 1);
  EXPECT_EQ(window_title(), fa);
  EXPECT_EQ(boot_language(), "fa");
  // The title stops at "C" and turns English, whereas the boot rule skips it as a single byte and
  // goes on to LANG.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(window_title(), en);
  EXPECT_EQ(boot_language(), "fa");
  unsetenv("LC_ALL");
  unsetenv("LANG");
}

}  // namespace
