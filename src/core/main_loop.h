#pragma once
// The one way onto the GUI thread: everything that touches a window, the tray or another GTK
// object from elsewhere goes through `post_to_main`.
#include <functional>

namespace melvora {

// Runs `fn` on the thread that owns GLib's default main context (the GTK main loop). Safe from
// any thread. Called from the owning thread, `fn` runs at once; from any other thread it runs on
// a later turn of the loop, posts from one thread in the order they were made. `fn` (with what
// it captured) is destroyed on the owning thread after it ran, or when the loop ends without
// running it.
void post_to_main(std::move_only_function<void()> fn);

}  // namespace melvora
