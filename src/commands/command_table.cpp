#include "commands/command_table.h"

#include "commands/services.h"

namespace melvora {

void register_commands(Application& app, Services& services) {
  Dispatcher& d = app.dispatcher();
  (void)d;
  (void)services;
}

}  // namespace melvora
