#pragma once
// Checking a delivered folder weeks later: every file its ASC MHL history lists is read again
// from the device and hashed; missing, changed and unlisted files are reported, the check is
// added to the history as a generation of its own, and a report is written beside the footage.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "file_ops/ascmhl.h"

namespace melvora::file_ops {

inline constexpr std::string_view kVerifyProgressEvent = "delivery-verify-progress";

struct VerifyProgress {
  uint64_t file_index = 0;
  uint64_t total_files = 0;
  std::string file_name;
  uint64_t bytes_done = 0;
  uint64_t total_bytes = 0;
  double percent = 0;
  bool done = false;
};
void to_json(Json& j, const VerifyProgress& p);

struct DeliveryCheck {
  bool success = false;  // nothing missing, changed, new or unreadable, and not cancelled
  bool cancelled = false;
  std::string folder;
  uint64_t verified_files = 0;
  std::vector<std::string> missing_files;
  std::vector<std::string> changed_files;
  std::vector<std::string> new_files;
  std::vector<std::string> errors;  // unreadable files, chain problems, writing problems
  std::string generation_path;      // empty when none was written (cancelled)
  std::string report_path;
};
void to_json(Json& j, const DeliveryCheck& c);

// Digest of a file as the device holds it (cached pages dropped first); `on_bytes` gets the
// bytes read so far after every chunk; a set `cancel` stops with "İşlem iptal edildi".
Result<uint64_t> device_digest(const std::string& path, const std::atomic<bool>* cancel,
                               const std::function<void(uint64_t)>& on_bytes);

using VerifyProgressSink = std::function<void(const VerifyProgress&)>;

// The whole check. Rejects a folder that does not exist or has no history; a cancelled check
// adds nothing to the history.
Result<DeliveryCheck> verify_delivery(const std::string& folder, const std::atomic<bool>& cancel,
                                      const VerifyProgressSink& progress, const MhlCreator& creator,
                                      Clock& clock);

// The command behind "Teslimatı Doğrula": one check at a time, progress as
// "delivery-verify-progress" events at most every 150 ms, cancellable from any thread.
class DeliveryVerifier {
 public:
  explicit DeliveryVerifier(std::string tool_version, Clock& clock = SystemClock::instance())
      : tool_version_(std::move(tool_version)), clock_(clock) {}
  Result<DeliveryCheck> verify(EventSink& sink, const std::string& folder);
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }

 private:
  std::string tool_version_;
  Clock& clock_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
};

}  // namespace melvora::file_ops
