#include "tray/tray_icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <string>

#include "core/glib_handles.h"

extern "C" {
#include "tray_resources.h"  // generated C header without C++ guards
}

namespace melvora::tray {
namespace {

constexpr const char* kPrefix = "/com/ostrana/korvanex/tray/";

std::optional<std::string> read_resource(const char* name) {
  // Registered on first use: a static library would drop an automatic constructor.
  static std::once_flag once;
  std::call_once(once, [] { melvora_tray_register_resource(); });
  GResource* resource = melvora_tray_get_resource();
  if (resource == nullptr) return std::nullopt;
  const std::string path = std::string(kPrefix) + name;
  const auto bytes = glib::GBytesPtr::adopt(
      g_resource_lookup_data(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

}  // namespace

bool is_valid_tray_icon(const std::string& png) {
  // The loader draws whatever rows arrived from a cut-off file; insist on the whole file.
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  static const std::string kEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  if (png.size() < kSignature.size() + kEnd.size() || png.compare(0, 8, kSignature) != 0 ||
      png.compare(png.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    return false;
  }
  const auto loader =
      glib::GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return false;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                    png.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (ok) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    ok = pixbuf != nullptr && gdk_pixbuf_get_width(pixbuf) == kTrayIconSize &&
         gdk_pixbuf_get_height(pixbuf) == kTrayIconSize && gdk_pixbuf_get_has_alpha(pixbuf) &&
         gdk_pixbuf_get_n_channels(pixbuf) == 4;
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
  return ok;
}

Result<TrayIcons> load_tray_icons() {
  auto black = read_resource("tray-black.png");
  auto white = read_resource("tray-white.png");
  if (!black || !white || !is_valid_tray_icon(*black) || !is_valid_tray_icon(*white)) {
    return fail("Failed to load tray icon");
  }
  return TrayIcons{std::move(*black), std::move(*white)};
}

}  // namespace melvora::tray
