#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace melvora {

// Replaces every ill-formed sequence by U+FFFD (one per maximal invalid subpart), keeping the rest.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The code point whose encoding starts at byte `at` (< bytes.size()); `length` is set to the
// bytes it spans. An ill-formed sequence (overlong, surrogate, above U+10FFFF, cut short) is
// U+FFFD spanning its maximal invalid subpart, the same unit utf8_lossy replaces, so a walk with
// it visits every byte once.
char32_t decode_code_point(std::string_view bytes, size_t at, size_t& length);

}  // namespace melvora
