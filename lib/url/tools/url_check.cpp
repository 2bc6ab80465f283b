// url-check FILE: runs every case of a urltestdata-format file through the
// parser and prints each failure, then "N passed, N failed".
#include <cstdio>
#include <iostream>

#include "wpt_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url-check FILE\n";
    return 2;
  }
  std::string error;
  auto cases = url::wpt::load(argv[1], &error);
  if (!cases || !cases->is_array()) {
    std::cerr << "url-check: " << (cases ? std::string(argv[1]) + ": not a JSON array" : error) << "\n";
    return 2;
  }
  size_t passed = 0, failed = 0;
  for (const auto& t : *cases) {
    if (!t.is_object()) continue;  // comments
    std::string why;
    bool ok;
    try {
      ok = url::wpt::check_url_case(t, &why);
    } catch (const std::exception& e) {
      ok = false;
      why = std::string("malformed case: ") + e.what();
    }
    if (ok) {
      ++passed;
    } else {
      ++failed;
      std::string input = t.contains("input") ? t["input"].dump() : "?";
      std::string base = t.contains("base") ? t["base"].dump() : "null";
      std::cout << "FAIL " << input << " base " << base << ":" << why << "\n";
    }
  }
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed ? 1 : 0;
}
