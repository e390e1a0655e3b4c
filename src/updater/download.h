#pragma once
// The updater's own HTTP: a small GET into memory (the update answer) and a streaming download
// into a private file, both over the host's HTTP client, following up to five redirects.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "update_verify/package_limits.h"

namespace melvora::updater {

inline constexpr const char* kCutShort = "Güncelleme indirmesi yarıda kesildi";
inline constexpr const char* kUnreachable = "Güncelleme sunucusuna ulaşılamadı";
inline constexpr const char* kInsecureUrl = "Güncelleme paketi yalnızca güvenli bağlantıyla (https) indirilir";
inline constexpr const char* kForeignRedirect =
    "Güncelleme indirmesi başka bir sunucuya yönlendirildi; güvenlik için durduruldu";
inline constexpr const char* kTooSlow = "Güncelleme indirmesi süre sınırında bitmedi; lütfen yeniden deneyin";
inline constexpr const char* kCancelled = "Güncelleme indirmesi iptal edildi";

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind;
  std::optional<uint64_t> content_length;  // Started: when the server announced one
  uint64_t chunk_length = 0;               // Progress
};
using DownloadListener = std::function<void(const DownloadEvent&)>;

struct HttpOptions {
  long connect_timeout_seconds = 30;
  // A transfer slower than one byte per second for this long counts as cut off.
  long stall_seconds = 60;
  // The whole download, every hop included: a trickle must not hold the updater for ever.
  std::chrono::seconds deadline{3600};
  uint64_t max_bytes = kMaxPackageBytes;
  // Left free on the download's file system (temporary folders often live in memory).
  uint64_t free_space_reserve = uint64_t{64} << 20;
  // Plain http to a loopback host, for development builds and their stand-in server; anything
  // else must be https.
  bool allow_loopback_http = false;
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// The rule for every URL the updater fetches: https, or http to a loopback host when allowed.
Status check_url(const std::string& url, const HttpOptions& options);

// GET into memory (small answers only: at most 1 MiB). Redirects stay on the URL's origin.
Result<HttpAnswer> http_get(const std::string& url, const HttpOptions& options = {});

// Streams `url` into a new file (mode 0600, created exclusively) at `target`, whose folder must
// exist and belong to the user alone; redirects stay on the URL's origin, the size is capped and
// free space is watched while writing. `cancelled` is polled throughout; true stops with
// kCancelled. On any failure the partial file is removed.
Status download_file(const std::string& url, const std::filesystem::path& target,
                     const DownloadListener& on_event, const HttpOptions& options = {},
                     const std::function<bool()>& cancelled = {});

}  // namespace melvora::updater
