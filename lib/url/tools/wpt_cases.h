// Reading and checking WPT-format URL test files; shared by url-check and
// the unit tests.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "url/url.h"

namespace url::wpt {

// JSON text with each lone surrogate escape replaced by \ufffd: the tables
// carry some, and a web page's strings would hold U+FFFD in their place.
inline std::string repair_lone_surrogates(const std::string& text) {
  // Reads exactly four hex digits at i. On false, *v may hold a partial value, so the result must
  // be tested before v is used.
  auto hex4 = [&](size_t i, unsigned* v) {
    if (i + 4 > text.size()) return false;
    *v = 0;
    for (size_t k = i; k < i + 4; ++k) {
      char c = text[k];
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) return false;
      *v = *v * 16 + d;
    }
    return true;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text is copied as it is, leaving the JSON parser to reject it.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    // Both characters of the escape are taken together. Otherwise the second backslash of an
    // escaped backslash followed by "ud800" would be read as starting a surrogate escape.
    if (text[i + 1] != 'u') {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    unsigned v = 0, w = 0;
    if (!hex4(i + 2, &v) || v < 0xD800 || v > 0xDFFF) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    // A pair takes 12 characters, i to i + 11, high half first. The length test comes before
    // compare(), which throws when its position is past the end.
    bool pair = v <= 0xDBFF && i + 11 < text.size() + 0 && text.compare(i + 6, 2, "\\u") == 0 && hex4(i + 8, &w) &&
                w >= 0xDC00 && w <= 0xDFFF;
    if (pair) {
      out.append(text, i, 12);
      i += 11;
    } else {
      out += "\\ufffd";
      i += 5;
    }
  }
  return out;
}

inline std::optional<nlohmann::json> load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    // The repair must come first, since the parser throws on a lone surrogate and the whole file
    // would be lost.
    return nlohmann::json::parse(repair_lone_surrogates(ss.str()));
  } catch (const std::exception& e) {
    *error = path + ": " + e.what();
    return std::nullopt;
  }
}

// Runs one urltestdata case; on a mismatch `why` says what differed.
inline bool check_url_case(const nlohmann::json& t, std::string* why) {
  // Throws when "input" is missing or not a string; url-check catches this and counts the case as
  // failed.
  std::string input = t.at("input").get<std::string>();
  std::optional<Url> got;
  if (t.contains("base") && t["base"].is_string()) got = parse(input, std::string_view(t["base"].get<std::string>()));
  else got = parse(input);
  bool expect_failure = t.value("failure", false);
  if (expect_failure) {
    if (got) {
      *why = "expected failure, got " + got->href();
      return false;
    }
    return true;
  }
  if (!got) {
    *why = "unexpected failure";
    return false;
  }
  std::string diff;
  // A member the case lacks is not compared. Mismatches accumulate, so one run reports every
  // differing field.
  auto field = [&](const char* name, const std::string& value) {
    if (!t.contains(name)) return;
    std::string want = t[name].get<std::string>();
    if (want != value) diff += std::string(" ") + name + ": want \"" + want + "\" got \"" + value + "\";";
  };
  field("href", got->href());
  field("origin", got->origin());
  field("protocol", got->protocol());
  field("username", got->username());
  field("password", got->password());
  field("host", got->host());
  field("hostname", got->hostname());
  field("port", got->port());
  field("pathname", got->pathname());
  field("search", got->search());
  field("hash", got->hash());
  if (!diff.empty()) {
    *why = diff;
    return false;
  }
  return true;
}

}  // namespace url::wpt
