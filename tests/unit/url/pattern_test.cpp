// URL Pattern subset: the access table's patterns by hand, then the WPT
// table's cases that stay within literal text and "*".
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "url/url.h"
#include "wpt_cases.h"

namespace {

using url::Pattern;

// An input that does not parse as a URL is expected to give false, not an error.
struct MatchCase {
  const char* pattern;
  const char* input;
  bool match;
};

TEST(PatternAccessTable, HostAndDomainPatterns) {
  // Matching works on parsed components, not on the raw text. That is why "a%2Ezelto.io" matches
  // once decoded, why ":443" equals no port, and why credentials in the input do not prevent a
  // match.
  const MatchCase cases[] = {
      // The app host: any path, query and fragment; only https, default port.
      {"https://app.zelto.io", "https://app.zelto.io/", true},
      {"https://app.zelto.io", "https://app.zelto.io/app/sorvel?standalone=1&sv=1.1.0.10#x", true},
      {"https://app.zelto.io", "https://APP.Zelto.IO/a", true},
      {"https://app.zelto.io", "https://app.zelto.io:443/a", true},
      {"https://app.zelto.io", "https://app.zelto.io:8443/a", false},
      {"https://app.zelto.io", "http://app.zelto.io/", false},
      {"https://app.zelto.io", "wss://app.zelto.io/", false},
      {"https://app.zelto.io", "https://app.zelto.io.evil.com/", false},
      {"https://app.zelto.io", "https://evil.com/app.zelto.io", false},
      {"https://app.zelto.io", "https://user:pw@app.zelto.io/", true},
      {"https://app.zelto.io", "not a url", false},
      {"https://app.zelto.io/", "https://app.zelto.io/deep/path", true},
      // The domain pattern: subdomains at any depth, never the bare domain.
      {"https://*.zelto.io", "https://a.zelto.io/", true},
      {"https://*.zelto.io", "https://a.b.zelto.io/x?y#z", true},
      {"https://*.zelto.io", "https://play.zelto.io/", true},
      {"https://*.zelto.io", "https://zelto.io/", false},
      {"https://*.zelto.io", "https://evilzelto.io/", false},
      {"https://*.zelto.io", "https://zelto.io.evil.com/", false},
      {"https://*.zelto.io", "https://a.zelto.io:444/", false},
      {"https://*.zelto.io", "http://a.zelto.io/", false},
      {"https://*.zelto.io", "https://a.zelto.iox/", false},
      // The host is compared after the URL parser has made it canonical.
      {"https://*.zelto.io", "https://a.ZELTO.io./", false},
      {"https://*.zelto.io", "https://a%2Ezelto.io/", true},
      // Literal patterns with a port, path, query or fragment of their own.
      {"https://app.zelto.io:8443", "https://app.zelto.io:8443/x", true},
      {"https://app.zelto.io:8443", "https://app.zelto.io/x", false},
      {"https://app.zelto.io:443", "https://app.zelto.io/x", true},
      {"https://app.zelto.io/app/*", "https://app.zelto.io/app/sorvel", true},
      {"https://app.zelto.io/app/*", "https://app.zelto.io/apps", false},
      {"https://app.zelto.io/a?b=1", "https://app.zelto.io/a?b=1", true},
      {"https://app.zelto.io/a?b=1", "https://app.zelto.io/a?b=2", false},
      // The empty query before "#" counts as unset, like the path.
      {"https://app.zelto.io/a#top", "https://app.zelto.io/a?q#top", true},
      {"https://app.zelto.io/a#top", "https://app.zelto.io/a#top", true},
  };
  for (const auto& c : cases) {
    auto p = Pattern::compile(c.pattern);
    // Stops the test at a pattern that does not compile, since the next line dereferences it.
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->match(c.input), c.match) << c.pattern << " vs " << c.input;
  }
}

TEST(PatternAccessTable, CompiledComponents) {
  // Only the scheme and host are given. The missing port compiles to "", which means the default
  // port alone, while path, query and fragment become "*" and accept anything.
  auto p = Pattern::compile("https://*.zelto.io");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->source(), "https://*.zelto.io");
  EXPECT_EQ(p->protocol, "https");
  EXPECT_EQ(p->hostname, "*.zelto.io");
  EXPECT_EQ(p->port, "");
  EXPECT_EQ(p->pathname, "*");
  EXPECT_EQ(p->search, "*");
  EXPECT_EQ(p->hash, "*");
  // The standard alone keeps "/" as the path.
  auto s = Pattern::compile("https://app.zelto.io/", Pattern::Defaults::url_pattern);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->pathname, "/");
  EXPECT_FALSE(s->match("https://app.zelto.io/x"));
}

TEST(PatternAccessTable, RefusedPatterns) {
  // The refusals cover a missing scheme, a named group, a regexp group, a braces group with a
  // modifier, a space in the host, a port above 65535 and a modifier after "*".
  for (const char* bad : {"app.zelto.io", "https://:name.zelto.io", "https://(a|b).zelto.io", "https://{a.}?zelto.io",
                          "https://a b.zelto.io", "https://x.io:99999", "https://x.io/*?"}) {
    EXPECT_FALSE(Pattern::compile(bad)) << bad;
  }
}

