#pragma once
// Shared fixtures for the session tests: a settable clock, an event recorder, captured crash
// reports, file helpers, and a store wrapper that refuses chosen accounts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/log.h"
#include "session/secret_store.h"

namespace melvora::testing {

// Only wall-clock time is under the test's control. monotonic() follows the real steady clock, so
// set() does not move intervals measured with it, and sleep_for() returns at once without
// advancing either.
class ManualClock final : public Clock {
 public:
  // The fixed default start keeps time-dependent results the same from run to run.
  explicit ManualClock(
      std::chrono::system_clock::time_point start =
          std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)))
      : now_(start) {}
  std::chrono::system_clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::steady_clock::time_point monotonic() override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds) override {}
  void set(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }

 private:
  std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
};

// Keeps events in the order in which emit gets the lock. The name is copied into a string because
// a string_view may not outlive the call.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Collects what would go to crash reporting while alive.
class CapturedReports {
 public:
  // The sink captures this, so the object must stay where it is; the mutex member already rules
  // out copying and moving.
  CapturedReports() {
    set_report_sink([this](ReportLevel level, std::string_view text) {
      std::lock_guard lock(mutex_);
      reports_.emplace_back(level, std::string(text));
    });
  }
  // Unregisters before the members go away, since the sink uses both the mutex and the vector.
  ~CapturedReports() { set_report_sink(nullptr); }
  std::vector<std::pair<ReportLevel, std::string>> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<ReportLevel, std::string>> reports_;
};

// A file that cannot be opened gives nullopt and an empty one gives "", so tests can tell the two
// apart. Binary mode keeps the bytes exact for comparison.
inline std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Passes everything to the real store except writes and removals of the accounts named.
class RefusingStore final : public session::SecretStore {
 public:
  // inner is kept by reference and must outlive this wrapper.
  RefusingStore(session::SecretStore& inner, std::set<std::string> refuse_writes,
                std::set<std::string> refuse_removals = {})
      : inner_(inner),
        refuse_writes_(std::move(refuse_writes)),
        refuse_removals_(std::move(refuse_removals)) {}
  std::optional<std::string> read(std::string_view account) override {
    return inner_.read(account);
  }
  Status write(std::string_view account, std::string_view secret) override {
    // A refused write returns before reaching inner, so whatever was stored under that account
    // stays as it was. The string is built because this set cannot be searched with a string_view.
    if (refuse_writes_.contains(std::string(account)))
      return fail(
          "Token kaydedilemedi: Couldn't access platform secure storage: Secret Service: object "
          "locked");
    return inner_.write(account, secret);
  }
  Status remove(std::string_view account) override {
    if (refuse_removals_.contains(std::string(account)))
      return fail(
          "Token silinemedi: Couldn't access platform secure storage: Secret Service: object "
          "locked");
    return inner_.remove(account);
  }

 private:
  session::SecretStore& inner_;
  std::set<std::string> refuse_writes_;
  std::set<std::string> refuse_removals_;
};

// Keyring tests change the keyring they run against, so they only run inside the wrapper scripts.
inline bool in_private_keyring() {
  // Only the variable's presence counts; even an empty value passes.
  return std::getenv("MELVORA_TEST_PRIVATE_KEYRING") != nullptr;
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a void function such
// as SetUp, where it also keeps the test body from running. The do/while makes it a single
// statement, and the full qualification lets it expand in any namespace.
#define MELVORA_REQUIRE_PRIVATE_KEYRING()                                                   \
  do {                                                                                      \
    if (!::melvora::testing::in_private_keyring())                                             \
      GTEST_SKIP() << "needs the private keyring session of tests/session/with_keyring.sh"; \
  } while (0)

}  // namespace melvora::testing
