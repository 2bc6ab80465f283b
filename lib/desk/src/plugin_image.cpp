// The image plugin: images held for the page as resources, made from RGBA
// pixels, encoded bytes or a file. Sizes are checked before pixel memory is
// taken, so hostile input gives an error, never an unbounded allocation.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "images.h"
#include "impl.h"
#include "paths.h"
#include "plugin_args.h"
#include "resources.h"
#include "sys/sys.h"

namespace desk {

using nlohmann::json;

namespace images {

namespace {

// Turns pixel data, encoded bytes or a file into images the page refers to by id. Encoded input
// takes one path: load_file reads the file and hands its bytes to decode, which names the format,
// feeds a GdkPixbuf loader and may stop it early through a callback. Both from_rgba and decode end
// in wrap, and hold then puts the image into the window's resource table and answers the id. Later
// calls find the image again through held, which needs the same window and an id of the right
// kind.
std::shared_ptr<GdkPixbuf> share(GdkPixbuf* owned) {
  return std::shared_ptr<GdkPixbuf>(owned, [](GdkPixbuf* p) { g_object_unref(p); });
}

std::string too_large(int64_t w, int64_t h) {
  return "the image is " + std::to_string(w) + "x" + std::to_string(h) + " pixels; at most " +
         std::to_string(max_pixels) + " pixels are allowed";
}

// Both sides are tested as positive before the casts, since a negative value would turn into a
// huge unsigned one. Sides up to 1e9, the most as_dimension lets through, multiply to 1e18, which
// still fits in 64 bits.
bool size_ok(int64_t w, int64_t h) {
  return w > 0 && h > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= max_pixels;
}

// The formats we decode, told by their first bytes. Anything else (SVG among
// them, which may refer to other files) is refused before a loader sees it.
const char* sniff(std::string_view b) {
  // On input shorter than the magic, substr gives what there is and the comparison fails, so short
  // or empty data needs no length check.
  auto starts = [&](std::string_view magic) { return b.substr(0, magic.size()) == magic; };
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (starts("\xff\xd8\xff")) return "jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  if (starts("BM")) return "bmp";
  // The length is given because the magic starts with a NUL: a plain literal would become an empty
  // view, which matches any input.
  if (starts(std::string_view("\0\0\1\0", 4))) return "ico";
  return nullptr;
}

// Lives on decode's stack and is filled by size_prepared_cb while the loader runs; decode reads it
// between writes and after the close.
struct Prepared {
  int width = 0;
  int height = 0;
  bool refused = false;
};

// Called from inside a loader write or close once the header has told the size. The size is stored
// before the refusal, so the error can name the real dimensions.
void size_prepared_cb(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* p = static_cast<Prepared*>(data);
  p->width = width;
  p->height = height;
  if (!size_ok(width, height)) {
    p->refused = true;
    // A zero size tells the format module to stop before it allocates.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Takes a non-null pixbuf. Width and height are read before the move, which leaves pb empty.
std::shared_ptr<Image> wrap(std::shared_ptr<GdkPixbuf> pb) {
  auto img = std::make_shared<Image>();
  img->width = gdk_pixbuf_get_width(pb.get());
  img->height = gdk_pixbuf_get_height(pb.get());
  img->pixbuf = std::move(pb);
  return img;
}

}  // namespace

sys::Result<std::shared_ptr<Image>> from_rgba(std::string_view rgba, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return sys::error("the image needs a width and a height of at least 1");
  if (!size_ok(width, height)) return sys::error(too_large(width, height));
  // Four bytes a pixel: 2x3 needs exactly 24. A shorter buffer would let the pixbuf read past its
  // end, so the sizes must be equal, not just sufficient.
  uint64_t want = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (rgba.size() != want)
    return sys::error("rgba holds " + std::to_string(rgba.size()) + " bytes; width x height x 4 is " +
                      std::to_string(want));
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so the
  // caller's buffer may go away after the return.
  GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                            static_cast<int>(height), static_cast<int>(width) * 4);
  if (!pb) return sys::error("the image could not be made");
  return wrap(share(pb));
}

// The order matters: the byte limit and the format are checked before a loader exists, and the
// pixel limit as soon as the header is read.
sys::Result<std::shared_ptr<Image>> decode(std::string_view bytes) {
  if (bytes.size() > max_encoded_bytes)
    return sys::error("the image data is larger than " + std::to_string(max_encoded_bytes >> 20) + " MiB");
  const char* type = sniff(bytes);
  if (!type) return sys::error("unsupported image format (expected PNG, JPEG, GIF, BMP or ICO)");
  ErrorSlot err;
  GRef<GdkPixbufLoader> loader = GRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(type, err.out()));
  if (!loader) return sys::error(std::string("the image could not be decoded: ") + (err ? err.message() : "no loader"));
  Prepared prep;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(size_prepared_cb), &prep);
  // In pieces, so a refused size stops the feeding at once.
  constexpr size_t piece = 64 * 1024;
  bool ok = true;
  // 150000 bytes go in as 65536, 65536 and 18928. A failed write or a refused size ends the loop
  // before the next piece.
  for (size_t at = 0; at < bytes.size() && ok && !prep.refused; at += piece) {
    size_t n = std::min(piece, bytes.size() - at);
    ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data() + at), n, err.out());
  }
  // Closing ends the data, and errors such as a cut-off image may show up only here, so its result
  // counts. After a failure or refusal the loader must still be closed before it is released, but
  // without an error slot, so the first error is kept.
  if (ok && !prep.refused) ok = gdk_pixbuf_loader_close(loader.get(), err.out());
  else gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the pixbuf it returns, so a reference of our own is taken before the loader is
  // reset.
  std::shared_ptr<GdkPixbuf> kept = ok && pb && !prep.refused ? share(GDK_PIXBUF(g_object_ref(pb))) : nullptr;
  loader.reset();
  // Comes before the general failure, because a refusal also leaves kept empty and would otherwise
  // lose the message with the size.
  if (prep.refused) return sys::error(too_large(prep.width, prep.height));
  if (!kept)
    return sys::error(std::string("the image could not be decoded: ") + (err ? err.message() : "no image in the data"));
  // The rgba function below reads one byte per channel in R, G, B order, so other layouts must not
  // get past this point.
  if (gdk_pixbuf_get_bits_per_sample(kept.get()) != 8 || gdk_pixbuf_get_colorspace(kept.get()) != GDK_COLORSPACE_RGB)
    return sys::error("the image could not be decoded: unsupported sample format");
  return wrap(std::move(kept));
}

