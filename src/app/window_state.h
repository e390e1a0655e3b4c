#pragma once
// Remembers size, position, maximized, visible, decorations and fullscreen per window label in
// ".window-state.json" in the app's configuration folder.
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "core/json.h"

namespace melvora {

class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path file);

  // Applies the remembered geometry (never visibility: start-up decides that).
  void restore(const std::string& label, GtkWindow* window) const;
  // Records the window's current state and writes the file.
  void save(const std::string& label, GtkWindow* window);

  static std::filesystem::path default_path();

 private:
  void write() const;
  std::filesystem::path file_;
  Json state_ = Json::object();
};

}  // namespace melvora
