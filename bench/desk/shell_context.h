// The framework context the shell builds for itself: identity, the local page
// and the access table, so the benchmarks start the framework as the shell does.
#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "desk/desk.h"

namespace bench {

inline desk::AppContext shell_context() {
  zelto::config::AppContext c = zelto::config::build_app_context();
  desk::AppContext d;
  d.info = {c.identity.package_name, c.identity.version_text, c.identity.identifier};
  d.assets.push_back({std::string(c.asset_path), c.asset_br, std::string(c.asset_mime)});
  d.access = std::make_shared<const desk::AccessTable>(std::move(c.access));
  return d;
}

}  // namespace bench
