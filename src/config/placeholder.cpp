#include "config/config.h"

// Written by tools/embed_br at build time from index.html.
extern const unsigned char zelto_placeholder_index_br[];
extern const std::size_t zelto_placeholder_index_br_size;

namespace zelto::config {

std::string_view placeholder_index_br() {
  return {reinterpret_cast<const char*>(zelto_placeholder_index_br), zelto_placeholder_index_br_size};
}

}  // namespace zelto::config
