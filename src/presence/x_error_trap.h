#pragma once
// Catches X protocol errors of one of our own X connections instead of letting Xlib's default
// handler end the process. Errors of other connections (GDK's) go to the handler that was
// installed before ours.
#include <X11/Xlib.h>

namespace melvora::presence {

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Flushes the connection so pending errors arrive, then returns the first error code (0: none).
  int sync_and_check();
  void clear();

 private:
  Display* display_;
  int error_ = 0;
};

}  // namespace melvora::presence
