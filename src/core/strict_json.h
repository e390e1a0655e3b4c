#pragma once
// JSON for records: a record that names one of its keys twice is unusable. A plain parse keeps
// the last of repeated keys, so what the writer meant is unknown; repeats are caught while
// parsing.
#include <functional>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace melvora {

// Decides which keys of the top-level object must not repeat; keys it refuses may repeat
// (records that ignore unknown keys ignore their repeats too).
using KeyFilter = std::function<bool(std::string_view key)>;

// The parsed value, or nothing when `text` is not JSON or a watched key of the top-level object
// appears twice. Without `watched` every key of that object is watched. Keys of nested objects
// are not checked.
std::optional<Json> parse_strict_json(std::string_view text, const KeyFilter& watched = {});

}  // namespace melvora
