// The built program finds libraries in "lib" beside its folder, after
// LD_LIBRARY_PATH: a RUNPATH entry (an RPATH would come before it).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string dynamic_section(const char* path) {
  std::string cmd = std::string("readelf -d '") + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

TEST(Binary, CarriesRunpathOriginLib) {
  std::string d = dynamic_section(ZELTO_SHELL_PATH);
  ASSERT_FALSE(d.empty());
  EXPECT_NE(d.find("(RUNPATH)"), std::string::npos) << d;
  EXPECT_NE(d.find("Library runpath: [$ORIGIN/../lib]"), std::string::npos) << d;
  EXPECT_EQ(d.find("(RPATH)"), std::string::npos) << d;
}

}  // namespace
