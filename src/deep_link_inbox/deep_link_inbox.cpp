/*
 * Holds at most one link until the UI first asks, then hands later ones straight back to the
 * caller.
 */
#include "deep_link_inbox/deep_link_inbox.h"

#include "deep_link_inbox/url_normalize.h"

namespace melvora::deep_link_inbox {

std::optional<std::string> DeepLinkInbox::offer(std::string link) {
  std::lock_guard lock(mutex_);
  if (ready_) return link;
  pending_ = std::move(link);
  return std::nullopt;
}

std::optional<std::string> DeepLinkInbox::take_pending() {
  std::lock_guard lock(mutex_);
  // Set even when nothing was pending, so from this call on offer stops storing.
  ready_ = true;
  return std::exchange(pending_, std::nullopt);
}

Json take_pending_deep_link(DeepLinkInbox& inbox) {
  auto link = inbox.take_pending();
  return link ? Json(*link) : Json(nullptr);
}

std::vector<std::string> find_deep_links(std::span<const std::string> args,
                                         std::string_view scheme) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    auto link = normalize_link(arg);
    // The scheme is compared after normalising, so capitals in an argument's scheme don't matter.
    if (link && link_scheme(*link) == scheme) links.push_back(std::move(*link));
  }
  return links;
}

}  // namespace melvora::deep_link_inbox
