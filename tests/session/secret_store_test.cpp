/*
 * Exercises the libsecret-backed token store against a real Secret Service, and a session service
 * on top of it when that store fails. Results are cross-checked by searching the keyring directly,
 * so an error shared by the store's own read and write would still show. The tests cover three
 * states: a usable keyring, a locked default collection, and a bus with no provider. In the last
 * two, reads give nothing, writes and removals return errors, and sign-out still announces expiry.
 * The locking test leaves the collection locked, so it cannot share a keyring session with tests
 * that follow it.
 */
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "session/secret_store.h"
#include "session/session_service.h"
#include "session/test_support.h"

namespace melvora::session {
namespace {

using testing::RecordingSink;

// Used by the store and by the direct search alike. The label check below spells the value out, so
// the two have to change together.
constexpr const char* kService = "com.ostrana.korvanex";

// Holds copies, so a result stays valid after the libsecret objects it came from are released.
struct FoundItem {
  std::string label;
  std::map<std::string, std::string> attributes;
};

// Looks at the keyring directly, by the three identifying attributes only.
std::vector<FoundItem> items_for(const std::string& account) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // An unreachable service gives an empty list, the same result as no matching item.
  if (!service) {
    g_clear_error(&error);
    return {};
  }
  // Created without destroy functions: keys and values are borrowed and never freed by the table.
  // The casts only satisfy GLib's untyped pointers.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attrs, const_cast<char*>("username"), const_cast<char*>(account.c_str()));
  g_hash_table_insert(attrs, const_cast<char*>("target"), const_cast<char*>("default"));
  // SECRET_SEARCH_ALL matters, because without it at most one match comes back and a duplicate
  // item would go unnoticed. No unlock flag is given, so items in a locked collection are still
  // listed, without a prompt.
  GList* items =
      secret_service_search_sync(service, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  // After a failed search items is null, so the loop below does not run and the result is empty.
  g_clear_error(&error);
  std::vector<FoundItem> found;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    FoundItem f;
    gchar* label = secret_item_get_label(item);
    f.label = label;
    g_free(label);
    // Returns a new reference to the table, so it is released once the strings have been copied
    // out.
    GHashTable* a = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, a);
    while (g_hash_table_iter_next(&it, &k, &v))
      f.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    g_hash_table_unref(a);
    found.push_back(std::move(f));
  }
  // Drops the reference held on each item as well as the list nodes.
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attrs);
  g_object_unref(service);
  return found;
}

// Returns true only if the service reports at least one object locked; a missing service or
// default collection gives false.
bool lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (collection) {
    GList* list = g_list_append(nullptr, collection);
    locked = secret_service_lock_sync(service, list, nullptr, nullptr, &error) > 0;
    // Frees just the list node; the collection's own reference is dropped on the next line.
    g_list_free(list);
    g_object_unref(collection);
  }
  g_clear_error(&error);
  g_object_unref(service);
  return locked;
}

class KeyringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    MELVORA_REQUIRE_PRIVATE_KEYRING();
    // remove succeeds for a missing item too, so this works on a fresh keyring as well as after an
    // earlier test.
    ASSERT_TRUE(store.remove(kAccessAccount));
    ASSERT_TRUE(store.remove(kRefreshAccount));
  }
  LibsecretStore store{kService};
};

TEST_F(KeyringStore, WritesReplacesReadsAndRemovesOneItemPerAccount) {
  EXPECT_EQ(store.read(kAccessAccount), std::nullopt);
  ASSERT_TRUE(store.write(kAccessAccount, "first-token-ğüşiöç"));
  ASSERT_TRUE(store.write(kAccessAccount, "second-token"));
  ASSERT_TRUE(store.write(kRefreshAccount, "refresh-token"));
  EXPECT_EQ(store.read(kAccessAccount), "second-token");
  EXPECT_EQ(store.read(kRefreshAccount), "refresh-token");

  // Searches by literal text, which also pins the stored user name behind kAccessAccount.
  auto items = items_for("auth_token");
  ASSERT_EQ(items.size(), 1u);  // replaced, not added
  EXPECT_EQ(items[0].attributes.at("service"), kService);
  EXPECT_EQ(items[0].attributes.at("username"), "auth_token");
  EXPECT_EQ(items[0].attributes.at("target"), "default");
  // Not among the searched attributes, so this checks something the lookup itself does not
  // guarantee.
  EXPECT_EQ(items[0].attributes.at("application"), "libsecret");
  // The prefix stops after the "v", leaving the libsecret version open.
  EXPECT_TRUE(items[0].label.starts_with("auth_token@com.ostrana.korvanex:default (libsecret v"))
      << items[0].label;

  ASSERT_TRUE(store.remove(kAccessAccount));
  EXPECT_EQ(store.read(kAccessAccount), std::nullopt);
  EXPECT_TRUE(items_for("auth_token").empty());
  EXPECT_EQ(store.read(kRefreshAccount), "refresh-token");
  EXPECT_TRUE(store.remove(kAccessAccount)) << "a missing item counts as removed";
}

