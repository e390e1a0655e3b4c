#pragma once
// Release versions as the updater and its installer helper read them.
#include <string>
#include <string_view>

namespace melvora::updater {

// Versions by their first three dot-separated numbers; missing or non-numeric parts count as 0.
int compare_versions(std::string_view a, std::string_view b);

// A version that may name a file: only characters that a Debian version may hold.
bool safe_version(std::string_view v);

}  // namespace melvora::updater
