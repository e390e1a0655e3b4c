/*
 * Orders release versions numerically and limits which characters a version may contain.
 */
#include "update_verify/version.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace melvora::updater {
namespace {

std::array<uint64_t, 3> version_parts(std::string_view v) {
  std::array<uint64_t, 3> parts{};
  for (size_t i = 0; i < 3; ++i) {
    const auto dot = v.find('.');
    const std::string_view part = v.substr(0, dot);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // The whole part must be a number that fits: "1.2.3-rc1" gives {1, 2, 0}.
    parts[i] = (ec == std::errc() && end == part.data() + part.size() && !part.empty()) ? n : 0;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const auto x = version_parts(a), y = version_parts(b);
  // Arrays compare from the first part on, so 1.10.0 is above 1.9.9.
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Allows no slash, space or control character, and at most 64 characters.
bool safe_version(std::string_view v) {
  return !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '~' || c == '-';
  });
}

}  // namespace melvora::updater
