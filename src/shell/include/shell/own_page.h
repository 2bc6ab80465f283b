// The own-page check and the gate and ready commands. The application's own
// page is the panel page in the window labelled "main", served over https
// from the panel host. Pure functions of the calling window's label and its
// current address; any thread.
#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sys/result.h"
#include "url/url.h"
#include "zelto/settings.h"

namespace zelto::shell {

// True when `address` is https on the host of `panel`. The parser writes
// schemes and domains in lower case and hosts in ASCII, so the hosts are
// compared byte for byte; the port, path, query and fragment are not looked
// at.
bool on_panel_host(const url::Url& address, const url::Url& panel);

// True when `label` is exactly "main" and `page_url` is an https address on
// the host of `panel_url` (the host alone is compared, in the URL parser's
// serialized form: not the port, path or query). An address that does not
// parse is not the own page.
bool is_own_page(std::string_view label, std::string_view page_url,
                 std::string_view panel_url = zelto::settings::panel_url);

// Makes the calling window visible; its error is the framework's display text.
using ShowWindow = std::function<sys::Result<void>()>;

// zelto_gate_open and zelto_gate_show: null after `show` succeeded, or
// "gate: not the application's own page" (then `show` is not called), or
// show's error text.
sys::Result<nlohmann::json> gate_open(std::string_view label, std::string_view page_url, const ShowWindow& show);
sys::Result<nlohmann::json> gate_show(std::string_view label, std::string_view page_url, const ShowWindow& show);

// zelto_app_ready: null, or "ready: not the application's own page".
sys::Result<nlohmann::json> app_ready(std::string_view label, std::string_view page_url);

}  // namespace zelto::shell
