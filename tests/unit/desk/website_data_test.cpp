// Where the web views keep their website data: the folder follows the
// identifier, so builds of different panels never share cookies or storage.
#include <gtest/gtest.h>

#include "website_data.h"

namespace {

TEST(WebsiteData, OneFolderPerIdentifierWithTheCookiesInIt) {
  auto sorvel = desk::website_data("/h/.local/share", "/h/.cache", "io.zelto.desktop.sorvel");
  auto rd = desk::website_data("/h/.local/share", "/h/.cache", "io.zelto.desktop.remote-desktop");
  EXPECT_EQ(sorvel.data, "/h/.local/share/io.zelto.desktop.sorvel");
  EXPECT_EQ(sorvel.cache, "/h/.cache/io.zelto.desktop.sorvel");
  EXPECT_EQ(sorvel.cookies, "/h/.local/share/io.zelto.desktop.sorvel/cookies.sqlite");
  EXPECT_EQ(rd.data, "/h/.local/share/io.zelto.desktop.remote-desktop");
  EXPECT_EQ(rd.cookies, "/h/.local/share/io.zelto.desktop.remote-desktop/cookies.sqlite");
  // A second copy of one build lands in the same place.
  EXPECT_EQ(desk::website_data("/h/.local/share", "/h/.cache", "io.zelto.desktop.sorvel").cookies, sorvel.cookies);
}

}  // namespace
