#include <string_view>
#include <vector>

// Our headers before Xlib's: Xlib defines `Status` as a macro.
#include "bridge/memory_policy.h"
#include "host_rules/command_line.h"
#include "composition/startup.h"
#include "core/process.h"

#include <X11/Xlib.h>

int main(int argc, char** argv) {
  // --help, --version and a mistyped option are answered before anything needs a display.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto decision = melvora::command_line::decide(args);
      decision.action != melvora::command_line::Action::run)
    return melvora::command_line::answer(decision);
  // Before anything of ours is set: programs opened for the user get the user's environment.
  melvora::record_start_environment();
  // GTK and WebKit read these at start-up; a user's own setting of any of them wins.
  melvora::memory_policy::apply_environment_defaults();
  // Idle time and the shortcut talk to X from their own threads beside GTK's connection.
  XInitThreads();
  return melvora::run_app(argc, argv);
}
