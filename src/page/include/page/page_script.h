// The page script that every window runs at the start of each document in
// its top frame, after its prefix lines (see prefix.h).
#pragma once

#include <string_view>

namespace zelto {

// The script text, byte for byte as built from page_script.js.
std::string_view page_script();

}  // namespace zelto
