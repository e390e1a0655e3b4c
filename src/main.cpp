// Our headers first: Xlib defines `Status` as a macro.
#include "app/memory_policy.h"
#include "composition/startup.h"
#include "core/process.h"

#include <X11/Xlib.h>

int main(int argc, char** argv) {
  // Before anything of ours is set: programs opened for the user get the user's environment.
  melvora::record_start_environment();
  // GTK and WebKit read these at start-up; a user's own setting of any of them wins.
  melvora::memory_policy::apply_environment_defaults();
  // Idle time and the shortcut talk to X from their own threads beside GTK's connection.
  XInitThreads();
  return melvora::run_app(argc, argv);
}
