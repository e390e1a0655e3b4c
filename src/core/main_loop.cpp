/*
 * Moves the callable to the heap so that GLib can carry it to the main loop and free it through
 * the destroy callback.
 */
#include "core/main_loop.h"

#include <glib.h>

namespace melvora {

void post_to_main(std::move_only_function<void()> fn) {
  using Fn = std::move_only_function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

}  // namespace melvora
