#include "presence/x_error_trap.h"

#include <mutex>
#include <vector>

namespace melvora::presence {
namespace {

struct Registration {
  Display* display;
  int* error;
};

std::mutex g_mutex;  // guards the registry and the previous handler; no X call is made under it
std::vector<Registration> g_registry;
XErrorHandler g_previous = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_mutex);
    for (const Registration& r : g_registry) {
      if (r.display == display) {
        if (*r.error == 0) *r.error = event->error_code;
        return 0;
      }
    }
    previous = g_previous;
  }
  return previous != nullptr ? previous(display, event) : 0;
}

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display) {
  {
    std::lock_guard lock(g_mutex);
    g_registry.push_back({display_, &error_});
  }
  // (Re)install ours, chaining to whatever handler was there if it was not ours; another
  // library may have replaced it since the last trap.
  XErrorHandler previous = XSetErrorHandler(&on_x_error);
  if (previous != &on_x_error) {
    std::lock_guard lock(g_mutex);
    g_previous = previous;
  }
}

XErrorTrap::~XErrorTrap() {
  XSync(display_, False);  // errors still in flight must land while we are registered
  std::lock_guard lock(g_mutex);
  std::erase_if(g_registry, [this](const Registration& r) { return r.error == &error_; });
}

int XErrorTrap::sync_and_check() {
  XSync(display_, False);
  std::lock_guard lock(g_mutex);
  return error_;
}

void XErrorTrap::clear() {
  std::lock_guard lock(g_mutex);
  error_ = 0;
}

}  // namespace melvora::presence
