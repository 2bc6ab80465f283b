// The app catalogue: its download slot and upload into
// <TMPDIR>/zelto-tolvan, and its install, installed-list and launch commands.
// Every function blocks until its work is done and may be called from any
// thread; each answers a JSON value or the exact error text that the page
// receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "download/download.h"
#include "sys/result.h"

namespace catalogue {

// A type of its own so that the framework's state registry keys it apart.
struct CatalogueSlot : download::Slot {};

// <TMPDIR>/zelto-tolvan (sys::temp_dir).
std::string tolvan_folder();

// ---- commands ---------------------------------------------------------------

// zelto_tolvan_begin: the new file's path (a JSON string).
sys::Result<nlohmann::json> tolvan_begin(CatalogueSlot& slot, const std::string& filename,
                                         std::optional<uint64_t> total);
// zelto_tolvan_chunk: bytes written so far (a JSON number).
sys::Result<nlohmann::json> tolvan_chunk(CatalogueSlot& slot, const std::string& data);
// zelto_tolvan_cancel: forgets the download and deletes its file; null.
sys::Result<nlohmann::json> tolvan_cancel(CatalogueSlot& slot);

// zelto_tolvan_install: takes the catalogue download out of `slot` and
// installs it: an AppImage (by its ending, or `kind` "appimage" in any letter
// case) into <HOME>/Applications with mode 0755, answering
// {"exit":0,"path":…}; a ".deb" through `pkexec apt-get install -y FILE`,
// answering {"exit":N} (-1 when the tool was killed by a signal). Errors:
// "state poisoned", "no download in progress", "incomplete download",
// "unknown package kind", "no home", "bad name", or an os error text.
// Blocks while the copy or the package tool runs: call it on the blocking pool.
sys::Result<nlohmann::json> tolvan_install_blocking(CatalogueSlot& slot, std::optional<std::string> kind);

// zelto_tolvan_installed: the AppImages in <HOME>/Applications, in directory
// order, as [{"key","location","name","version"}]; [] when there is no HOME
// or no such folder. Never fails (the Result is for the dispatcher's sake).
sys::Result<nlohmann::json> tolvan_installed_blocking();

// zelto_tolvan_launch: starts the program at `path` (double quotes around it
// are dropped) with no arguments and does not wait for it; null. The path
// must contain "zelto" (any letter case) or "زلتو", as given and again once
// "." and ".." are resolved, and be absolute without a NUL. Errors: "not a
// Zelto program", "not installed", or the os error text of a failed start.
sys::Result<nlohmann::json> tolvan_launch(const std::string& path);

// ---- the two halves of an install -------------------------------------------

// A download taken out of its slot and moved to a private name in the same
// folder (leading "."), so that a later begin of the same name makes a new
// file instead of touching this one.
struct Taken {
  std::string path;  // the private file
  std::string name;  // the file name that begin gave the download
  uint64_t size = 0;
};

// Steps 1 and 2 of the install: empties the slot and checks that the file is
// complete (a failed check deletes it: "incomplete download").
sys::Result<Taken> take_download(CatalogueSlot& slot);
// The rest: chooses the kind and installs. Deletes the download once the
// package tool has run or the copy is in place; on "unknown package kind", a
// package tool that could not start or a failed copy, the download goes back
// to its public name (or is deleted when a newer download holds that name).
sys::Result<nlohmann::json> install_taken(const Taken& taken, std::string_view kind);

// ---- rules ------------------------------------------------------------------

// The first run of digits and dots that holds a dot and starts with a digit,
// without its outer dots; "" when there is none.
std::string version_of(std::string_view file_name);
// `file_name` without every trailing ".AppImage" (exact letter case).
std::string display_name(std::string_view file_name);

// Copies the rest of `in` to `out` in the kernel where it can (copy_file_range,
// then sendfile, then read/write). Answers the number of bytes copied.
sys::Result<uint64_t> copy_contents(int in, int out);

}  // namespace catalogue