// ---- WPT urlpatterntestdata.json ----

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// Maps a JSON key to the member it fills. The pointer refers into the caller's init and is valid
// only as long as that object; an unknown key gives nullptr, which to_init turns into a refusal.
std::optional<std::string>* init_slot(Pattern::Init& init, const std::string& key) {
  if (key == "protocol") return &init.protocol;
  if (key == "username") return &init.username;
  if (key == "password") return &init.password;
  if (key == "hostname") return &init.hostname;
  if (key == "port") return &init.port;
  if (key == "pathname") return &init.pathname;
  if (key == "search") return &init.search;
  if (key == "hash") return &init.hash;
  if (key == "baseURL") return &init.base_url;
  return nullptr;
}

// Converts a JSON dictionary, or returns nullopt as soon as a key is unknown or a value is not a
// string. The scope check relies on that result to sort out option dictionaries, so ignoring
// unknown keys here would move cases into the subset.
std::optional<Pattern::Init> to_init(const nlohmann::json& j) {
  Pattern::Init init;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto* slot = init_slot(init, it.key());
    if (!slot || !it.value().is_string()) return std::nullopt;
    *slot = it.value().get<std::string>();
  }
  return init;
}

// Any name not tested falls through to the hash, so callers must pass one of the names in
// kComponents.
std::string component_of(const Pattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol;
  if (name == "username") return p.username;
  if (name == "password") return p.password;
  if (name == "hostname") return p.hostname;
  if (name == "port") return p.port;
  if (name == "pathname") return p.pathname;
  if (name == "search") return p.search;
  return p.hash;
}

// Pattern syntax beyond literal text and "*": named groups, regexp groups,
// "{}" groups and modifiers.
bool uses_groups_or_modifiers(const std::string& s, bool constructor_string) {
  // Scans for syntax by single characters without parsing the pattern, so even an unpaired bracket
  // counts.
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A backslash makes the next character literal, so both are skipped: "\(" does not count as a
    // group.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '+') return true;
    // A colon starts a named group only before a name character. ":id" counts, while "://" and
    // ":8443" do not. The cast is needed because isalpha is undefined for negative char values.
    if (c == ':' && i + 1 < s.size() &&
        (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_' || s[i + 1] == '$' ||
         static_cast<unsigned char>(s[i + 1]) >= 0x80))
      return true;
    if (c == '*' && i + 1 < s.size() && (s[i + 1] == '?' || s[i + 1] == '*')) return true;
    // In a constructor string "?" may simply begin the query, so it counts only in a dictionary
    // component. The "*?" form is caught above in both.
    if (c == '?' && !constructor_string) return true;
  }
  return false;
}

// Whether a pattern dictionary with a base URL takes component `c` from
// it: the components before the first one given, username and password
// never.
bool inherited_from_base(const nlohmann::json& init, const std::string& c) {
  // The list follows the order of a URL, and the test for a given component must come before the
  // name test. With only "pathname" given, protocol, hostname and port are inherited, but
  // pathname, search and hash are not.
  for (const char* k : {"protocol", "hostname", "port", "pathname", "search", "hash"}) {
    if (init.contains(k)) return false;
    if (c == k) return true;
  }
  return false;
}

// Why a case is outside the subset, or "" when it is inside.
std::string out_of_scope_reason(const nlohmann::json& t) {
  const auto& pattern = t["pattern"];
  // The first reason that applies wins, so each case is counted once. Reordering these checks can
  // shift cases between the counts expected at the end of the test.
  if (pattern.size() > 1) return "second constructor argument (base URL or options)";
  if (pattern.size() == 1 && pattern[0].is_object() && !to_init(pattern[0])) return "options dictionary (ignoreCase)";
  if (pattern.size() == 1) {
    if (pattern[0].is_string()) {
      if (uses_groups_or_modifiers(pattern[0].get<std::string>(), true)) return "groups or modifiers";
    } else {
      // The baseURL is a plain URL and not a pattern, so characters such as "+" in it do not put
      // the case out of scope.
      for (auto it = pattern[0].begin(); it != pattern[0].end(); ++it)
        if (it.key() != "baseURL" && it.value().is_string() &&
            uses_groups_or_modifiers(it.value().get<std::string>(), false))
          return "groups or modifiers";
    }
  }
  // An object or null here is an ordinary match result; a string marks a case where matching
  // itself is expected to throw.
  if (t.contains("expected_match") && t["expected_match"].is_string()) return "match that throws";
  if (t.contains("inputs"))
    for (const auto& in : t["inputs"])
      if (!in.is_string() && !(in.is_object() && to_init(in))) return "input of another type";
  return "";
}