sys::Result<std::shared_ptr<Image>> load_file(const std::string& path) {
  // Non-blocking, so a FIFO cannot hold the main thread at open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return sys::error("cannot open " + sys::utf8_lossy(path) + ": " + sys::os_error_text(errno));
  sys::Fd owned(fd);
  struct stat st {};
  // Asks about the open descriptor, not the path, so the checks apply to the very file that is
  // read, even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) return sys::error("cannot read " + sys::utf8_lossy(path) + ": " + sys::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return sys::error(sys::utf8_lossy(path) + " is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > max_encoded_bytes)
    return sys::error("the image file is larger than " + std::to_string(max_encoded_bytes >> 20) + " MiB");
  // One byte more than allowed tells a file that grew meanwhile.
  auto data = sys::read_up_to(fd, max_encoded_bytes + 1);
  if (!data) return sys::error("cannot read " + sys::utf8_lossy(path) + ": " + data.error());
  return decode(*data);
}

// Gives tightly packed RGBA whatever the pixbuf's layout is; pixels without an alpha channel get
// 255, fully opaque.
std::string rgba(const Image& image) {
  GdkPixbuf* pb = image.pixbuf.get();
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
  bool alpha = gdk_pixbuf_get_has_alpha(pb);
  // Reads without asking for writable pixels, which would make GdkPixbuf copy an image built from
  // a GBytes.
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  std::string out;
  out.resize(size_t(w) * size_t(h) * 4);
  char* o = out.data();
  for (int y = 0; y < h; ++y) {
    // Rows may be padded, so each is found by the stride. With 3 channels and a stride of 12, the
    // pixel at x 2, y 1 starts at byte 12 + 6 = 18.
    const guchar* row = px + size_t(y) * size_t(stride);
    for (int x = 0; x < w; ++x) {
      const guchar* p = row + size_t(x) * size_t(channels);
      *o++ = static_cast<char>(p[0]);
      *o++ = static_cast<char>(p[1]);
      *o++ = static_cast<char>(p[2]);
      *o++ = static_cast<char>(alpha ? p[3] : 255);
    }
  }
  return out;
}

}  // namespace images

