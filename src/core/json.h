#pragma once
// Host records keep their keys in the order they are written, so one JSON type is used everywhere.
#include <nlohmann/json.hpp>

namespace melvora {
using Json = nlohmann::ordered_json;
}  // namespace melvora
