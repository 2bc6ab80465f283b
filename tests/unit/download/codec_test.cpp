#include <gtest/gtest.h>

#include <cstdlib>

#include "download/download.h"

namespace {

struct NameCase {
  std::string in;
  std::string want;  // the name, or the error text
  bool ok;
};

TEST(InstallerFileName, Table) {
  const std::string long_stem(128 - 4, 'a');
  const NameCase cases[] = {
      {"C:\\Users\\u\\Setup.exe", "Setup.exe", true},
      {"../../x/Setup.exe", "Setup.exe", true},
      {"a/b\\c/Tool.AppImage", "Tool.AppImage", true},
      {"My App (2).AppImage", "MyApp2.AppImage", true},
      {"a.AppImage.", "a.AppImage", true},
      {"...pkg.deb...", "pkg.deb", true},
      {"setup-1_2.MsI", "setup-1_2.MsI", true},
      {"Setup.EXE", "Setup.EXE", true},
      {"x.aPpImAgE", "x.aPpImAgE", true},
      {"tool.DEB", "tool.DEB", true},
      {"n\xC3\xA4me\xE2\x80\x8B.deb", "nme.deb", true},    // non-ASCII letters and a zero-width space drop out
      {long_stem + ".exe", long_stem + ".exe", true},      // 128 bytes
      {long_stem + "a.exe", "bad installer name", false},  // 129 bytes
      // Dropped characters count only after they are gone.
      {std::string(40, ' ') + long_stem + ".exe", long_stem + ".exe", true},
      {"", "bad installer name", false},
      {"dir/", "bad installer name", false},
      {"...", "bad installer name", false},
      {"\xD8\xB2\xD9\x84\xD8\xAA\xD9\x88", "bad installer name", false},
      {"..exe", "unsupported installer kind", false},
      {"\xD8\xB2\xD9\x84\xD8\xAA\xD9\x88.deb", "unsupported installer kind", false},
      {"Setup.exe/", "bad installer name", false},
      {"Setup.zip", "unsupported installer kind", false},
      {"Setup.exe.zip", "unsupported installer kind", false},
      {".AppImage", "unsupported installer kind", false},
      {"Setup.ex e", "Setup.exe", true},
  };
  for (const auto& c : cases) {
    auto r = download::installer_file_name(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.in;
  }
}

struct DecodeCase {
  std::string in;
  std::string want;  // bytes, or "bad base64"
  bool ok;
};

TEST(DecodeBase64, Table) {
  const DecodeCase cases[] = {
      {"", "", true},
      {"QUJD", "ABC", true},
      {"QUI=", "AB", true},
      {"QQ==", "A", true},
      {"QUI=!!not looked at", "AB", true},  // the first "=" ends the input
      {"QU=JD", "A", true},
      {"=QUJD", "", true},
      {"QQ", "A", true},  // no padding needed
      {"Q", "", true},    // a lone sextet makes no byte
      {"QUJDRA", "ABCD", true},
      {"Q UJD", "ABC", true},
      {"Q\tU\nJ\rD", "ABC", true},
      {" \n QUJD \r\n", "ABC", true},
      {"QU JDRE\nVG", "ABCDEF", true},  // white space mid-quad, then the fast path again
      {"+/+/", "\xFB\xFF\xBF", true},
      {"AAAA", std::string(3, '\0'), true},
      {"QUJD\v", "bad base64", false},
      {"QU\fJD", "bad base64", false},
      {"QU-D", "bad base64", false},  // URL-safe alphabet is not accepted
      {"QU_D", "bad base64", false},
      {"QUJD\x80", "bad base64", false},
      {std::string("QU\0D", 4), "bad base64", false},
      {"QUJDQUJDQUJD*", "bad base64", false},  // error after a run of fast quads
  };
  for (const auto& c : cases) {
    auto r = download::decode_base64(c.in);
    ASSERT_EQ(r.ok(), c.ok) << testing::PrintToString(c.in);
    EXPECT_EQ(c.ok ? *r : r.error(), c.want) << testing::PrintToString(c.in);
  }
}

TEST(DecodeBase64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256 * 3; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 256));
  // Standard encoding of 768 bytes (no padding needed), with a line break
  // every 76 characters as MIME writes it.
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    text += {k[v >> 18], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
    if (text.size() % 77 == 76) text += '\n';
  }
  auto r = download::decode_base64(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, bytes);
}

}  // namespace
