/*
 * Keeps text secrets in the desktop's Secret Service through blocking libsecret calls. Reading,
 * writing and removing each call connect and then build the same four-attribute table, which
 * identifies an item; the label plays no part in finding one. Handles own the GLib objects, while
 * the table only points at strings held by the calling method. Reading turns a failure into an
 * empty result, whereas writing and removing word it with store_error_text behind a Turkish
 * prefix. The class itself holds just its service and target names.
 */
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "core/glib_handles.h"
#include "core/utf8.h"
#include "session/secret_store.h"

#ifndef MELVORA_LIBSECRET_VERSION
// Must be a string literal, because label_for joins it to its neighbours at compile time. It shows
// up in the label only, so a new version still finds items stored by an older one.
#define MELVORA_LIBSECRET_VERSION "unknown"
#endif

namespace melvora::session {
namespace {

using glib::GErrorPtr;
using glib::GHashTablePtr;
using glib::GObjectListPtr;
using glib::GObjectPtr;

struct SecretValueTraits {
  static void release(SecretValue* v) { secret_value_unref(v); }
};
using SecretValuePtr = glib::Handle<SecretValue, SecretValueTraits>;

// The generic-secret schema; DONT_MATCH_NAME so that items are found by their attributes alone.
const SecretSchema* generic_schema() {
  // Static because callers receive a pointer to it. The entry with the null name ends the
  // attribute list.
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// kNoAccess introduces locked items; kFailure introduces the other store errors and input that
// write rejects.
constexpr std::string_view kNoAccess = "Couldn't access platform secure storage: ";
constexpr std::string_view kFailure = "Platform secure storage failure: ";

bool means_no_provider(const GError* e) {
  // Connecting to the bus failed, or nobody owns (or can be activated as) the Secret Service name.
  if (e->domain == G_IO_ERROR) return true;
  // Error codes are numbered per domain, so the domain must be settled before the code means
  // anything.
  if (e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      return true;
    default:
      return false;
  }
}

// The store's own error text, which the operations wrap in their Turkish messages.
std::string store_error_text(const GError* e) {
  if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED)
    return std::string(kNoAccess) + "Secret Service: object locked";
  if (means_no_provider(e))
    return std::string(kFailure) + "No DBus session or Secret Service provider found";
  // Stripping edits the message in place and `e` is const, hence the copy. It removes the bus
  // prefix: "GDBus.Error:org.example.Failed: no space" becomes "no space".
  auto copy = GErrorPtr::adopt(g_error_copy(e));
  if (g_dbus_error_is_remote_error(copy.get())) g_dbus_error_strip_remote_error(copy.get());
  return std::string(kFailure) + "Secret Service: " + copy->message;
}

// Asks for an open session up front, since secrets travel to and from the service through one.
// There is no cancellable, so the caller's thread waits until libsecret answers. A null service
// without an error is reported as a missing provider.
Result<GObjectPtr<SecretService>> connect() {
  GErrorPtr error;
  auto service = GObjectPtr<SecretService>::adopt(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
  if (!service) {
    if (error) return fail(store_error_text(error.get()));
    return fail(std::string(kFailure) + "No DBus session or Secret Service provider found");
  }
  return service;
}

}  // namespace

LibsecretStore::LibsecretStore(std::string service, std::string target)
    : service_(std::move(service)), target_(std::move(target)) {}

std::string LibsecretStore::label_for(std::string_view account) const {
  return std::string(account) + "@" + service_ + ":" + target_ + " (" +
         std::string(kApplicationMarker) + " v" MELVORA_LIBSECRET_VERSION ")";
}

namespace {

// The attribute table borrows the strings; they must outlive it.
GHashTablePtr attributes_for(const std::string& service, const std::string& account,
                            const std::string& target) {
  // Static because the table still points at this text after the function returns. The other three
  // values belong to the caller.
  static const std::string marker(LibsecretStore::kApplicationMarker);
  // Created without free functions, so releasing the table leaves its keys and values alone.
  GHashTable* t = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(t, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(t, const_cast<char*>("username"), const_cast<char*>(account.c_str()));
  g_hash_table_insert(t, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
  g_hash_table_insert(t, const_cast<char*>("application"), const_cast<char*>(marker.c_str()));
  return GHashTablePtr::adopt(t);
}

}  // namespace

std::optional<std::string> LibsecretStore::read(std::string_view account) {
  auto service = connect();
  if (!service) return std::nullopt;
  // A string_view need not end in NUL, but the attribute table needs C strings. This copy must
  // stay alive until the lookup is done.
  const std::string name(account);
  auto attributes = attributes_for(service_, name, target_);
  GErrorPtr error;
  auto value = SecretValuePtr::adopt(secret_service_lookup_sync(
      service->get(), generic_schema(), attributes.get(), nullptr, error.out()));
  // Null stands for both "no such item" and "lookup failed". The two are not told apart, so
  // `error` is never looked at.
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  std::string secret(data ? data : "", data ? length : 0);
  // Tokens are text; anything else is not one of ours.
  if (!is_valid_utf8(secret)) return std::nullopt;
  return secret;
}

Status LibsecretStore::write(std::string_view account, std::string_view secret) {
  // Attributes are C strings and would end at the first NUL: "a\0b" would be filed under "a". Such
  // names are refused before the store is contacted.
  if (account.empty() || account.find('\0') != std::string_view::npos)
    return fail("Keychain erişilemedi: " + std::string(kFailure) +
                "the account name is not usable");
  if (!is_valid_utf8(secret) || secret.find('\0') != std::string_view::npos)
    return fail("Keychain erişilemedi: " + std::string(kFailure) +
                "the secret is not valid UTF-8 text");
  auto service = connect();
  if (!service) return fail("Token kaydedilemedi: " + service.error());
  const std::string name(account);
  auto attributes = attributes_for(service_, name, target_);
  const std::string text(secret);
  auto value = SecretValuePtr::adopt(
      secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
  const std::string label = label_for(account);
  GErrorPtr error;
  // An item in the default collection with the same attributes is updated instead of duplicated,
  // which is what lets a rotated token replace the old one.
  const gboolean ok = secret_service_store_sync(service->get(), generic_schema(), attributes.get(),
                                                SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                value.get(), nullptr, error.out());
  if (!ok) {
    if (error) return fail("Token kaydedilemedi: " + store_error_text(error.get()));
    return fail("Token kaydedilemedi: " + std::string(kFailure) +
                "Secret Service: the item was not stored");
  }
  return {};
}

Status LibsecretStore::remove(std::string_view account) {
  auto service = connect();
  if (!service) return fail("Token silinemedi: " + service.error());
  const std::string name(account);
  auto attributes = attributes_for(service_, name, target_);
  // Search and delete item by item: libsecret's clear skips locked items and still reports success.
  GErrorPtr error;
  // Without SECRET_SEARCH_ALL only one match would come back. SECRET_SEARCH_UNLOCK asks the
  // service to unlock the matches, which may prompt the user.
  auto items = GObjectListPtr::adopt(secret_service_search_sync(
      service->get(), generic_schema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
      error.out()));
  // An empty list is a null pointer too, so failure is recognised by the error alone. With no
  // matches the loop is skipped and the removal succeeds.
  if (error) return fail("Token silinemedi: " + store_error_text(error.get()));
  Status result;
  for (GList* l = items.get(); l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    // An item can still be locked here, for example after the user dismissed the prompt. The loop
    // goes on so the remaining items are deleted anyway.
    if (secret_item_get_locked(item)) {
      if (result)
        result =
            fail("Token silinemedi: " + std::string(kNoAccess) + "Secret Service: object locked");
      continue;
    }
    GErrorPtr item_error;
    if (!secret_item_delete_sync(item, nullptr, item_error.out())) {
      // The first recorded failure wins. If item one is locked, item two is deleted and item three
      // fails, the caller sees the locked message.
      if (result && item_error)
        result = fail("Token silinemedi: " + store_error_text(item_error.get()));
    }
  }
  return result;
}

}  // namespace melvora::session
