/*
 * Checks the ownership rules of the GLib handle types: adopt takes over the caller's reference,
 * ref adds one, share makes a second owner, and the last owner to go frees the object. Watched
 * supplies objects whose end can be counted, and refs reads the live count between steps. Inner
 * scopes end the handles' lives so that the counter can be checked afterwards.
 */
#include "core/glib_handles.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <utility>

namespace melvora::glib {
namespace {

// A real GObject whose finalisation is counted through a weak reference.
struct Watched {
  int finalised = 0;
  GObject* make() {
    GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    // The weak reference does not keep the object alive, so it leaves the count at 1. The callback
    // holds this, so a Watched must outlive its objects; the tests declare it before the handles.
    g_object_weak_ref(
        o, [](gpointer data, GObject*) { ++static_cast<Watched*>(data)->finalised; }, this);
    return o;
  }
};

// Read the count only while some owner is left, since the object's memory is gone after the last
// unref.
guint refs(GObject* o) { return g_atomic_int_get(&o->ref_count); }

TEST(GObjectPtr, AdoptTakesOverAndFinalisesOnce) {
  Watched w;
  {
    auto p = GObjectPtr<GObject>::adopt(w.make());
    ASSERT_TRUE(p);
    EXPECT_EQ(refs(p.get()), 1u);
    EXPECT_EQ(w.finalised, 0);
  }
  EXPECT_EQ(w.finalised, 1);
}

TEST(GObjectPtr, RefAddsItsOwnReferenceAndLeavesTheCallersAlone) {
  Watched w;
  GObject* raw = w.make();
  {
    auto p = GObjectPtr<GObject>::ref(raw);
    EXPECT_EQ(p.get(), raw);
    EXPECT_EQ(refs(raw), 2u);
    // The count goes 1, 2, 3 for raw, p and second; leaving the scope drops the two handles and
    // returns it to 1, which the test must release itself.
    auto second = p.share();
    EXPECT_EQ(refs(raw), 3u);
  }
  EXPECT_EQ(refs(raw), 1u);
  EXPECT_EQ(w.finalised, 0);
  g_object_unref(raw);
  EXPECT_EQ(w.finalised, 1);
}

TEST(GObjectPtr, MoveResetAndReleaseKeepExactlyOneOwner) {
  Watched w;
  auto a = GObjectPtr<GObject>::adopt(w.make());
  auto b = GObjectPtr<GObject>::adopt(w.make());
  // Kept as a plain pointer because a is empty after the move and can't be asked for it.
  GObject* first = a.get();

  b = std::move(a);  // b's old object goes, a's moves over
  EXPECT_EQ(w.finalised, 1);
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), first);
  EXPECT_EQ(refs(first), 1u);

  // release gives up the handle without an unref, so taken carries the only reference until reset
  // adopts it again.
  GObject* taken = b.release();
  EXPECT_FALSE(b);
  EXPECT_EQ(w.finalised, 1);  // released, not dropped
  b.reset(taken);             // adopted again
  b.reset();
  EXPECT_EQ(w.finalised, 2);
  b.reset();  // resetting an empty handle is harmless
  EXPECT_EQ(w.finalised, 2);
}

TEST(GObjectPtr, TypedHandleReachesTheObjectsOwnApi) {
  // Creating a GFile does no file access, so the path need not exist.
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path("/tmp/a b"));
  GCharPtr base = GCharPtr::adopt(g_file_get_basename(file.get()));
  EXPECT_STREQ(base.get(), "a b");
}

TEST(GErrorPtr, OutParameterReceivesTheErrorAndFreesAnEarlierOne) {
  GErrorPtr error;
  // A failed g_file_get_contents leaves no buffer, so there is nothing to free.
  gchar* contents = nullptr;
  EXPECT_FALSE(g_file_get_contents("/nonexistent/file", &contents, nullptr, error.out()));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT));
  EXPECT_NE(message_of(error).find("/nonexistent/file"), std::string::npos);

  // A second call into the same handle must see a cleared pointer (GLib warns otherwise).
  EXPECT_FALSE(g_file_get_contents("/nonexistent/other", &contents, nullptr, error.out()));
  ASSERT_TRUE(error);
  EXPECT_NE(message_of(error).find("/nonexistent/other"), std::string::npos);

  GErrorPtr none;
  EXPECT_EQ(message_of(none, "fallback"), "fallback");
}

TEST(GStrvPtr, OwnsTheVectorAndItsStrings) {
  GStrvPtr parts = GStrvPtr::adopt(g_strsplit("a,b,c", ",", -1));
  ASSERT_TRUE(parts);
  EXPECT_EQ(g_strv_length(parts.get()), 3u);
  EXPECT_STREQ(parts.get()[2], "c");
}

TEST(GVariantPtr, RefSinksAFloatingVariantSoItIsOwnedOnce) {
  // A new variant starts with a floating reference. Sinking turns it into the handle's own; a
  // plain g_variant_ref would add a second one that nobody drops.
  GVariant* floating = g_variant_new_string("x");
  ASSERT_TRUE(g_variant_is_floating(floating));
  auto v = GVariantPtr::ref(floating);
  EXPECT_FALSE(g_variant_is_floating(v.get()));
  EXPECT_STREQ(g_variant_get_string(v.get(), nullptr), "x");
  // Leak checking in the sanitizer build proves the one reference is dropped.
}

TEST(GHashTablePtr, DroppingTheTableRunsTheValueDestructors) {
  Watched w;
  {
    auto table = GHashTablePtr::adopt(
        g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref));
    // The table takes over both the copied key and the object's only reference, and releases them
    // through the two destroy functions given at creation.
    g_hash_table_insert(table.get(), g_strdup("one"), w.make());
    g_hash_table_insert(table.get(), g_strdup("two"), w.make());
    // share adds a reference to the same table and copies no entries, so the destructors wait for
    // both handles.
    auto other = table.share();
    table.reset();
    EXPECT_EQ(w.finalised, 0);  // the shared owner still holds it
  }
  EXPECT_EQ(w.finalised, 2);
}

TEST(GObjectListPtr, DropsEachObjectOfTheList) {
  Watched w;
  {
    GList* list = nullptr;
    // Prepending returns the new head, so the result must be stored each time. Each node carries
    // the one reference from make.
    for (int i = 0; i < 3; ++i) list = g_list_prepend(list, w.make());
    auto owned = GObjectListPtr::adopt(list);
    EXPECT_EQ(g_list_length(owned.get()), 3u);
  }
  EXPECT_EQ(w.finalised, 3);
}

TEST(GBytesPtr, SharesOneBuffer) {
  auto bytes = GBytesPtr::adopt(g_bytes_new("abc", 3));
  auto copy = bytes.share();
  EXPECT_EQ(copy.get(), bytes.get());
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(copy.get(), &size));
  // The buffer holds three bytes and no terminator, so the string must be built with the size.
  EXPECT_EQ(std::string(data, size), "abc");
}

}  // namespace
}  // namespace melvora::glib
