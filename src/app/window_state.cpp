/*
 * Keeps one JSON object, keyed by window label, in memory and on disk. The constructor loads it,
 * restore applies one entry to a GTK window, and save replaces an entry and rewrites the file at
 * once. Failures to open or write the file are not reported; the state then lives in memory alone.
 */
#include "app/window_state.h"

#include <fstream>
#include <sstream>

#include "bridge/window_state_record.h"
#include "core/paths.h"

namespace melvora {

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, false);
  // A missing, malformed or non-object file leaves state_ as the empty object, which the lookups
  // by label depend on.
  if (parsed.is_object()) state_ = std::move(parsed);
}

std::filesystem::path WindowStateStore::default_path() {
  auto dir = app_config_dir();
  return dir ? *dir / ".window-state.json" : std::filesystem::path();
}

void WindowStateStore::restore(const std::string& label, GtkWindow* window) const {
  // The check comes first because operator[] on a const Json must not be given a missing key.
  if (!state_.contains(label)) return;
  const RememberedWindow s = remembered_window(state_[label]);
  if (s.width && s.height && *s.width > 0 && *s.height > 0) gtk_window_resize(window, *s.width, *s.height);
  if (s.x && s.y) gtk_window_move(window, *s.x, *s.y);
  if (!s.decorated) gtk_window_set_decorated(window, FALSE);
  if (s.maximized) gtk_window_maximize(window);
  if (s.fullscreen) gtk_window_fullscreen(window);
}

void WindowStateStore::save(const std::string& label, GtkWindow* window) {
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A window that isn't realized yet has no GdkWindow, so maximized and fullscreen are recorded as
  // false.
  const GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  state_[label] = Json{{"width", w},
                       {"height", h},
                       {"x", x},
                       {"y", y},
                       {"maximized", (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0},
                       {"visible", gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE},
                       {"decorated", gtk_window_get_decorated(window) != FALSE},
                       {"fullscreen", (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0}};
  write();
}

void WindowStateStore::write() const {
  if (file_.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  // Write beside and rename so a crash never leaves half a file.
  const auto tmp = file_.parent_path() / (file_.filename().string() + ".tmp");
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return;
    out << state_.dump(2);
    if (!out.flush()) return;
  }
  // The inner block has closed the stream by now, and a failed open or flush has already returned,
  // so the previous file stays in place in those cases.
  std::filesystem::rename(tmp, file_, ec);
}

}  // namespace melvora
