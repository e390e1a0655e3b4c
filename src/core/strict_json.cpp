#include "core/strict_json.h"

#include <set>
#include <string>

namespace melvora {

std::optional<Json> parse_strict_json(std::string_view text, const KeyFilter& watched) {
  bool repeated = false;
  std::set<std::string, std::less<>> seen;
  auto on_event = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is the top-level object itself (an object inside a top-level array is depth 2).
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      if ((!watched || watched(key)) && !seen.insert(key).second) repeated = true;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) return std::nullopt;
  return value;
}

}  // namespace melvora
