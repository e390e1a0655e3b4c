#pragma once
// JSON parsing for records: a record whose own keys repeat is unusable, not "last one wins".
#include <optional>
#include <string_view>

#include "core/json.h"

namespace melvora::session {

// Nothing when the text is not JSON or when the top-level object names a key twice.
std::optional<Json> parse_record_json(std::string_view text);

}  // namespace melvora::session
