// The baseline: a bare WebKitGTK window that serves the same page from a
// custom scheme and prints "loaded RSS_KB" at the first load-finished.
#include <brotli/decode.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "common.h"
#include "config/config.h"

// Decompresses the placeholder page into g_page, then opens a plain GTK window whose web view
// loads it through the zelto scheme. scheme_cb answers from that one buffer whatever path is asked
// for. The finished load prints the memory figure and ends the process from inside the callback.
static std::string g_page;

static void scheme_cb(WebKitURISchemeRequest* req, gpointer) {
  // The stream borrows these bytes and has no free function, so g_page must outlive it and must
  // not be resized once loading starts.
  GInputStream* s = g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
  webkit_uri_scheme_request_finish(req, s, static_cast<gint64>(g_page.size()), "text/html");
  g_object_unref(s);
}

int main() {
  auto br = zelto::config::placeholder_index_br();
  // Goes in as the room in the buffer and comes out as the decoded length, to which the second
  // resize trims the page.
  size_t n = 4096;
  g_page.resize(n);
  BrotliDecoderDecompress(br.size(), reinterpret_cast<const uint8_t*>(br.data()), &n,
                          reinterpret_cast<uint8_t*>(g_page.data()));
  g_page.resize(n);
  gtk_init(nullptr, nullptr);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "zelto", scheme_cb, nullptr, nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     std::printf("loaded %ld\n", bench::tree_rss_kb());
                     std::fflush(stdout);
                     _exit(0);
                   }),
                   nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "zelto://localhost/index.html");
  gtk_widget_show_all(win);
  gtk_main();
}
