// The four remote-desktop page command bodies. Only this file reads the
// build's panel address, so a test build can compile it for either panel.
#include "remote/remote.h"
#include "sys/sys.h"
#include "zelto/settings.h"

namespace remote {

bool is_remote_desktop_build() {
  return std::string_view(zelto::settings::panel_url).find("/app/remote-desktop") != std::string_view::npos;
}

sys::Result<nlohmann::json> rd_info(const EngineSearch& search) {
  if (!is_remote_desktop_build()) return sys::error(not_remote_desktop_error);
  auto engine = find_rd_engine(search);
  if (!engine) return nlohmann::json{{"installed", false}};
  auto out = run_rd_engine(*engine, "--zelto-info", search);
  if (!out) return sys::error(out.error());
  return info_from_output(*out);
}

sys::Result<nlohmann::json> rd_new_password(const EngineSearch& search) {
  if (!is_remote_desktop_build()) return sys::error(not_remote_desktop_error);
  auto engine = find_rd_engine(search);
  if (!engine) return sys::error(engine_missing_error());
  auto out = run_rd_engine(*engine, "--zelto-new-password", search);
  if (!out) return sys::error(out.error());
  return nlohmann::json(nullptr);
}

sys::Result<nlohmann::json> rd_set_password(const std::string& password, const EngineSearch& search) {
  if (!is_remote_desktop_build()) return sys::error(not_remote_desktop_error);
  if (!password_acceptable(password)) return sys::error(bad_password_error);
  auto engine = find_rd_engine(search);
  if (!engine) return sys::error(engine_missing_error());
  // The engine's interface takes the password as an argument; no shell is
  // involved, so it arrives byte for byte.
  sys::Command cmd({"pkexec", *engine, "--password", password}, sys::inherit_all);
  auto status = sys::run(cmd);
  if (!status) return sys::error(status.error());
  return nlohmann::json(nullptr);
}

sys::Result<nlohmann::json> rd_start() {
  if (!is_remote_desktop_build()) return sys::error(not_remote_desktop_error);
  sys::Command cmd({"systemctl", "--user", "start", "zelto-remote-desktop.service"}, sys::inherit_all);
  auto status = sys::run(cmd);
  if (!status) return sys::error(status.error());
  return nlohmann::json(nullptr);
}

}  // namespace remote
