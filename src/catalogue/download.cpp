#include <unistd.h>

#include "catalogue/catalogue.h"

namespace catalogue {

std::string tolvan_folder() { return sys::join_path(sys::temp_dir(), "zelto-tolvan"); }

sys::Result<nlohmann::json> tolvan_begin(CatalogueSlot& slot, const std::string& filename,
                                         std::optional<uint64_t> total) {
  return download::begin(slot, tolvan_folder(), filename, total);
}

sys::Result<nlohmann::json> tolvan_chunk(CatalogueSlot& slot, const std::string& data) {
  auto r = download::chunk(slot, data);
  if (!r) return sys::error(r.error());
  return nlohmann::json(r->written);
}

sys::Result<nlohmann::json> tolvan_cancel(CatalogueSlot& slot) {
  auto g = slot.lock();
  if (!g) return sys::error(g.error());
  auto& st = g->state();
  if (st.path) ::unlink(st.path->c_str());
  st.path.reset();
  st.pin.reset();
  st.total = 0;
  st.written = 0;
  return nlohmann::json(nullptr);
}

}  // namespace catalogue
