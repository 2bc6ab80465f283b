// Shared by the update and catalogue commands of this module.
#pragma once

#include "update/update.h"

namespace update::detail {

struct Appended {
  uint64_t written;
  uint64_t total;
};

sys::Result<nlohmann::json> begin(DownloadSlot& slot, const std::string& folder,
                                  const std::string& filename, std::optional<uint64_t> total);
// Decodes `data` and appends it to the slot's file under the slot's lock.
sys::Result<Appended> chunk(DownloadSlot& slot, const std::string& data);

}  // namespace update::detail
