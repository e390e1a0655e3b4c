/*
 * Posts reports from one worker thread so that capture never waits for the network. capture
 * serialises a report and queues it, and run takes reports out in order and sends each once.
 * mutex_ guards the queue, the stop flag and the drain deadline. Without a Dsn no thread starts
 * and capture does nothing.
 */
#include "bridge/crash_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>

#include "http/http_client.h"
#include "core/json.h"

namespace melvora {

std::string Dsn::store_url() const { return scheme + "://" + host + "/api/" + project_id + "/store/"; }

Result<std::optional<Dsn>> parse_dsn(const std::string& text) {
  if (text.empty()) return std::optional<Dsn>();
  // Group 3 takes the optional port along with the host, so "h:8080" and project 42 lead to
  // "h:8080/api/42/store/".
  static const std::regex kDsn(R"(^(https?)://([0-9a-fA-F]{32})@([A-Za-z0-9.-]+(?::[0-9]{1,5})?)/([0-9]+)$)");
  std::smatch m;
  if (!std::regex_match(text, m, kDsn)) return fail("invalid value for DSN");
  return std::optional<Dsn>(Dsn{m[1], m[2], m[3], m[4]});
}

std::string CrashReporter::default_environment() {
  const char* env = std::getenv("MELVORA_ENVIRONMENT");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : "production";
}

CrashReporter::CrashReporter(std::optional<Dsn> dsn, std::string release, std::string environment)
    : dsn_(std::move(dsn)), release_(std::move(release)), environment_(std::move(environment)) {
  if (dsn_) worker_ = std::thread([this] { run(); });
}

CrashReporter::~CrashReporter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Set under the same lock as stopping_, so the worker never sees the flag without its
    // deadline.
    drain_deadline_ = std::chrono::steady_clock::now() + kDrainLimit;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void CrashReporter::capture(ReportLevel level, std::string_view text) {
  if (!dsn_) return;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  Json report{{"message", std::string(text)},
              {"level", level == ReportLevel::Error ? "error" : "warning"},
              {"release", release_},
              {"environment", environment_},
              {"timestamp", now},
              {"platform", "native"}};
  std::lock_guard lock(mutex_);
  // At 100 waiting reports new ones are dropped, which bounds memory while the endpoint is down.
  // The replace handler keeps invalid UTF-8 in a message from throwing.
  if (queue_.size() < 100) queue_.push_back(report.dump(-1, ' ', false, Json::error_handler_t::replace));
  cv_.notify_one();
}

void CrashReporter::run() {
  using Clock = std::chrono::steady_clock;
  // Once the app quits, the whole drain gets kDrainLimit: a report in flight is cut off then and
  // the rest are dropped, so an unreachable endpoint never holds up "Çıkış".
  auto past_drain = [this] {
    std::lock_guard lock(mutex_);
    return stopping_ && Clock::now() >= drain_deadline_;
  };
  for (;;) {
    std::string body;
    std::chrono::milliseconds limit = kPostLimit;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Waking with an empty queue means stopping; otherwise the queue is drained first.
      if (queue_.empty()) return;
      if (stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_deadline_ - Clock::now());
        if (left.count() <= 0) return;
        // With 500 ms of the drain left, the request gets 500 ms instead of the usual 10 s.
        limit = std::min(limit, left);
      }
      // The report leaves the queue under the lock, but the post runs after its release. Holding
      // it would block capture and deadlock past_drain, which locks the same mutex.
      body = std::move(queue_.front());
      queue_.pop_front();
    }
    http::HttpRequest request;
    request.method = "POST";
    request.url = dsn_->store_url();
    request.headers = {{"Content-Type", "application/json"}, {"X-Report-Key", dsn_->public_key}};
    request.body = std::move(body);
    request.connect_timeout = limit;
    request.total_timeout = limit;
    (void)http::perform(request, past_drain);  // a lost report is not worth a retry storm
  }
}

}  // namespace melvora
