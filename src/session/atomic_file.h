#pragma once
// Replacing a small file so that a crash leaves either the old or the new content, never a torn
// one.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace melvora::session {

// Writes `bytes` to a new file beside `target`, flushes it to the device and renames it over
// `target`. The error is the system's text (strerror), e.g. "Permission denied".
Status replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace melvora::session
