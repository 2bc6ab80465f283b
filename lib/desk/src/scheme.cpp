// The local scheme: serves the embedded assets, brotli-compressed in the
// program, as they are (no content-security policy, no extra headers).
#include <brotli/decode.h>

#include <optional>

#include "impl.h"
#include "url/url.h"

namespace desk {

std::string local_page_url(std::string_view path) {
  std::string s = std::string(local_scheme) + "://localhost/";
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  s.append(path);
  return s;
}

bool is_local_page(std::string_view address) {
  auto u = url::parse(address);
  return u && u->scheme() == local_scheme;
}

std::string WindowUrl::address() const { return kind == Kind::app ? local_page_url(text) : text; }

namespace {

std::optional<std::string> brotli_decompress(std::string_view in) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(in.data());
  size_t avail_in = in.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buf[4096];
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

void finish_not_found(WebKitURISchemeRequest* req) {
  GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found"));
  webkit_uri_scheme_request_finish_error(req, err.get());
}

using Assets = std::vector<Asset>;

void local_scheme_cb(WebKitURISchemeRequest* req, gpointer data) {
  const auto& assets = *static_cast<const Assets*>(data);
  // Only a local page gets local assets: a remote page that names one, as
  // a frame, script, image or fetch, gets nothing.
  if (!view_shows_local_page(webkit_uri_scheme_request_get_web_view(req))) {
    GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a local page"));
    webkit_uri_scheme_request_finish_error(req, err.get());
    return;
  }
  const char* raw = webkit_uri_scheme_request_get_path(req);
  std::string path = raw && *raw ? raw : "/";
  if (path == "/") path = "/index.html";
  const Asset* asset = nullptr;
  for (const Asset& a : assets)
    if (a.path == path) asset = &a;
  if (!asset) return finish_not_found(req);
  auto body = brotli_decompress(asset->brotli);
  if (!body) {
    GErrorPtr err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "asset is damaged"));
    webkit_uri_scheme_request_finish_error(req, err.get());
    return;
  }
  auto size = static_cast<gint64>(body->size());
  GBytesPtr bytes(g_bytes_new(body->data(), body->size()));
  GRef<GInputStream> stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GRef<WebKitURISchemeResponse> resp =
      GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(resp.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

}  // namespace

void register_local_scheme(App::Impl& app) {
  // The context owns its copy: it can outlive the application object.
  webkit_web_context_register_uri_scheme(app.web_context.get(), local_scheme, local_scheme_cb,
                                         new Assets(app.context.assets),
                                         [](gpointer d) { delete static_cast<Assets*>(d); });
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(app.web_context.get()),
                                                        local_scheme);
}

}  // namespace desk