TEST(WptUrlPattern, LiteralAndWildcardCases) {
  std::string error;
  auto table = url::wpt::load(std::string(ZELTO_WPT_DIR) + "/urlpatterntestdata.json", &error);
  ASSERT_TRUE(table) << error;
  std::map<std::string, int> out_of_scope;
  int checked = 0;
  // Each case is either counted under a reason or checked: first that it compiles, then its
  // components, then its match result.
  for (const auto& t : *table) {
    std::string why_out = out_of_scope_reason(t);
    if (!why_out.empty()) {
      ++out_of_scope[why_out];
      continue;
    }
    // Counted before compiling, so a case that fails below still counts as checked and the totals
    // at the end hold.
    ++checked;
    const auto& pj = t["pattern"];
    std::optional<Pattern> p;
    if (pj.empty()) {
      // No constructor argument is the same as an empty dictionary.
      p = Pattern::compile(Pattern::Init{});
    } else if (pj[0].is_string()) {
      // The table follows the standard, so the wider default that turns a "/" path into "*" must
      // be off here.
      p = Pattern::compile(pj[0].get<std::string>(), Pattern::Defaults::url_pattern);
    } else {
      auto init = to_init(pj[0]);
      ASSERT_TRUE(init) << pj.dump();
      p = Pattern::compile(*init);
    }
    std::string where = "pattern " + pj.dump();
    if (t.contains("expected_obj") && t["expected_obj"] == "error") {
      EXPECT_FALSE(p) << where << " should not compile";
      continue;
    }
    // Records the failure and moves on, so that one broken pattern does not hide the results of
    // the rest of the table.
    if (!p) {
      ADD_FAILURE() << where << " does not compile";
      continue;
    }
    if (t.contains("expected_obj") && t["expected_obj"].is_object()) {
      const auto& eo = t["expected_obj"];
      // Stays empty unless the pattern is a dictionary with a base URL; the inheritance branch
      // below depends on that.
      std::optional<url::Url> base;
      if (!pj.empty() && pj[0].is_object() && pj[0].contains("baseURL"))
        base = url::parse(pj[0]["baseURL"].get<std::string>());
      for (std::string c : kComponents) {
        std::string want;
        bool empty = t.contains("exactly_empty_components") &&
                     std::find(t["exactly_empty_components"].begin(), t["exactly_empty_components"].end(), c) !=
                         t["exactly_empty_components"].end();
        // The expected text comes from the first source that has it: the expected object, the list
        // of empty components, the pattern's own value, the base URL, and last "*". For
        // {"pathname": "/a"} alone, pathname wants "/a" and hostname wants "*".
        if (eo.contains(c)) {
          want = eo[c].get<std::string>();
        } else if (empty) {
          want = "";
        } else if (!pj.empty() && pj[0].is_object() && pj[0].contains(c)) {
          want = pj[0][c].get<std::string>();
        } else if (base && inherited_from_base(pj[0], c)) {
          // The query and fragment are read without their "?" and "#", and one that is absent from
          // the base is expected as "".
          want = c == "protocol"   ? base->scheme()
                 : c == "username" ? base->username()
                 : c == "password" ? base->password()
                 : c == "hostname" ? base->hostname()
                 : c == "port"     ? base->port()
                 : c == "pathname" ? base->pathname()
                 : c == "search"   ? base->query().value_or("")
                                   : base->fragment().value_or("");
        } else {
          want = "*";
        }
        EXPECT_EQ(component_of(*p, c), want) << where << " component " << c;
      }
    }
    // Without inputs the case only checks compilation and components.
    if (!t.contains("inputs")) continue;
    const auto& inputs = t["inputs"];
    bool got;
    if (inputs.empty()) {
      got = p->match(Pattern::Init{});  // test() with no argument
    } else if (inputs[0].is_string()) {
      // A second input is the base URL that the first one is resolved against.
      got = inputs.size() > 1 ? p->match(inputs[0].get<std::string>(), inputs[1].get<std::string>())
                              : p->match(inputs[0].get<std::string>());
    } else {
      auto in = to_init(inputs[0]);
      ASSERT_TRUE(in) << inputs.dump();
      got = p->match(*in);
    }
    // A null or absent expected_match means no match. Only the yes or no is compared, not the
    // groups listed in the object.
    bool want = t.contains("expected_match") && t["expected_match"].is_object();
    EXPECT_EQ(got, want) << where << " input " << inputs.dump();
  }
  // The subset and what lies outside it, counted, so that a change of
  // either shows.
  const std::map<std::string, int> expected_out_of_scope = {
      {"groups or modifiers", 203},
      {"match that throws", 1},
      {"options dictionary (ignoreCase)", 1},
      {"second constructor argument (base URL or options)", 13},
  };
  EXPECT_EQ(out_of_scope, expected_out_of_scope);
  EXPECT_EQ(checked, 151);
  int total = checked;
  // The reasons add up to 203 + 1 + 1 + 13 = 218, and with the 151 checked cases that makes 369.
  // Comparing this with the table's size shows that no entry was passed over without being
  // counted.
  for (auto& [reason, n] : out_of_scope) total += n;
  EXPECT_EQ(total, static_cast<int>(table->size()));
}

}  // namespace
