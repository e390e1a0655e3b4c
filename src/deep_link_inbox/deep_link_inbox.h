#pragma once
// Links of our own scheme that arrive before the UI can take them wait here; once the UI has
// asked for pending links, later ones go straight to it as "navigate".
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace melvora::deep_link_inbox {

class DeepLinkInbox {
 public:
  // Gives `link` back when the UI is ready (the caller emits it now); otherwise keeps it as the
  // pending link, replacing an older one, and gives nothing back. Any thread.
  std::optional<std::string> offer(std::string link);

  // Marks the UI ready and takes the pending link out. Any thread.
  std::optional<std::string> take_pending();

 private:
  // One lock for both fields: a link arriving while the UI takes the inbox is either returned
  // here or handed back by offer, never both and never neither.
  std::mutex mutex_;
  std::optional<std::string> pending_;
  bool ready_ = false;
};

// The command `take_pending_deep_link`: the link text, or null.
Json take_pending_deep_link(DeepLinkInbox& inbox);

// Normalised links of `scheme` among process arguments, in their order (start-up arguments and
// a second launch's argument list). Other arguments are skipped.
std::vector<std::string> find_deep_links(std::span<const std::string> args,
                                         std::string_view scheme);

}  // namespace melvora::deep_link_inbox
