// Images from pixels, bytes and files, hostile input among them, and the
// resource table that holds them for a page.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "images.h"
#include "resources.h"
#include "test_support/temp_dir.h"

namespace {

using namespace desk;

// Computes the checksum that ends each PNG chunk, one bit at a time. The term 0u - (c & 1u) is all
// ones when the low bit is set and zero otherwise, so the constant is mixed in only for a set bit,
// without a branch.
uint32_t crc32(std::string_view s) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// Writes the most significant byte first, as PNG requires: 13 becomes 00 00 00 0d.
void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A PNG that is only its signature, a valid header chunk and the start of
// its data: the size it claims is all a decoder learns before it would
// allocate.
std::string png_header(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  std::string chunk = "IHDR";
  put32(chunk, w);
  put32(chunk, h);
  // The explicit length matters because the literal contains zero bytes, at which a plain append
  // would stop.
  chunk.append("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  // The length counts only the data, 4 + 4 + 5 = 13 bytes, while the checksum below also covers
  // the four letters of the chunk type.
  put32(s, 13);
  s += chunk;
  put32(s, crc32(chunk));
  // The first data chunk is where a decoder learns the header; a few bytes of
  // it are enough.
  std::string idat = std::string("IDAT") + std::string("\x78\x9c\x63\x60\x00\x00", 6);
  put32(s, 6);
  s += idat;
  put32(s, crc32(idat));
  return s;
}

// A GIF whose screen and first frame claim a huge size.
std::string gif_header(uint16_t w, uint16_t h) {
  std::string s = "GIF89a";
  // GIF stores sizes low byte first, the reverse of PNG: 2 is written as 02 00. The same pair is
  // repeated below for the frame.
  s.push_back(char(w & 0xff)), s.push_back(char(w >> 8)), s.push_back(char(h & 0xff)), s.push_back(char(h >> 8));
  s.append("\x80\x00\x00", 3);  // a global colour table of two entries
  s.append("\x00\x00\x00\xff\xff\xff", 6);
  s.append("\x2c\x00\x00\x00\x00", 5);
  s.push_back(char(w & 0xff)), s.push_back(char(w >> 8)), s.push_back(char(h & 0xff)), s.push_back(char(h >> 8));
  s.append("\x00\x02\x02\x44\x01\x00\x3b", 7);
  return s;
}

std::string encode(GdkPixbuf* pb, const char* type) {
  gchar* buf = nullptr;
  gsize len = 0;
  // This has to be EXPECT: the ASSERT macros return without a value, which does not compile in a
  // function that returns a string. The buffer belongs to the caller, so it is copied and then
  // released with g_free.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &len, type, nullptr, nullptr));
  std::string s(buf, len);
  g_free(buf);
  return s;
}

// 3 x 2 pixels, each a different colour and alpha.
std::string sample_rgba() {
  std::string px;
  for (int i = 0; i < 6; ++i) {
    // Pixel 0 is 0, 255, 0 with alpha 0, and pixel 5 is 200, 55, 35 with alpha 250. The
    // transparent first pixel still has colour, so a conversion that loses colour under zero alpha
    // would show up in the comparisons.
    px.push_back(char(40 * i)), px.push_back(char(255 - 40 * i)), px.push_back(char(7 * i));
    px.push_back(char(i == 0 ? 0 : 50 * i));
  }
  return px;
}

std::string too_large_text(uint64_t w, uint64_t h) {
  return "the image is " + std::to_string(w) + "x" + std::to_string(h) + " pixels; at most 4194304 pixels are allowed";
}

TEST(Image, FromRgba) {
  auto img = images::from_rgba(sample_rgba(), 3, 2);
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ((*img)->width, 3);
  EXPECT_EQ((*img)->height, 2);
  EXPECT_EQ(images::rgba(**img), sample_rgba());

  // The cap itself, in any shape, is allowed.
  for (auto [w, h] : {std::pair<int64_t, int64_t>{2048, 2048}, {1, 4194304}}) {
    // Both shapes hold 4194304 pixels, so each buffer is 16777216 bytes.
    auto r = images::from_rgba(std::string(size_t(w * h * 4), '\x01'), w, h);
    ASSERT_TRUE(r) << w << "x" << h << ": " << r.error();
    EXPECT_EQ((*r)->byte_size(), size_t(w * h * 4));
  }

  struct Case {
    int64_t w, h;
    size_t bytes;
    std::string want;
  } bad[] = {
      {0, 2, 0, "the image needs a width and a height of at least 1"},
      {3, -1, 0, "the image needs a width and a height of at least 1"},
      {3, 2, 23, "rgba holds 23 bytes; width x height x 4 is 24"},
      {3, 2, 25, "rgba holds 25 bytes; width x height x 4 is 24"},
      {2049, 2048, 0, too_large_text(2049, 2048)},
      {int64_t(1) << 31, int64_t(1) << 31, 0, too_large_text(uint64_t(1) << 31, uint64_t(1) << 31)},
  };
  // The oversized rows pass no bytes yet expect the pixel limit text, so the size must be checked
  // before the byte count. In the last row width x height x 4 is 2^64, which wraps to 0 in 64 bits
  // and would match the empty buffer if the product were trusted.
  for (const auto& c : bad) {
    auto r = images::from_rgba(std::string(c.bytes, '\0'), c.w, c.h);
    ASSERT_FALSE(r) << c.w << "x" << c.h;
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(Image, DecodesTheAllowedFormats) {
  auto src = images::from_rgba(sample_rgba(), 3, 2);
  ASSERT_TRUE(src);
  GdkPixbuf* pb = (*src)->pixbuf.get();
  // PNG keeps every pixel exactly.
  auto png = images::decode(encode(pb, "png"));
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(images::rgba(**png), sample_rgba());
  // Formats without alpha come back opaque.
  GdkPixbuf* opaque = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 4);
  // The pixbuf has no alpha channel, so the last byte of the fill colour has no effect.
  gdk_pixbuf_fill(opaque, 0x336699ff);
  for (const char* type : {"jpeg", "bmp", "ico", "png"}) {
    auto r = images::decode(encode(opaque, type));
    ASSERT_TRUE(r) << type << ": " << r.error();
    EXPECT_EQ((*r)->width, 5) << type;
    EXPECT_EQ((*r)->height, 4) << type;
    std::string px = images::rgba(**r);
    // 5 x 4 pixels at 4 bytes each: the result has an alpha byte even though the source had none.
    ASSERT_EQ(px.size(), 80u);
    if (std::string(type) != "ico") {
      EXPECT_EQ(px[3], char(255)) << type;
    }
    // JPEG is lossy, so its colour may differ slightly from the one filled in.
    if (std::string(type) != "jpeg") {
      EXPECT_EQ(px.substr(0, 3), "\x33\x66\x99") << type;
    }
  }
  g_object_unref(opaque);
  // Shows that the bytes from gif_header decode at a small size, so the refusal of the 65535 x
  // 65535 one in the next test is due to its claimed size.
  auto gif = images::decode(gif_header(2, 2));
  EXPECT_TRUE(gif) << gif.error();
}

TEST(Image, HostileBytesGiveErrors) {
  std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
      "<image href='file:///etc/passwd'/></svg>";
  std::string bad_crc = png_header(16, 16);
  // Skips the signature (8), chunk length (4), type (4) and header data (13) to reach offset 29,
  // the first checksum byte, and flips one bit of it.
  bad_crc[8 + 4 + 4 + 13] ^= 1;
  // One byte over the cap, with a genuine PNG signature in front, so the refusal cannot be blamed
  // on an unknown format.
  std::string huge(images::max_encoded_bytes + 1, '\0');
  huge.replace(0, 8, png_header(1, 1).substr(0, 8));
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;  // exact text, or a prefix ending in ": "
  } cases[] = {
      {"png claims 100000x100000", png_header(100000, 100000), too_large_text(100000, 100000)},
      {"png one column over", png_header(2049, 2048), too_large_text(2049, 2048)},
      {"png 2^31 wide", png_header(0x7fffffff, 1), "the image could not be decoded: "},
      {"gif claims 65535x65535", gif_header(65535, 65535), too_large_text(65535, 65535)},
      {"png header with a bad checksum", bad_crc, "the image could not be decoded: "},
      {"png signature only", png_header(1, 1).substr(0, 8), "the image could not be decoded: "},
      {"svg", svg, "unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)"},
      {"text", "hello", "unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)"},
      {"empty", "", "unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)"},
      {"too many bytes", huge, "the image data is larger than 32 MiB"},
      {"bmp garbage", "BM" + std::string(60, '\xff'), "the image could not be decoded: "},
  };
  for (const auto& c : cases) {
    auto r = images::decode(c.bytes);
    ASSERT_FALSE(r) << c.name;
    // For a want ending in ": " only the prefix is compared; the detail after it is left open.
    if (c.want.size() > 2 && c.want.substr(c.want.size() - 2) == ": ")
      EXPECT_EQ(r.error().substr(0, c.want.size()), c.want) << c.name << ": " << r.error();
    else EXPECT_EQ(r.error(), c.want) << c.name;
  }
}

struct ImageFile : testing::Test {
  // Must stay declared before dir, which is initialised from its path.
  test_support::TempDir tmp{"framework-image"};
  std::string dir = tmp.path();
  std::string write(const std::string& name, const std::string& data) {
    std::string p = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the data is in the file before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
};

TEST_F(ImageFile, LoadFile) {
  auto src = images::from_rgba(sample_rgba(), 3, 2);
  ASSERT_TRUE(src);
  auto good = images::load_file(write("a.png", encode((*src)->pixbuf.get(), "png")));
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(images::rgba(**good), sample_rgba());

  std::string fifo = dir + "/fifo";
  // Nothing ever opens the writing end. A loader that opened the path in blocking mode would hang
  // the test here, not fail an assertion.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string big = dir + "/big.png";
  {
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "\x89PNG\r\n\x1a\n", 8), 8);
    // Extends the file to one byte over the cap without writing the data; the added range reads as
    // zeros.
    ASSERT_EQ(ftruncate(fd, off_t(images::max_encoded_bytes) + 1), 0);
    ::close(fd);
  }
  std::pair<std::string, std::string> cases[] = {
      {dir + "/missing.png", "cannot open " + dir + "/missing.png: No such file or directory (os error 2)"},
      {dir, dir + " is not a regular file"},
      {fifo, fifo + " is not a regular file"},  // and no wait for a writer
      {big, "the image file is larger than 32 MiB"},
      {write("huge.png", png_header(50000, 50000)), too_large_text(50000, 50000)},
      {write("x.svg", "<svg/>"), "unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)"},
  };
  for (const auto& [path, want] : cases) {
    auto r = images::load_file(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), want);
  }
}

