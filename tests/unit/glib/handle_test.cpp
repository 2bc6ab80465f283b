// The handle owners give back exactly the references they took.
#include <gtest/gtest.h>

#include <glib_handle/handle.h>

#include <utility>

namespace {

using glib_handle::ErrorSlot;
using glib_handle::GObjectList;
using glib_handle::GRef;

guint count(gpointer o) { return G_OBJECT(o)->ref_count; }

TEST(Handle, CountedReferencesBalance) {
  GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_ref(o);  // ours, so the count can be read after the owners go
  {
    auto a = GRef<GObject>::adopt(o);
    EXPECT_EQ(count(o), 2u);
    auto b = a;  // copy adds one
    EXPECT_EQ(count(o), 3u);
    auto c = std::move(b);  // move adds none
    EXPECT_FALSE(b);
    EXPECT_EQ(count(o), 3u);
    c = a;  // assigning over a reference gives the old one back
    EXPECT_EQ(count(o), 3u);
    auto d = GRef<GObject>::ref(o);
    EXPECT_EQ(count(o), 4u);
    d.reset();
    EXPECT_EQ(count(o), 3u);
    GObject* raw = c.release();  // ours now
    EXPECT_EQ(count(o), 3u);
    g_object_unref(raw);
    EXPECT_EQ(count(o), 2u);
  }
  EXPECT_EQ(count(o), 1u);
  g_object_unref(o);
  EXPECT_FALSE(GRef<GObject>::ref(nullptr));
}

TEST(Handle, ListAndErrorAreGivenBack) {
  GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  {
    GObjectList list(g_list_prepend(nullptr, g_object_ref(o)));
    EXPECT_EQ(count(o), 2u);
  }
  EXPECT_EQ(count(o), 1u);
  g_object_unref(o);

  ErrorSlot e;
  EXPECT_FALSE(e);
  EXPECT_EQ(e.message(), nullptr);
  g_set_error_literal(e.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "it failed");
  ASSERT_TRUE(e);
  EXPECT_STREQ(e.message(), "it failed");
  auto taken = e.take();
  EXPECT_FALSE(e);
  EXPECT_STREQ(taken->message, "it failed");
}

}  // namespace
