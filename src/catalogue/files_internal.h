// File helpers shared by the install and list code of this module.
#pragma once

#include <string>
#include <string_view>

#include "sys/sys.h"

namespace catalogue::detail {

using sys::ascii_lower;
using sys::ends_with_ci;
using sys::join_path;

// The folder part of `path` ("." when it has none) and its last component.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

// A name for a private file beside `name` that no download or listing ever
// uses: a leading "." (begin strips leading dots) and a per-process serial.
// `suffix` ends it, so that its ending can be kept or avoided.
std::string private_name(std::string_view prefix, std::string_view suffix);

// Deletes the private files ending in `suffix` in `folder` whose process has
// died: a copy or a download taken by a shell that was killed mid-install,
// which no one else would ever remove.
void sweep_dead_private(const std::string& folder, std::string_view suffix);

// rename(2) that fails with EEXIST instead of replacing an existing `to`.
sys::Result<void> rename_noreplace(const std::string& from, const std::string& to);

}  // namespace catalogue::detail
