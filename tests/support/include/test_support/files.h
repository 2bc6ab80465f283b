// Small file helpers shared by the tests of several modules.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

std::string read_file(const std::string& path);
// Creates or truncates `path` with `data`, then sets `mode`.
void write_file(const std::string& path, const std::string& data, mode_t mode = 0644);
// Standard base64 with "=" padding, written plainly so tests do not check
// the shell's decoder against itself.
std::string base64(const std::string& bytes);
// Permission bits of `path` (not following a link); -1 when it is missing.
int mode_of(const std::string& path);
// The names in `folder`, sorted, without "." and "..".
std::vector<std::string> names_in(const std::string& folder);
// Waits (bounded) until `path` exists.
bool wait_for_file(const std::string& path, int timeout_ms = 10000);

}  // namespace test_support
