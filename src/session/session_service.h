#pragma once
// The signed-in user's token pair: storing it, ending it and trading the refresh token for a new
// pair at the platform. Created once by the app and shared by the session commands.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/event_sink.h"
#include "core/json.h"
#include "core/result.h"
#include "session/secret_store.h"

namespace melvora::session {

// The platform's answer to a refresh, when it is usable.
struct RefreshResponse {
  std::string access_token;
  std::string refresh_token;
  uint64_t expires_in = 0;
};

// Decodes the body of a 2xx answer. Nothing when the text is not JSON, not an object, names a key
// twice, holds a value of the wrong type, or lacks a usable field (access token under 21 bytes).
std::optional<RefreshResponse> decode_refresh_response(std::string_view text);

struct RefreshOutcome {
  enum class Kind { Rotated, SessionDead, Transient };
  Kind kind = Kind::Transient;
  std::string token;  // the usable access token when rotated

  static RefreshOutcome rotated(std::string token) { return {Kind::Rotated, std::move(token)}; }
  static RefreshOutcome session_dead() { return {Kind::SessionDead, {}}; }
  static RefreshOutcome transient() { return {Kind::Transient, {}}; }
};

// {"outcome": "rotated", "token": ...}, {"outcome": "session-dead"} or {"outcome": "transient"}.
void to_json(Json& j, const RefreshOutcome& outcome);

inline constexpr std::string_view kRefreshPath = "/api/auth/refresh-token";
inline constexpr std::chrono::milliseconds kRefreshTimeLimit{10'000};

class SessionService {
 public:
  // `origin` is the platform's production origin (scheme and host, no trailing slash).
  SessionService(SecretStore& store, EventSink& events, Clock& clock, std::string origin,
                 std::chrono::milliseconds refresh_time_limit = kRefreshTimeLimit);

  // Read the store without the session lock; null when nothing can be read. Main thread.
  Json get_auth_token();
  Json get_refresh_token();

  // Stores both tokens (rolling both back when a write fails) and emits "session-refreshed".
  Status start_session(const std::string& access_token, const std::string& refresh_token,
                       uint64_t expires_in);

  // Removes both tokens and always emits "session-expired"; failures are only logged.
  void end_session();

  // `api_url` is accepted for the UI's sake and ignored: tokens only ever go to the origin above.
  RefreshOutcome refresh_session(const std::string& api_url);

 private:
  RefreshOutcome refresh_locked();

  SecretStore& store_;
  EventSink& events_;
  Clock& clock_;
  const std::string origin_;
  const std::chrono::milliseconds time_limit_;

  // The session lock: start, end and refresh run one at a time, each for its whole run.
  std::mutex mutex_;
  std::optional<std::string> last_access_token_;
  std::optional<std::chrono::system_clock::time_point> refreshed_at_;
};

}  // namespace melvora::session
