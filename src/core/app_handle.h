#pragma once
// What non-GUI parts need of the application: window operations posted to the GUI thread,
// event emission and exit. Every method is safe to call from any thread; failures are ignored.
#include <functional>
#include <string>

#include "core/event_sink.h"

namespace melvora {

class AppHandle : public EventSink {
 public:
  // Show, unminimize, focus the window with this label, each failure ignored. False when no
  // such window exists (the call itself is asynchronous when made off the GUI thread).
  virtual bool bring_forward(const std::string& label) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  // Runs `fn` on the GUI thread (at once when already there).
  virtual void run_on_main(std::function<void()> fn) = 0;
  // Ends the process with this code after the GUI loop unwinds.
  virtual void exit(int code) = 0;
};

}  // namespace melvora
