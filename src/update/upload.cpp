#include <cmath>

#include "update/update.h"

namespace update {

std::string update_folder() { return sys::join_path(sys::temp_dir(), "zelto-update"); }

int32_t progress_percent(uint64_t written, uint64_t total) {
  if (total == 0) return -1;
  double p = std::round(static_cast<double>(written) / static_cast<double>(total) * 100.0);
  return p >= 100.0 ? 100 : static_cast<int32_t>(p);
}

nlohmann::ordered_json progress_payload(uint64_t written, uint64_t total) {
  nlohmann::ordered_json j;
  j["received"] = written;
  j["total"] = total;
  j["percent"] = progress_percent(written, total);
  return j;
}

sys::Result<nlohmann::json> update_begin(UpdateSlot& slot, const std::string& filename, std::optional<uint64_t> total) {
  return download::begin(slot, update_folder(), filename, total);
}

sys::Result<nlohmann::json> update_chunk(UpdateSlot& slot, const std::string& data, const EmitProgress& emit_progress) {
  auto r = download::chunk(slot, data);
  if (!r) return sys::error(r.error());
  if (emit_progress) {
    // The chunk has succeeded whatever happens to its event.
    try {
      emit_progress(progress_payload(r->written, r->total));
    } catch (...) {}
  }
  return nlohmann::json(r->written);
}

}  // namespace update
