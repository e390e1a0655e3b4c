#include <X11/Xlib.h>

#include <cstdlib>

#include "composition/startup.h"

int main(int argc, char** argv) {
  // WebKit's DMA-BUF renderer shows blank windows on some NVIDIA and Wayland setups; the user's
  // own choice, when set, wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  // Idle time and the shortcut talk to X from their own threads beside GTK's connection.
  XInitThreads();
  return melvora::run_app(argc, argv);
}
