#include <X11/Xlib.h>

#include "app/memory_policy.h"
#include "composition/startup.h"

int main(int argc, char** argv) {
  // GTK and WebKit read these at start-up; a user's own setting of any of them wins.
  melvora::memory_policy::apply_environment_defaults();
  // Idle time and the shortcut talk to X from their own threads beside GTK's connection.
  XInitThreads();
  return melvora::run_app(argc, argv);
}
