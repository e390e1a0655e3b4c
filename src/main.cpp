#include <X11/Xlib.h>

#include "startup.h"

int main(int argc, char** argv) {
  // Idle time and the shortcut talk to X from their own threads beside GTK's connection.
  XInitThreads();
  return melvora::run_app(argc, argv);
}
