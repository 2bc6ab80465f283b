// The pure part of the path plugin, kept apart so it can be tested without a
// display.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.h"

namespace desk {

// POSIX paths, lexically: nothing here touches the file system.
namespace paths {

// The last component; trailing "/" ignored; "/" and "" give "". A given
// `ext` is cut from the end unless it is the whole name.
std::string basename(std::string_view path, std::string_view ext = {});
// All but the last component: "a" -> ".", "/a" -> "/", "a/b/" -> "a".
std::string dirname(std::string_view path);
// From the last "." of the last component, the dot included; "" when there
// is none or the name only starts with one (".bashrc").
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);
// "." and ".." resolved, repeated "/" folded, a trailing "/" kept; ".." at
// the start of a relative path stays; "" gives ".".
std::string normalize(std::string_view path);
// The non-empty parts joined by "/", then normalised; none gives ".".
std::string join(const std::vector<std::string>& parts);
// From right to left until a part is absolute, then in front of `cwd`;
// normalised, without a trailing "/".
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

// The folders resolve_directory knows, by name. `identifier` names the
// application's own folders. Unset variables fall back as the XDG base
// directory rules say; a folder that cannot be known is an error.
struct Environment {
  std::function<std::optional<std::string>(const char*)> get_env;
  std::string identifier;
  // The user's special folders (desktop, documents, ...), nullopt when unset.
  std::function<std::optional<std::string>(std::string_view name)> special_dir;
};
sys::Result<std::string> base_directory(std::string_view name, const Environment& env);
// The names base_directory accepts, in a fixed order.
const std::vector<std::string_view>& directory_names();

}  // namespace paths

}  // namespace desk
