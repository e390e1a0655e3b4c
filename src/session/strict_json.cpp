/*
 * Parses record text into JSON and refuses it when the parser reports an error or when an
 * outermost object repeats a key; a stack with one key set per open object tells the nesting
 * depth.
 */
#include "session/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace melvora::session {

std::optional<Json> parse_record_json(std::string_view text) {
  std::vector<std::set<std::string>> objects;
  bool duplicate = false;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!objects.empty()) objects.pop_back();
        break;
      case Json::parse_event_t::key:
        // Size 1 means an object inside no other: {"a":1,"a":2} is refused, {"a":{"b":1,"b":2}}
        // passes.
        if (objects.size() == 1 && !objects.back().insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

}  // namespace melvora::session
