#pragma once
// The updater's own HTTP: a small GET into memory (the update answer) and a streaming download
// into a private file, both over the host's HTTP client, following up to five redirects.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace melvora::updater {

inline constexpr const char* kCutShort = "Güncelleme indirmesi yarıda kesildi";
inline constexpr const char* kNoSpace = "Güncelleme için diskte yeterli yer yok";
inline constexpr const char* kUnreachable = "Güncelleme sunucusuna ulaşılamadı";

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<uint64_t> content_length;  // Started: when the server announced one
  uint64_t chunk_length = 0;               // Progress
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

struct HttpOptions {
  long connect_timeout_seconds = 30;
  // A transfer slower than one byte per second for this long counts as cut off; a slow but
  // moving one may take as long as it needs.
  long stall_seconds = 60;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// GET into memory (small answers only: at most 1 MiB).
Result<HttpAnswer> http_get(const std::string& url, const HttpOptions& options = {});

// Streams `url` into a new file (mode 0600, created exclusively) at `target`, whose folder must
// exist and belong to the user alone. On any failure the partial file is removed.
Status download_file(const std::string& url, const std::filesystem::path& target,
                     const DownloadListener& on_event, const HttpOptions& options = {});

}  // namespace melvora::updater
