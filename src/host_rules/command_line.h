#pragma once
// The few options the program answers itself. They are decided from the arguments alone, before
// GTK or D-Bus start, so --help and --version work without a display or a running instance.
#include <span>
#include <string>
#include <string_view>

namespace melvora::command_line {

enum class Action {
  run,          // start, or hand the arguments (links among them) to the running instance
  help,         // print `text` to standard output, exit 0
  version,      // print `text` to standard output, exit 0
  usage_error,  // print `text` to standard error, exit 2
};

struct Decision {
  Action action = Action::run;
  std::string text;
  int exit_code = 0;
};

// `args` without the program name. The first of --help, --version or an unknown option decides;
// "--" ends the options, and every argument that does not begin with "-" (a korvanex:// link,
// anything else the desktop passes) is left to the application.
Decision decide(std::span<const std::string_view> args);

// Prints the decision's text where it belongs; returns its exit code.
int answer(const Decision& decision);

}  // namespace melvora::command_line
