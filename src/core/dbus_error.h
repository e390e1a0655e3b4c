#pragma once
// The text of a D-Bus call's error without the "GDBus.Error:<name>: " prefix GIO puts on errors
// that came from the peer: that prefix means nothing to whoever reads the log.
#include <gio/gio.h>

#include <string>

#include "core/glib_handles.h"

namespace melvora::glib {

inline std::string dbus_message_of(const GErrorPtr& error) {
  if (error) g_dbus_error_strip_remote_error(error.get());
  return message_of(error);
}

}  // namespace melvora::glib
