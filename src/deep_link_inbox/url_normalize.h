#pragma once
// Links are carried as the WHATWG URL Standard serialises them, so that the UI sees the same
// text that its own URL parser would produce for the same input.
// One difference remains: host names of http(s)-like schemes that are not plain ASCII, or hold
// "xn--" labels, go through GLib's IDNA conversion instead of UTS #46 processing, so a few
// exotic names map or fail differently. Links of our own scheme never reach that path.
#include <optional>
#include <string>
#include <string_view>

namespace melvora::deep_link_inbox {

// Parses `text` as an absolute URL (no base) and returns its normalised serialisation, or
// nothing when it is not a valid absolute URL. Invalid UTF-8 is read as U+FFFD.
std::optional<std::string> normalize_link(std::string_view text);

// The scheme of an already normalised link ("korvanex" for "korvanex://x"), empty if none.
std::string_view link_scheme(std::string_view normalized);

}  // namespace melvora::deep_link_inbox
