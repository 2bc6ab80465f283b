/*
 * Lets a page command through only when it comes from the window labelled "main" showing an https
 * page on the panel's host. Both commands make that check before doing anything else.
 */
#include "shell/own_page.h"

#include "url/url.h"

namespace zelto::shell {

// Only the page has to be https; ports, paths and the panel's own scheme are not compared.
bool on_panel_host(const url::Url& address, const url::Url& panel) {
  return address.scheme() == "https" && address.has_host() && panel.has_host() &&
         address.host_view() == panel.host_view();
}

bool is_own_page(std::string_view label, std::string_view page_url, std::string_view panel_url) {
  const auto panel = url::parse(panel_url);
  if (!panel) return false;
  const auto page = url::parse(page_url);
  if (!page) return false;
  return on_panel_host(*page, *panel) && label == "main";
}

sys::Result<nlohmann::json> gate_open(std::string_view label, std::string_view page_url, const ShowWindow& show) {
  if (!is_own_page(label, page_url)) return sys::error("gate: not the application's own page");
  // Runs after the check, so a refused caller never triggers the callback.
  if (auto shown = show(); !shown) return sys::error(shown.error());
  return nlohmann::json(nullptr);
}

sys::Result<nlohmann::json> gate_show(std::string_view label, std::string_view page_url, const ShowWindow& show) {
  return gate_open(label, page_url, show);
}

sys::Result<nlohmann::json> app_ready(std::string_view label, std::string_view page_url) {
  if (!is_own_page(label, page_url)) return sys::error("ready: not the application's own page");
  return nlohmann::json(nullptr);
}

}  // namespace zelto::shell
