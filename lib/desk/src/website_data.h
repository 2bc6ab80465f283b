// The website-data folder of an application.
#pragma once

#include <string>

namespace desk {

// Where the web views of the application `identifier` keep their data: one
// folder per identifier, shared by every window and every copy (app.cpp).
struct WebsiteData {
  std::string data;  // storage, and the cookie database in it
  std::string cache;
  std::string cookies;  // SQLite file
};
WebsiteData website_data(const std::string& data_home, const std::string& cache_home, const std::string& identifier);

}  // namespace desk
