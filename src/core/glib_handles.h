#pragma once
// Owners for GLib and GObject references: one move-only handle, told how to drop (and, where
// the type allows, take) a reference by a small traits type.
//
// How a handle gets its pointer is always spelled out:
// - `Handle::adopt(p)` takes over a reference the caller already owns (GLib's "transfer full":
//   what `*_new`, `*_dup` and `*_get_sync` functions return);
// - `Handle::ref(p)` takes a reference of its own (for "transfer none" results, borrowed
//   pointers and callback arguments);
// - `handle.out()` hands a `T**` to an API that fills it (`GError**` and other out-parameters).
//
// A type of another library gets an owner by naming its traits:
//   struct SecretValueTraits { static void release(SecretValue* v) { secret_value_unref(v); } };
//   using SecretValuePtr = melvora::glib::Handle<SecretValue, SecretValueTraits>;
#include <glib-object.h>
#include <glib.h>

#include <concepts>
#include <string>
#include <utility>

namespace melvora::glib {

template <class Traits, class T>
concept CanRef = requires(T* p) {
  { Traits::ref(p) };
};

template <class T, class Traits>
class Handle {
 public:
  using element_type = T;

  Handle() noexcept = default;
  Handle(std::nullptr_t) noexcept {}
  ~Handle() { reset(); }

  Handle(Handle&& other) noexcept : ptr_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Takes over the caller's reference; nothing is added.
  [[nodiscard]] static Handle adopt(T* p) noexcept {
    Handle h;
    h.ptr_ = p;
    return h;
  }

  // Adds a reference of the handle's own; the caller keeps whatever it had.
  [[nodiscard]] static Handle ref(T* p)
    requires CanRef<Traits, T>
  {
    Handle h;
    if (p != nullptr) h.ptr_ = static_cast<T*>(Traits::ref(p));
    return h;
  }

  // A second owner of the same object (a new reference).
  [[nodiscard]] Handle share() const
    requires CanRef<Traits, T>
  {
    return ref(ptr_);
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // Gives the reference back to the caller, who must drop it.
  [[nodiscard]] T* release() noexcept { return std::exchange(ptr_, nullptr); }

  // Drops the held reference and adopts `p`.
  void reset(T* p = nullptr) noexcept {
    if (T* old = std::exchange(ptr_, p); old != nullptr) Traits::release(old);
  }

  // For out-parameters: drops what is held, then lets the callee store an owned reference.
  [[nodiscard]] T** out() noexcept {
    reset();
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

template <class T, class Traits>
bool operator==(const Handle<T, Traits>& h, std::nullptr_t) noexcept {
  return h.get() == nullptr;
}

struct GObjectTraits {
  static void release(gpointer p) { g_object_unref(p); }
  static gpointer ref(gpointer p) { return g_object_ref(p); }
};
struct GErrorTraits {
  static void release(GError* e) { g_error_free(e); }
};
struct GFreeTraits {
  static void release(gpointer p) { g_free(p); }
};
struct GStrvTraits {
  static void release(gchar** v) { g_strfreev(v); }
};
struct GVariantTraits {
  static void release(GVariant* v) { g_variant_unref(v); }
  // Sinks a floating variant, so that ref() owns the one reference of a freshly built one.
  static GVariant* ref(GVariant* v) { return g_variant_ref_sink(v); }
};
struct GBytesTraits {
  static void release(GBytes* b) { g_bytes_unref(b); }
  static GBytes* ref(GBytes* b) { return g_bytes_ref(b); }
};
struct GHashTableTraits {
  static void release(GHashTable* t) { g_hash_table_unref(t); }
  static GHashTable* ref(GHashTable* t) { return g_hash_table_ref(t); }
};
struct GKeyFileTraits {
  static void release(GKeyFile* k) { g_key_file_unref(k); }
  static GKeyFile* ref(GKeyFile* k) { return g_key_file_ref(k); }
};
struct GSourceTraits {
  static void release(GSource* s) { g_source_unref(s); }
  static GSource* ref(GSource* s) { return g_source_ref(s); }
};
struct GMainContextTraits {
  static void release(GMainContext* c) { g_main_context_unref(c); }
  static GMainContext* ref(GMainContext* c) { return g_main_context_ref(c); }
};
struct GMainLoopTraits {
  static void release(GMainLoop* l) { g_main_loop_unref(l); }
  static GMainLoop* ref(GMainLoop* l) { return g_main_loop_ref(l); }
};
// A list that owns one reference of each GObject in it, as `*_search_sync` and friends return.
struct GObjectListTraits {
  static void release(GList* l) { g_list_free_full(l, g_object_unref); }
};

template <class T>
using GObjectPtr = Handle<T, GObjectTraits>;
using GErrorPtr = Handle<GError, GErrorTraits>;
using GCharPtr = Handle<gchar, GFreeTraits>;
using GStrvPtr = Handle<gchar*, GStrvTraits>;
using GVariantPtr = Handle<GVariant, GVariantTraits>;
using GBytesPtr = Handle<GBytes, GBytesTraits>;
using GHashTablePtr = Handle<GHashTable, GHashTableTraits>;
using GKeyFilePtr = Handle<GKeyFile, GKeyFileTraits>;
using GSourcePtr = Handle<GSource, GSourceTraits>;
using GMainContextPtr = Handle<GMainContext, GMainContextTraits>;
using GMainLoopPtr = Handle<GMainLoop, GMainLoopTraits>;
using GObjectListPtr = Handle<GList, GObjectListTraits>;

// The message of an error, or `fallback` when there is none.
inline std::string message_of(const GErrorPtr& error, std::string fallback = "unknown error") {
  return error ? std::string(error->message) : std::move(fallback);
}

}  // namespace melvora::glib
