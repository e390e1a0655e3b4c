#pragma once
// Crash reporting: "Desktop: ..." messages queued and posted off the calling thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/result.h"

namespace melvora {

struct Dsn {
  std::string scheme;
  std::string public_key;  // 32 hex digits
  std::string host;        // may carry ":port"
  std::string project_id;  // digits
  std::string store_url() const;
};

// Empty text means reporting is off (nullopt); anything unparsable is an error.
Result<std::optional<Dsn>> parse_dsn(const std::string& text);

class CrashReporter {
 public:
  // One report may take this long; the drain of the queue at exit, all of them together.
  static constexpr std::chrono::milliseconds kPostLimit{10'000};
  static constexpr std::chrono::milliseconds kDrainLimit{2'000};

  CrashReporter(std::optional<Dsn> dsn, std::string release, std::string environment);
  ~CrashReporter();
  void capture(ReportLevel level, std::string_view text);
  // Release "korvanex-desktop@<version>", environment from the process environment else "production".
  static std::string default_environment();

 private:
  void run();
  std::optional<Dsn> dsn_;
  std::string release_, environment_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point drain_deadline_;
  std::thread worker_;
};

}  // namespace melvora
