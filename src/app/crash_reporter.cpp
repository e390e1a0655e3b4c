/*
 * Sends crash reports to an ingest server from a background thread, so that capture() never waits
 * for the network. capture() serialises a report into queue_, and run() takes one at a time and
 * posts it. mutex_ guards queue_ and stopping_, and cv_ wakes the worker. Without a DSN there is
 * no thread and capture() does nothing.
 */
#include "app/crash_reporter.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <regex>

#include "core/json.h"

namespace melvora {

std::string Dsn::store_url() const { return scheme + "://" + host + "/api/" + project_id + "/store/"; }

Result<std::optional<Dsn>> parse_dsn(const std::string& text) {
  // Empty text is a valid setting that turns reporting off; only malformed text is an error.
  if (text.empty()) return std::optional<Dsn>();
  static const std::regex kDsn(R"(^(https?)://([0-9a-fA-F]{32})@([A-Za-z0-9.-]+(?::[0-9]{1,5})?)/([0-9]+)$)");
  std::smatch m;
  if (!std::regex_match(text, m, kDsn)) return fail("invalid value for DSN");
  // Group 0 is the whole match, so the fields start at 1; the host group includes a port if one
  // was given.
  return std::optional<Dsn>(Dsn{m[1], m[2], m[3], m[4]});
}

std::string CrashReporter::default_environment() {
  const char* env = std::getenv("MELVORA_ENVIRONMENT");
  return env && *env ? env : "production";
}

CrashReporter::CrashReporter(std::optional<Dsn> dsn, std::string release, std::string environment)
    : dsn_(std::move(dsn)), release_(std::move(release)), environment_(std::move(environment)) {
  if (dsn_) worker_ = std::thread([this] { run(); });
}

// Joins only after the queue has drained, and each report still waiting may take up to its 10
// second timeout.
CrashReporter::~CrashReporter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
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
  // With 100 reports waiting, further ones are dropped. The replace handler keeps invalid UTF-8 in
  // the text from making dump() throw.
  if (queue_.size() < 100) queue_.push_back(report.dump(-1, ' ', false, Json::error_handler_t::replace));
  cv_.notify_one();
}

void CrashReporter::run() {
  for (;;) {
    std::string body;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Tests the queue, not stopping_, so reports captured before shutdown still go out.
      if (queue_.empty()) return;
      body = std::move(queue_.front());
      queue_.pop_front();
    }
    CURL* curl = curl_easy_init();
    if (!curl) continue;
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, ("X-Report-Key: " + dsn_->public_key).c_str());
    const std::string url = dsn_->store_url();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a threaded process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Swallows the reply, which libcurl would otherwise print to stdout.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t n, void*) -> size_t { return size * n; });
    curl_easy_perform(curl);  // a lost report is not worth a retry storm
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
}

}  // namespace melvora
