// The pure part of the image plugin, kept apart so it can be tested without a
// display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "resources.h"
#include "sys/result.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace desk {

namespace images {

// Largest image in pixels (width x height) and largest encoded input. The
// rgba answer is a JSON array of four numbers a pixel, which bounds the first.
inline constexpr uint64_t max_pixels = 2048ull * 2048ull;
inline constexpr size_t max_encoded_bytes = size_t(32) << 20;

// A GdkPixbuf, 8 bits per sample, with or without alpha.
struct Image : Resource {
  std::shared_ptr<GdkPixbuf> pixbuf;
  int width = 0;
  int height = 0;
  size_t byte_size() const override { return size_t(width) * size_t(height) * 4; }
};

// From 8-bit RGBA, not premultiplied, rows from the top.
sys::Result<std::shared_ptr<Image>> from_rgba(std::string_view rgba, int64_t width, int64_t height);
// PNG, JPEG, GIF, BMP or ICO bytes. The size is checked from the header,
// before any pixel memory is taken.
sys::Result<std::shared_ptr<Image>> decode(std::string_view bytes);
// Reads a regular file of at most max_encoded_bytes and decodes it.
sys::Result<std::shared_ptr<Image>> load_file(const std::string& path);
// The pixels as 8-bit RGBA, not premultiplied, rows from the top.
std::string rgba(const Image& image);

}  // namespace images

}  // namespace desk
