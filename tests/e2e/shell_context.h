// The application context the shell gives the framework: its identity, its
// window icon, its own page's assets and its access table, for test programs
// that build an application of their own and want it to behave as the
// shell's does.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "config/config.h"
#include "desk/desk.h"

namespace zelto::e2e {

inline desk::AppContext shell_context() {
  zelto::config::AppContext c = zelto::config::build_app_context();
  desk::AppContext d;
  d.info = {c.identity.package_name, c.identity.version_text, c.identity.identifier};
  d.icon_rgba = c.icon_rgba;
  d.icon_width = d.icon_height = zelto::config::window_icon_size;
  d.assets.push_back({std::string(c.asset_path), c.asset_br, std::string(c.asset_mime)});
  d.access = std::make_shared<const desk::AccessTable>(std::move(c.access));
  return d;
}

}  // namespace zelto::e2e
