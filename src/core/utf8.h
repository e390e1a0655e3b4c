#pragma once
#include <string>
#include <string_view>

namespace melvora {

// Replaces every ill-formed sequence by U+FFFD (one per maximal invalid subpart), keeping the rest.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace melvora