namespace {

// Takes the result of a maker as it is, so a failed image passes its error on and nothing is
// stored.
sys::Result<json> hold(App& app, Invoke& inv, sys::Result<std::shared_ptr<images::Image>> img) {
  if (!img) return sys::error(img.error());
  auto w = inv.window.lock();
  if (!w) return sys::error("the window is gone");
  auto id = resource_table(app, *w).add(w.get(), std::move(*img));
  if (!id) return sys::error(id.error());
  return json(*id);
}

sys::Result<std::shared_ptr<images::Image>> held(App& app, Invoke& inv) {
  PluginArgs a(inv);
  auto rid = a.unsigned_int("rid");
  if (!rid) return sys::error(rid.error());
  auto w = inv.window.lock();
  std::shared_ptr<Resource> r = w ? resource_table(app, *w).get(w.get(), *rid) : nullptr;
  // A null resource casts to null, so a closed window, an unknown id and a resource of another
  // kind all give the same error.
  auto img = std::dynamic_pointer_cast<images::Image>(r);
  if (!img) return sys::error("no image with id " + std::to_string(*rid));
  return img;
}

// Gives -1 for a size that cannot be used, which "new" reports under the member's name. The range
// test comes before the cast, as converting a double that does not fit is undefined; 1.5 passes
// it, becomes 1 and fails the comparison.
int64_t as_dimension(double d) {
  // Out-of-range and fractional sizes both end up refused by from_rgba.
  if (!(d >= 1 && d <= 1e9) || d != static_cast<double>(static_cast<int64_t>(d))) return -1;
  return static_cast<int64_t>(d);
}

}  // namespace

void register_image_commands(FrameworkCommands& t) {
  t.add("image", "new", [](App& app, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto width = a.number("width");
    if (!width) return sys::error(width.error());
    auto height = a.number("height");
    if (!height) return sys::error(height.error());
    int64_t w = as_dimension(*width), h = as_dimension(*height);
    if (w < 0) return sys::error(a.error("width", "expected a whole number of at least 1"));
    if (h < 0) return sys::error(a.error("height", "expected a whole number of at least 1"));
    // Refuses the size before the pixel array is read and copied.
    if (!(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= images::max_pixels))
      return sys::error("the image is " + std::to_string(w) + "x" + std::to_string(h) + " pixels; at most " +
                        std::to_string(images::max_pixels) + " pixels are allowed");
    auto rgba = a.bytes("rgba", static_cast<size_t>(images::max_pixels * 4));
    if (!rgba) return sys::error(rgba.error());
    return hold(app, inv, images::from_rgba(*rgba, w, h));
  });
  t.add("image", "from_bytes", [](App& app, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto bytes = a.bytes("bytes", images::max_encoded_bytes);
    if (!bytes) return sys::error(bytes.error());
    return hold(app, inv, images::decode(*bytes));
  });
  t.add("image", "from_path", [](App& app, Invoke& inv) -> sys::Result<json> {
    PluginArgs a(inv);
    auto path = a.string("path");
    if (!path) return sys::error(path.error());
    if (path->find('\0') != std::string::npos) return sys::error(a.error("path", "a path cannot hold a NUL character"));
    if (!paths::is_absolute(*path)) return sys::error(a.error("path", "expected an absolute path"));
    return hold(app, inv, images::load_file(*path));
  });
  t.add("image", "rgba", [](App& app, Invoke& inv) -> sys::Result<json> {
    auto img = held(app, inv);
    if (!img) return sys::error(img.error());
    std::string px = images::rgba(**img);
    json out = json::array();
    auto& arr = out.get_ref<json::array_t&>();
    arr.reserve(px.size());
    // The loop variable is unsigned char so that a byte such as 255 does not come out as -1 where
    // char is signed.
    for (unsigned char c : px) arr.emplace_back(static_cast<unsigned>(c));
    return out;
  });
  t.add("image", "size", [](App& app, Invoke& inv) -> sys::Result<json> {
    auto img = held(app, inv);
    if (!img) return sys::error(img.error());
    return json{{"width", (*img)->width}, {"height", (*img)->height}};
  });
}

}  // namespace desk