TEST_F(KeyringStore, RefusesAnEntryThatCannotBeFormed) {
  // The byte 0xff never occurs in valid UTF-8. The explicit length of 4 covers the three letters
  // and that byte.
  auto written = store.write(kAccessAccount, std::string("bad\xff", 4));
  ASSERT_FALSE(written);
  EXPECT_TRUE(
      written.error().starts_with("Keychain erişilemedi: Platform secure storage failure: "))
      << written.error();
  EXPECT_EQ(store.read(kAccessAccount), std::nullopt);
}

// Runs alone (see CMakeLists): locking the collection can't be undone without a prompt.
TEST(LockedKeyring, WritesFailReadsGiveNothingAndSignOutStillCompletes) {
  MELVORA_REQUIRE_PRIVATE_KEYRING();
  LibsecretStore store(kService);
  // Both tokens go in before the lock, since writes are refused afterwards and sign-out needs
  // items that it fails to delete.
  ASSERT_TRUE(store.write(kAccessAccount, "access-token-before-lock-1"));
  ASSERT_TRUE(store.write(kRefreshAccount, "refresh-before-lock"));
  ASSERT_TRUE(lock_default_collection());

  // A locked item reads as absent, not as an error; only writes and removals tell the reason.
  EXPECT_EQ(store.read(kAccessAccount), std::nullopt);
  auto written = store.write(kAccessAccount, "another-access-token-xyz");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "Token kaydedilemedi: Couldn't access platform secure storage: Secret Service: object "
            "locked");

  RecordingSink events;
  testing::ManualClock clock;
  testing::CapturedReports reports;
  SessionService session(store, events, clock, "http://127.0.0.1:9");
  // The token is long enough for the length check, so the failure comes from the store, and its
  // message is passed on unchanged.
  auto started = session.start_session("an-access-token-of-30-bytes!!", "r", 900);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), written.error());
  EXPECT_EQ(session.get_auth_token(), Json(nullptr));

  ::testing::internal::CaptureStderr();
  session.end_session();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string removal =
      "Token silinemedi: Couldn't access platform secure storage: Secret Service: object locked";
  EXPECT_NE(err.find("Failed to delete refresh token at sign-out: " + removal), std::string::npos)
      << err;
  EXPECT_NE(err.find("Failed to delete access token at sign-out: " + removal), std::string::npos)
      << err;
  // Two reports, refresh token first: a failed first deletion does not stop the second, and the
  // failed start before it reported nothing.
  ASSERT_EQ(reports.reports().size(), 2u);
  EXPECT_EQ(reports.reports()[0].first, ReportLevel::Error);
  EXPECT_EQ(reports.reports()[0].second,
            "Desktop: failed to delete refresh token at sign-out: " + removal);
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].first, "session-expired");
  // Checked by attribute search, because the store's own read gives nothing for a locked item.
  EXPECT_EQ(items_for("auth_token").size(), 1u) << "the locked item is still there";

  // The refresh token cannot be read, so the session counts as dead. An unanswered request would
  // have given a transient outcome instead.
  EXPECT_EQ(session.refresh_session("x").kind, RefreshOutcome::Kind::SessionDead);
}

// Runs alone on a bus without a Secret Service provider (see CMakeLists).
TEST(NoSecretService, ReadsGiveNothingStartFailsEndSucceeds) {
  // Skips unless the variable is set, because with a provider on the bus the failures expected
  // below would not occur.
  if (!std::getenv("MELVORA_TEST_NO_SECRET_SERVICE"))
    GTEST_SKIP() << "needs tests/session/without_secret_service.sh";
  LibsecretStore store(kService);
  const std::string no_provider =
      "Platform secure storage failure: No DBus session or Secret Service provider found";
  EXPECT_EQ(store.read(kAccessAccount), std::nullopt);
  auto written = store.write(kAccessAccount, "access-token-abcdefghijkl");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Token kaydedilemedi: " + no_provider);
  // Unlike a missing item, an unreachable service makes remove fail, since nothing is known about
  // what is stored.
  auto removed = store.remove(kAccessAccount);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), "Token silinemedi: " + no_provider);

  RecordingSink events;
  testing::ManualClock clock;
  testing::CapturedReports reports;
  SessionService session(store, events, clock, "http://127.0.0.1:9");
  EXPECT_EQ(session.get_refresh_token(), Json(nullptr));
  auto started = session.start_session("access-token-abcdefghijkl", "refresh", 60);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Token kaydedilemedi: " + no_provider);

  ::testing::internal::CaptureStderr();
  session.end_session();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searches for the line instead of comparing the whole text, as the refresh token's deletion is
  // attempted as well.
  EXPECT_NE(err.find("Failed to delete access token at sign-out: Token silinemedi: " + no_provider),
            std::string::npos);
  // Only the sign-out is announced; the failed start sends no event.
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].first, "session-expired");
  EXPECT_EQ(session.refresh_session("x").kind, RefreshOutcome::Kind::SessionDead);
}

}  // namespace
}  // namespace melvora::session
