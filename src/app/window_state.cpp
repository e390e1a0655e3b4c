#include "app/window_state.h"

#include <fstream>
#include <sstream>

#include "core/paths.h"

namespace melvora {

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  Json parsed = Json::parse(text.str(), nullptr, false);
  if (parsed.is_object()) state_ = std::move(parsed);
}

std::filesystem::path WindowStateStore::default_path() {
  auto dir = app_config_dir();
  return dir ? *dir / ".window-state.json" : std::filesystem::path();
}

void WindowStateStore::restore(const std::string& label, GtkWindow* window) const {
  if (!state_.contains(label) || !state_[label].is_object()) return;
  const Json& s = state_[label];
  auto num = [&](const char* key, int& out) {
    if (s.contains(key) && s[key].is_number_integer()) out = s[key].get<int>();
  };
  int w = 0, h = 0, x = INT32_MIN, y = INT32_MIN;
  num("width", w);
  num("height", h);
  num("x", x);
  num("y", y);
  if (w > 0 && h > 0) gtk_window_resize(window, w, h);
  if (x != INT32_MIN && y != INT32_MIN) gtk_window_move(window, x, y);
  if (s.value("decorated", true) == false) gtk_window_set_decorated(window, FALSE);
  if (s.value("maximized", false)) gtk_window_maximize(window);
  if (s.value("fullscreen", false)) gtk_window_fullscreen(window);
}

void WindowStateStore::save(const std::string& label, GtkWindow* window) {
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(window, &w, &h);
  gtk_window_get_position(window, &x, &y);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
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
  std::filesystem::rename(tmp, file_, ec);
}

}  // namespace melvora
