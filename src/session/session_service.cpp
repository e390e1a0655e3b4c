/*
 * Runs the life cycle of the token pair: the store keeps it, the server renews it and events tell
 * the windows. Starting, ending and refreshing do their work under one mutex, network request
 * included, while the two getters go straight to the store. A refresh tries the cached token, then
 * the stored refresh token, the POST, the decoding, the two writes and the event, and leaves at
 * the first step that settles the outcome. The cached token and its time are set together by a
 * successful refresh and cleared together when a session starts or ends.
 */
#include "session/session_service.h"

#include "core/log.h"
#include "core/strict_json.h"
#include "session/http_post.h"

namespace melvora::session {
namespace {

// Counted in bytes: 20 are refused and 21 accepted. start_session and decode_refresh_response
// share this limit.
constexpr size_t kMinAccessTokenBytes = 21;

// A JSON text field: absent and null both mean missing; any other non-string is unusable.
enum class Field { Missing, Present, Invalid };

// `out` is written only for Present, so callers must check the result before they use it.
Field text_field(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Field::Missing;
  if (!it->is_string()) return Field::Invalid;
  out = it->get<std::string>();
  return Field::Present;
}

// Shared by sign-in and refresh so both send the same payload. The refresh token is left out of
// it.
void emit_refreshed(EventSink& events, const std::string& access_token, uint64_t expires_in) {
  Json payload = Json::object();
  payload["accessToken"] = access_token;
  payload["expiresIn"] = expires_in;
  events.emit("session-refreshed", payload);
}

}  // namespace

std::optional<RefreshResponse> decode_refresh_response(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  RefreshResponse out;
  const Field access = text_field(*parsed, "accessToken", out.access_token);
  const Field refresh = text_field(*parsed, "refreshToken", out.refresh_token);
  if (access == Field::Invalid || refresh == Field::Invalid) return std::nullopt;
  auto expires = parsed->find("expiresIn");
  const bool has_expires = expires != parsed->end() && !expires->is_null();
  // Only a non-negative whole number passes: 3600 does, while -1, 3600.0 and "3600" make the whole
  // answer unusable.
  if (has_expires && !expires->is_number_unsigned()) return std::nullopt;
  if (access == Field::Missing || refresh == Field::Missing || !has_expires) return std::nullopt;
  if (out.access_token.size() < kMinAccessTokenBytes) return std::nullopt;
  out.expires_in = expires->get<uint64_t>();
  return out;
}

void to_json(Json& j, const RefreshOutcome& outcome) {
  j = Json::object();
  switch (outcome.kind) {
    case RefreshOutcome::Kind::Rotated:
      j["outcome"] = "rotated";
      j["token"] = outcome.token;
      break;
    case RefreshOutcome::Kind::SessionDead:
      j["outcome"] = "session-dead";
      break;
    case RefreshOutcome::Kind::Transient:
      j["outcome"] = "transient";
      break;
  }
}

SessionService::SessionService(SecretStore& store, EventSink& events, Clock& clock,
                               std::string origin, std::chrono::milliseconds refresh_time_limit)
    : store_(store),
      events_(events),
      clock_(clock),
      origin_(std::move(origin)),
      time_limit_(refresh_time_limit) {}

Json SessionService::get_auth_token() {
  if (auto token = store_.read(kAccessAccount)) return *token;
  return nullptr;
}

Json SessionService::get_refresh_token() {
  if (auto token = store_.read(kRefreshAccount)) return *token;
  return nullptr;
}

Status SessionService::start_session(const std::string& access_token,
                                     const std::string& refresh_token, uint64_t expires_in) {
  if (access_token.size() < kMinAccessTokenBytes || refresh_token.empty())
    return fail("start_session: the token pair is empty or truncated");

  std::lock_guard lock(mutex_);
  // Cleared before the writes, so a later refresh can't be answered with the previous session's
  // token, even if this start fails.
  last_access_token_.reset();
  refreshed_at_.reset();

  Status written = store_.write(kAccessAccount, access_token);
  if (written) written = store_.write(kRefreshAccount, refresh_token);
  if (!written) {
    // Never leave half a pair behind: a lone access token would look like a live session.
    (void)store_.remove(kAccessAccount);
    (void)store_.remove(kRefreshAccount);
    // Returns the error of the failed write; the results of the two removals are dropped. A pair
    // stored earlier is not restored.
    return written;
  }
  // Emitted under the lock so that the windows hear session events in the order they happened.
  emit_refreshed(events_, access_token, expires_in);
  return {};
}

void SessionService::end_session() {
  // Waits for a running refresh to finish. Without the lock, that refresh could write its new
  // tokens back after they were deleted here.
  std::lock_guard lock(mutex_);
  last_access_token_.reset();
  refreshed_at_.reset();

  const std::pair<std::string_view, const char*> accounts[] = {{kRefreshAccount, "refresh"},
                                                               {kAccessAccount, "access"}};
  // A failed removal is logged and reported, and the other token is still tried.
  for (const auto& [account, kind] : accounts) {
    if (auto removed = store_.remove(account); !removed) {
      log_error(std::string("Failed to delete ") + kind + " token at sign-out: " + removed.error());
      report_message(ReportLevel::Error, std::string("Desktop: failed to delete ") + kind +
                                             " token at sign-out: " + removed.error());
    }
  }
  events_.emit("session-expired", nullptr);
}

RefreshOutcome SessionService::refresh_session(const std::string& /*api_url*/) {
  // Callers that queue here during a successful refresh find its token cached once they get the
  // lock, so a burst costs one request.
  std::lock_guard lock(mutex_);
  return refresh_locked();
}

RefreshOutcome SessionService::refresh_locked() {
  // A burst of calls behind one successful refresh is answered with its token.
  if (last_access_token_ && refreshed_at_) {
    // Whole seconds are compared, so 9.9 s counts as 9 and reuses the token, while 10.0 s does
    // not. The system clock can be set back; a negative age then skips the cache instead of
    // extending it.
    const auto elapsed = clock_.now() - *refreshed_at_;
    if (elapsed >= std::chrono::system_clock::duration::zero() &&
        std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() <= 9)
      return RefreshOutcome::rotated(*last_access_token_);
  }

  auto refresh_token = store_.read(kRefreshAccount);
  if (!refresh_token) return RefreshOutcome::session_dead();

  Json body = Json::object();
  body["refreshToken"] = *refresh_token;
  // Sent with the lock held, so a sign-in or sign-out may wait for up to the time limit.
  auto response =
      http_post(origin_ + std::string(kRefreshPath),
                {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache, no-store"}},
                body.dump(), time_limit_);
  if (!response) return RefreshOutcome::transient();
  // Of the statuses, 401 alone means the session is dead. A 403, a 500 or an unfollowed redirect
  // is transient, and the stored tokens stay as they are.
  if (response->status == 401) return RefreshOutcome::session_dead();
  if (response->status < 200 || response->status > 299) return RefreshOutcome::transient();

  auto text = response_text(*response);
  if (!text) return RefreshOutcome::transient();
  auto decoded = decode_refresh_response(*text);
  // A 2xx answer that can't be decoded changes neither the store nor the cache.
  if (!decoded) return RefreshOutcome::transient();

  // The caller can use the new token now even when the store refuses it.
  const std::pair<std::string_view, const char*> writes[] = {{kAccessAccount, "access"},
                                                             {kRefreshAccount, "refresh"}};
  for (const auto& [account, kind] : writes) {
    const std::string& value =
        account == kAccessAccount ? decoded->access_token : decoded->refresh_token;
    if (auto written = store_.write(account, value); !written) {
      log_error(std::string("Failed to persist rotated ") + kind + " token: " + written.error());
      report_message(ReportLevel::Error, std::string("Desktop: failed to persist rotated ") + kind +
                                             " token: " + written.error());
    }
  }
  last_access_token_ = decoded->access_token;
  // Read after the request and the writes, so the reuse window starts when the refresh is
  // complete.
  refreshed_at_ = clock_.now();
  emit_refreshed(events_, decoded->access_token, decoded->expires_in);
  return RefreshOutcome::rotated(decoded->access_token);
}

}  // namespace melvora::session
