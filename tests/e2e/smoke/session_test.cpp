// The test session works: a WebKitGTK web view loads a page and runs script
// under the session's display, and the session's Secret Service stores,
// finds and deletes an item. Both fail (not skip) outside a session.
#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Result slot that the test body shares with its callbacks through their user-data pointer. It
// lives on the test's stack, so the pointer is good only while that test function runs.
struct Load {
  GMainLoop* loop = nullptr;
  bool failed = false;
  std::string value;
};

}  // namespace

TEST(Session, WebViewRunsScriptOnALocalPage) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no display: run under scripts/test-session";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open the display";
  Load st;
  st.loop = g_main_loop_new(nullptr, FALSE);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show_all(win);

  // Connected before the load starts, so no load event is missed. The unary plus turns each
  // captureless lambda into a plain function pointer, which G_CALLBACK can cast; state therefore
  // travels through the data argument.
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer d) {
                     if (ev != WEBKIT_LOAD_FINISHED) return;
                     // Evaluation is asynchronous: the result arrives in a later turn of the same
                     // loop, so the loop is not quit here but in the completion callback. The
                     // script joins the page title to a computed number, "smoke" + ":" + 42, so
                     // the expected text needs both the parsed page and a working script engine.
                     webkit_web_view_evaluate_javascript(
                         v, "document.title + ':' + (6 * 7)", -1, nullptr, nullptr, nullptr,
                         +[](GObject* src, GAsyncResult* res, gpointer d) {
                           auto* st = static_cast<Load*>(d);
                           GError* err = nullptr;
                           // A null result means that the script failed and `err` is set, and that
                           // error is then owned here.
                           JSCValue* val = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
                           if (val) {
                             char* s = jsc_value_to_string(val);
                             st->value = s;
                             g_free(s);
                             g_object_unref(val);
                           } else {
                             st->failed = true;
                             g_error_free(err);
                           }
                           g_main_loop_quit(st->loop);
                         },
                         d);
                   }),
                   &st);
  g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer d) {
                     auto* st = static_cast<Load*>(d);
                     st->failed = true;
                     g_main_loop_quit(st->loop);
                     return FALSE;
                   }),
                   &st);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<title>smoke</title><p>hello</p>", "about:blank");
  // Bounds the wait in case neither callback ever quits the loop.
  guint guard = g_timeout_add_seconds(
      30,
      [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      st.loop);
  g_main_loop_run(st.loop);
  g_source_remove(guard);
  gtk_widget_destroy(win);
  g_main_loop_unref(st.loop);

  EXPECT_FALSE(st.failed);
  // After a timeout `failed` is still false and `value` is empty, so this comparison is what fails
  // the test.
  EXPECT_EQ(st.value, "smoke:42");
}

TEST(Session, SecretServiceRoundTrip) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "no session bus: run under scripts/test-session";
  GError* err = nullptr;
  // Only the session: loading every collection's items would race with the
  // items that other tests of the session create and delete meanwhile.
  SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
  ASSERT_NE(svc, nullptr) << (err ? err->message : "");
  SecretCollection* coll =
      secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  // A missing default alias gives null without setting an error, hence the fixed text rather than
  // `err->message`.
  ASSERT_NE(coll, nullptr) << "no default collection (is the keyring unlocked?)";

  // The process id keeps the searches below from matching items stored by other running processes.
  const std::string marker = "smoke-" + std::to_string(getpid());
  // Created without destroy functions, the table only borrows its strings, so `marker` must
  // outlive it.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, (gpointer) "zelto-smoke", (gpointer)marker.c_str());
  SecretValue* secret = secret_value_new("s3cret", -1, "text/plain");
  SecretItem* item =
      secret_item_create_sync(coll, nullptr, attrs, "zelto smoke", secret, SECRET_ITEM_CREATE_NONE, nullptr, &err);
  ASSERT_NE(item, nullptr) << (err ? err->message : "");

  // Without SECRET_SEARCH_ALL at most one match comes back, which would hide a duplicate from the
  // count. Loading the secrets here is what lets the value be read from the found item below.
  GList* found = secret_service_search_sync(
      svc, nullptr, attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK), nullptr,
      &err);
  ASSERT_EQ(g_list_length(found), 1u);
  SecretValue* got = secret_item_get_secret(SECRET_ITEM(found->data));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(secret_value_get_text(got), "s3cret");
  secret_value_unref(got);
  g_list_free_full(found, g_object_unref);

  ASSERT_TRUE(secret_item_delete_sync(item, nullptr, &err)) << (err ? err->message : "");
  // Only the count matters now, so neither secrets nor unlocking are requested. No match is a null
  // list, which has length 0 and can be freed as usual.
  GList* after = secret_service_search_sync(svc, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &err);
  EXPECT_EQ(g_list_length(after), 0u);
  g_list_free_full(after, g_object_unref);

  g_object_unref(item);
  secret_value_unref(secret);
  g_hash_table_unref(attrs);
  g_object_unref(coll);
  g_object_unref(svc);
}