// Reports a size without allocating it, so the table's byte cap can be reached at no memory cost.
struct Blob : Resource {
  explicit Blob(size_t n) : n(n) {}
  size_t n;
  size_t byte_size() const override { return n; }
};

TEST(Resources, HeldPerOwnerWithCaps) {
  ResourceTable t;
  // Only the addresses are used, as owner keys; the values are never read.
  int a, b;
  auto r1 = t.add(&a, std::make_shared<Blob>(10));
  auto r2 = t.add(&b, std::make_shared<Blob>(10));
  ASSERT_TRUE(r1 && r2);
  EXPECT_NE(*r1, *r2);
  EXPECT_TRUE(t.get(&a, *r1));
  EXPECT_FALSE(t.get(&b, *r1)) << "another owner's id is unknown";
  // A refused close must leave the resource in place: the rightful owner's close on the next line
  // still succeeds.
  EXPECT_FALSE(t.close(&b, *r1));
  EXPECT_TRUE(t.close(&a, *r1));
  EXPECT_FALSE(t.close(&a, *r1)) << "closed twice";
  EXPECT_FALSE(t.get(&a, *r1));
  EXPECT_TRUE(t.get(&b, *r2));

  // The byte cap: a closed resource frees its share.
  auto big = t.add(&a, std::make_shared<Blob>(ResourceTable::max_bytes_per_owner - 5));
  // Succeeds only if the closed 10 byte resource no longer counts, since 10 + max - 5 would be
  // over the cap.
  ASSERT_TRUE(big);
  // max - 5 + 6 is one byte over. Adding 5 further down lands exactly on the cap and is accepted,
  // which also shows that the refused add was not counted.
  auto over = t.add(&a, std::make_shared<Blob>(6));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "held resources would exceed 512 MiB; close some first");
  EXPECT_TRUE(t.add(&a, std::make_shared<Blob>(5)));
  EXPECT_TRUE(t.add(&b, std::make_shared<Blob>(100))) << "the cap is per owner";
  // Releases everything the owner holds and makes its ids unknown. The loop below relies on this,
  // as it needs the full count to be free.
  t.drop_owner(&a);
  EXPECT_EQ(t.count(&a), 0u);
  EXPECT_FALSE(t.get(&a, *big));

  // The count cap.
  for (size_t i = 0; i < ResourceTable::max_per_owner; ++i) ASSERT_TRUE(t.add(&a, std::make_shared<Blob>(0)));
  // The blobs have size 0, so only the count cap can refuse this one.
  auto one_more = t.add(&a, std::make_shared<Blob>(0));
  ASSERT_FALSE(one_more);
  EXPECT_EQ(one_more.error(), "too many resources are held (at most 1024); close some first");
}

}  // namespace
