/*
 * Tests the session service end to end: tokens go through a real keyring, refreshes go to a local
 * HTTP server, and events land in a recording sink. Most tests seed the keyring, call the service,
 * then compare its result with what the store, server and sink hold afterwards. Wrappers around
 * the keyring refuse chosen writes or removals to reach the failure paths. A manual clock moves
 * time for the reuse window, so no test sleeps to get past it. Tokens need more than 20 bytes to
 * be accepted, which is why the sample values are long.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "session/session_service.h"
#include "session/test_support.h"
#include "support/http_server.h"

namespace melvora::session {
namespace {

using namespace std::chrono_literals;
using testing::RecordingSink;
using melvora::testing::HttpServer;
using Reply = HttpServer::Reply;
using Kind = RefreshOutcome::Kind;

const std::string kAccess = "access-token-0123456789abcdef";  // 29 bytes
// 30 bytes, so it passes the length check, and it differs from kAccess so that a read shows
// whether the rotation was stored.
const std::string kNewAccess = "rotated-access-token-000000001";

// Starts each test with neither token stored, so a test writes just the items it needs.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    MELVORA_REQUIRE_PRIVATE_KEYRING();
    ASSERT_TRUE(keyring.remove(kAccessAccount));
    ASSERT_TRUE(keyring.remove(kRefreshAccount));
  }
  // The returned temporary initialises the caller's variable directly, so SessionService needs no
  // copy or move constructor. The limit bounds a refresh request; the stall test shortens it to
  // 300 ms.
  SessionService make(SecretStore& store, const std::string& origin,
                      std::chrono::milliseconds limit = 10s) {
    return SessionService(store, events, clock, origin, limit);
  }
  LibsecretStore keyring{"com.ostrana.korvanex"};
  RecordingSink events;
  testing::ManualClock clock;
};

TEST_F(Session, StartSessionChecksTheTokenPairBeforeStoring) {
  // The boundary lies between 20 and 21 bytes: 21 is accepted, 20 is refused. An empty refresh
  // token is refused however long the access token is.
  struct Case {
    std::string access;
    std::string refresh;
    bool accepted;
  } cases[] = {
      {std::string(21, 'a'), "r", true},
      {std::string(20, 'a'), "r", false},
      {std::string(40, 'a'), "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access.size());
    // The accepted first case leaves a pair behind, which would break the null check in the
    // refused cases.
    ASSERT_TRUE(keyring.remove(kAccessAccount));
    ASSERT_TRUE(keyring.remove(kRefreshAccount));
    RecordingSink sink;
    SessionService session(keyring, sink, clock, "http://127.0.0.1:9");
    auto started = session.start_session(c.access, c.refresh, 900);
    if (c.accepted) {
      ASSERT_TRUE(started) << started.error();
      EXPECT_EQ(session.get_auth_token(), Json(c.access));
      EXPECT_EQ(session.get_refresh_token(), Json(c.refresh));
      ASSERT_EQ(sink.events().size(), 1u);
      EXPECT_EQ(sink.events()[0].first, "session-refreshed");
      // Exact text, so the event is shown to carry the access token and its lifetime but not the
      // refresh token.
      EXPECT_EQ(sink.events()[0].second.dump(),
                R"({"accessToken":")" + c.access + R"(","expiresIn":900})");
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), "start_session: the token pair is empty or truncated");
      EXPECT_EQ(session.get_auth_token(), Json(nullptr));
      EXPECT_TRUE(sink.events().empty());
    }
  }
}

TEST_F(Session, FailedRefreshTokenWriteRemovesBothItems) {
  ASSERT_TRUE(keyring.write(kAccessAccount, "older-access-token-from-before"));
  // The second argument lists the accounts whose writes are refused; a third, used further down,
  // lists those whose removals are.
  testing::RefusingStore store(keyring, {"refresh_token"});
  auto session = make(store, "http://127.0.0.1:9");
  auto started = session.start_session(kAccess, "refresh", 900);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(),
            "Token kaydedilemedi: Couldn't access platform secure storage: Secret Service: object "
            "locked");
  // Even the older access token is gone: a failed start must not leave half a pair, and it does
  // not bring back what was there before.
  EXPECT_EQ(keyring.read(kAccessAccount), std::nullopt);
  EXPECT_EQ(keyring.read(kRefreshAccount), std::nullopt);
  EXPECT_TRUE(events.events().empty());
}

TEST_F(Session, EndSessionRemovesTokensAndAlwaysAnnouncesExpiry) {
  auto session = make(keyring, "http://127.0.0.1:9");
  ASSERT_TRUE(session.start_session(kAccess, "refresh", 900));
  session.end_session();
  EXPECT_EQ(session.get_auth_token(), Json(nullptr));
  EXPECT_EQ(session.get_refresh_token(), Json(nullptr));
  session.end_session();  // nothing left to delete
  auto all = events.events();
  ASSERT_EQ(all.size(), 3u);
  // Event 0 is the session-refreshed from the start; 1 and 2 are the two sign-outs, and the second
  // is announced although nothing was stored any more.
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(all[i].first, "session-expired");
    EXPECT_TRUE(all[i].second.is_null());
  }
}

TEST_F(Session, EndSessionLogsFailedDeletionsWithoutTheToken) {
  ASSERT_TRUE(keyring.write(kAccessAccount, kAccess));
  // Removal fails by account name, so no refresh token has to be stored for the failure to happen.
  testing::RefusingStore store(keyring, {}, {"refresh_token"});
  auto session = make(store, "http://127.0.0.1:9");
  testing::CapturedReports reports;
  ::testing::internal::CaptureStderr();
  session.end_session();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string why =
      "Token silinemedi: Couldn't access platform secure storage: Secret Service: object locked";
  // Equality with the whole output, not a search, also rules out that a token was printed.
  EXPECT_EQ(err, "Failed to delete refresh token at sign-out: " + why + "\n");
  ASSERT_EQ(reports.reports().size(), 1u);
  EXPECT_EQ(reports.reports()[0].first, ReportLevel::Error);
  EXPECT_EQ(reports.reports()[0].second,
            "Desktop: failed to delete refresh token at sign-out: " + why);
  EXPECT_EQ(keyring.read(kAccessAccount), std::nullopt) << "the access token is still deleted";
  ASSERT_EQ(events.events().size(), 1u);
  EXPECT_EQ(events.events()[0].first, "session-expired");
}

// --- refresh ---------------------------------------------------------------------------------

std::string good_body(const std::string& access, const std::string& extra = "") {
  // Both arguments are spliced in unescaped. That lets the invalid byte cases reach the server as
  // they are, and it means extra must begin with a comma.
  return R"({"accessToken":")" + access + R"(","refreshToken":"refresh-2","expiresIn":900)" +
         extra + "}";
}

TEST_F(Session, RefreshOutcomesFollowThePlatformsAnswer) {
  // Any well-formed 200 or 201 answer rotates the pair. 401 alone ends the session; other statuses
  // and malformed bodies are transient. Every outcome but rotation leaves the old pair stored,
  // even 401.
  struct Case {
    const char* name;
    int status;
    // The charset decides how the body is decoded: under ISO-8859-1 the single byte e9 is stored
    // as the UTF-8 pair c3 a9, while bytes ff fe without a charset make the answer transient.
    std::string content_type;
    std::string body;
    Kind expected;
    std::string stored_access;  // after the call; the old pair when nothing changed
  } cases[] = {
      {"good", 200, "application/json", good_body(kNewAccess), Kind::Rotated, kNewAccess},
      {"extra key", 200, "application/json", good_body(kNewAccess, R"(,"tokenType":"Bearer")"),
       Kind::Rotated, kNewAccess},
      {"explicit utf-8 charset", 201, "application/json; charset=UTF-8", good_body(kNewAccess),
       Kind::Rotated, kNewAccess},
      {"latin-1 body", 200, "application/json; charset=ISO-8859-1",
       good_body("rotated-access-token-caf\xe9"), Kind::Rotated,
       "rotated-access-token-caf\xc3\xa9"},
      {"short token", 200, "application/json",
       R"({"accessToken":"short","refreshToken":"r","expiresIn":900})", Kind::Transient, kAccess},
      {"duplicate key", 200, "application/json",
       R"({"accessToken":")" + kNewAccess + R"(","accessToken":")" + kNewAccess +
           R"(","refreshToken":"r","expiresIn":900})",
       Kind::Transient, kAccess},
      {"expiresIn as string", 200, "application/json",
       R"({"accessToken":")" + kNewAccess + R"(","refreshToken":"r","expiresIn":"900"})",
       Kind::Transient, kAccess},
      {"negative expiresIn", 200, "application/json",
       R"({"accessToken":")" + kNewAccess + R"(","refreshToken":"r","expiresIn":-1})",
       Kind::Transient, kAccess},
      {"refreshToken null", 200, "application/json",
       R"({"accessToken":")" + kNewAccess + R"(","refreshToken":null,"expiresIn":900})",
       Kind::Transient, kAccess},
      {"not json", 200, "application/json", "<html>ok</html>", Kind::Transient, kAccess},
      {"invalid utf-8", 200, "application/json", good_body("rotated-access-token-\xff\xfe"),
       Kind::Transient, kAccess},
      {"401", 401, "application/json", "{}", Kind::SessionDead, kAccess},
      {"403", 403, "application/json", "{}", Kind::Transient, kAccess},
      {"500", 500, "text/plain", "boom", Kind::Transient, kAccess},
      {"redirect", 307, "text/plain", "", Kind::Transient, kAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, since a rotated case has replaced both items.
    ASSERT_TRUE(keyring.write(kAccessAccount, kAccess));
    ASSERT_TRUE(keyring.write(kRefreshAccount, "refresh-1"));
    HttpServer server([&](const HttpServer::Request&) {
      Reply r{.status = c.status, .body = c.body, .content_type = c.content_type};
      // Only the redirect case sends a Location, and it points away from this server.
      if (c.status == 307) r.headers = {{"Location", "http://127.0.0.1:9/elsewhere"}};
      return r;
    });
    RecordingSink sink;
    SessionService session(keyring, sink, clock, server.origin());
    // The argument is not used as the address: the request arrives at the server given to the
    // constructor.
    const RefreshOutcome outcome = session.refresh_session("https://ignored.example");
    EXPECT_EQ(outcome.kind, c.expected);
    // One request per case, so a transient answer is not retried within the call.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(keyring.read(kAccessAccount), c.stored_access);
    if (c.expected == Kind::Rotated) {
      EXPECT_EQ(outcome.token, c.stored_access);
      EXPECT_EQ(Json(outcome).dump(),
                R"({"outcome":"rotated","token":")" + c.stored_access + R"("})");
      EXPECT_EQ(keyring.read(kRefreshAccount), "refresh-2");
      ASSERT_EQ(sink.events().size(), 1u);
      EXPECT_EQ(sink.events()[0].first, "session-refreshed");
      EXPECT_EQ(sink.events()[0].second.dump(),
                R"({"accessToken":")" + c.stored_access + R"(","expiresIn":900})");
    } else {
      EXPECT_EQ(keyring.read(kRefreshAccount), "refresh-1");
      EXPECT_TRUE(sink.events().empty());
    }
  }
  // Only a rotated outcome has a token key; the other two serialise the outcome alone.
  EXPECT_EQ(Json(RefreshOutcome::session_dead()).dump(), R"({"outcome":"session-dead"})");
  EXPECT_EQ(Json(RefreshOutcome::transient()).dump(), R"({"outcome":"transient"})");
}

TEST_F(Session, RefreshPostsTheStoredTokenToTheConfiguredOriginOnly) {
  // The quotes in the token make the test fail if the body were built without JSON escaping. No
  // access token is stored, as a refresh needs only this one.
  ASSERT_TRUE(keyring.write(kRefreshAccount, "refresh-\"quoted\"-1"));
  HttpServer server([](const HttpServer::Request&) {
    return Reply{.status = 200, .body = good_body(kNewAccess), .content_type = "application/json"};
  });
  auto session = make(keyring, server.origin());
  // Names another address on purpose; the request must still reach the configured server.
  EXPECT_EQ(session.refresh_session("http://127.0.0.1:1/somewhere-else").kind, Kind::Rotated);
  ASSERT_EQ(server.requests().size(), 1u);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/auth/refresh-token");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.headers.at("cache-control"), "no-cache, no-store");
  EXPECT_FALSE(request.headers.contains("cookie"));
  // Compares parsed values, so spacing in the body does not matter.
  EXPECT_EQ(Json::parse(request.body), Json::parse(R"({"refreshToken":"refresh-\"quoted\"-1"})"));
}

TEST_F(Session, RefreshWithoutAStoredTokenIsDeadWithoutARequest) {
  // This server would hand out a valid pair, so a dead session can only come from the missing
  // token.
  HttpServer server([](const HttpServer::Request&) {
    return Reply{.status = 200, .body = good_body(kNewAccess), .content_type = "application/json"};
  });
  auto session = make(keyring, server.origin());
  EXPECT_EQ(session.refresh_session("x").kind, Kind::SessionDead);
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(Session, NoAnswerIsTransient) {
  ASSERT_TRUE(keyring.write(kRefreshAccount, "refresh-1"));
  {
    SCOPED_TRACE("connection refused");
    auto session = make(keyring, HttpServer::refused_origin());
    EXPECT_EQ(session.refresh_session("x").kind, Kind::Transient);
  }
  {
    SCOPED_TRACE("server stalls past the limit");
    HttpServer server([](const HttpServer::Request&) {
      Reply r;
      // The reply is held back, so the 300 ms limit given below is what ends the call.
      r.stall = true;
      return r;
    });
    auto session = make(keyring, server.origin(), 300ms);
    EXPECT_EQ(session.refresh_session("x").kind, Kind::Transient);
    // The request did arrive, so this is a timeout while waiting for the answer and not a failed
    // connection.
    EXPECT_EQ(server.requests().size(), 1u);
  }
  // The token survives both failures, so a later refresh can still use it.
  EXPECT_EQ(keyring.read(kRefreshAccount), "refresh-1");
  EXPECT_TRUE(events.events().empty());
}

// Each request gets its own token, so an answer from the reuse window is recognisable.
struct CountingPlatform {
  // Declared before the server so that it exists before the handler can run and is destroyed after
  // the server. Atomic because requests may be handled on another thread than the test's.
  std::atomic<int> served{0};
  HttpServer server{[this](const HttpServer::Request&) {
    const int n = ++served;
    return Reply{.status = 200, .body = good_body("rotated-access-token-number-" + std::to_string(n)),
                 .content_type = "application/json"};
  }};
};

TEST_F(Session, RecentRefreshIsReusedForLessThanTenSecondsOfForwardTime) {
  using std::chrono::milliseconds;
  // Reuse needs an elapsed time from 0 up to, but not including, 10 s: 9,999 ms reuses and 10,000
  // ms asks again. At -1 ms the clock has gone backwards, which also forces a new request.
  struct Case {
    milliseconds later;
    bool new_request;
  } cases[] = {{0ms, false}, {9'999ms, false}, {10'000ms, true}, {11'000ms, true}, {-1ms, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.later.count());
    ASSERT_TRUE(keyring.write(kRefreshAccount, "refresh-1"));
    CountingPlatform platform;
    RecordingSink sink;
    const auto t0 = clock.now();
    // A new service per case, so that no earlier case's refresh can be reused.
    SessionService session(keyring, sink, clock, platform.server.origin());
    const auto first = session.refresh_session("x");
    ASSERT_EQ(first.kind, Kind::Rotated);
    clock.set(t0 + c.later);
    const auto second = session.refresh_session("x");
    // Put back before the checks, because the clock belongs to the fixture and the next case
    // starts from t0 too.
    clock.set(t0);
    ASSERT_EQ(second.kind, Kind::Rotated);
    EXPECT_EQ(platform.server.requests().size(), c.new_request ? 2u : 1u);
    // Each request yields a different token, so equal tokens mean reuse and unequal ones a second
    // request.
    EXPECT_EQ(second.token == first.token, !c.new_request);
    EXPECT_EQ(sink.events().size(), c.new_request ? 2u : 1u);
  }
}

TEST_F(Session, StartAndEndSessionForgetTheRecentRefresh) {
  CountingPlatform platform;
  auto session = make(keyring, platform.server.origin());
  ASSERT_TRUE(session.start_session(kAccess, "refresh-1", 900));
  ASSERT_EQ(session.refresh_session("x").kind, Kind::Rotated);
  // 2 s is well inside the reuse window, so a remembered refresh would still be returned below if
  // end_session had not dropped it.
  clock.set(clock.now() + 2s);
  session.end_session();
  EXPECT_EQ(session.refresh_session("x").kind, Kind::SessionDead);
  ASSERT_TRUE(session.start_session(kAccess, "refresh-1", 900));
  // Number 2 shows that a new request was made; the first refresh got number 1 and the one after
  // sign-out sent none.
  EXPECT_EQ(session.refresh_session("x").token, "rotated-access-token-number-2");
  ASSERT_TRUE(session.start_session(kAccess, "refresh-1", 900));
  // The clock has not moved since the last refresh, so only start_session can have dropped the
  // remembered answer.
  EXPECT_EQ(session.refresh_session("x").token, "rotated-access-token-number-3");
  EXPECT_EQ(platform.server.requests().size(), 3u);
}

TEST_F(Session, ConcurrentRefreshesMakeOneRequestAndOneEvent) {
  ASSERT_TRUE(keyring.write(kRefreshAccount, "refresh-1"));
  std::promise<void> request_arrived;
  std::promise<void> release;
  // Shared so that several requests could wait on it, should the service wrongly send more than
  // one.
  auto released = release.get_future().share();
  std::once_flag first_request;
  HttpServer server([&](const HttpServer::Request&) {
    // Setting a promise twice throws, so an unexpected second request must not get to set_value
    // again; it is counted at the end instead.
    std::call_once(first_request, [&] { request_arrived.set_value(); });
    released.wait();
    return Reply{.status = 200, .body = good_body(kNewAccess), .content_type = "application/json"};
  });
  auto session = make(keyring, server.origin());
  auto first = std::async(std::launch::async, [&] { return session.refresh_session("x"); });
  request_arrived.get_future().wait();  // the first call now holds the session lock
  // Futures from std::async wait for their task when destroyed. Declared after the session and the
  // server, they finish before either goes away.
  std::vector<std::future<RefreshOutcome>> others;
  for (int i = 0; i < 3; ++i)
    others.push_back(std::async(std::launch::async, [&] { return session.refresh_session("x"); }));
  // The other calls may be waiting or may not have started yet. Both orders give the same result,
  // because the manual clock stands still and a late call falls inside the reuse window.
  release.set_value();
  EXPECT_EQ(first.get().token, kNewAccess);
  for (auto& other : others) {
    const auto outcome = other.get();
    EXPECT_EQ(outcome.kind, Kind::Rotated);
    EXPECT_EQ(outcome.token, kNewAccess);
  }
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(events.events().size(), 1u);
}

TEST_F(Session, RotatedTokensThatCannotBeStoredAreStillUsedAndLoggedWithoutThem) {
  ASSERT_TRUE(keyring.write(kAccessAccount, kAccess));
  ASSERT_TRUE(keyring.write(kRefreshAccount, "refresh-1"));
  HttpServer server([](const HttpServer::Request&) {
    return Reply{.status = 200, .body = good_body(kNewAccess), .content_type = "application/json"};
  });
  // Refuses writes for both accounts while reads still reach the keyring, so the refresh itself
  // can go ahead.
  testing::RefusingStore store(keyring, {"auth_token", "refresh_token"});
  auto session = make(store, server.origin());
  testing::CapturedReports reports;
  ::testing::internal::CaptureStderr();
  const auto outcome = session.refresh_session("x");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.kind, Kind::Rotated);
  // The caller gets the new token although storing it failed.
  EXPECT_EQ(outcome.token, kNewAccess);
  const std::string why =
      "Token kaydedilemedi: Couldn't access platform secure storage: Secret Service: object locked";
  // The access token is written first, and its failure does not keep the refresh token from being
  // tried.
  EXPECT_EQ(err, "Failed to persist rotated access token: " + why +
                     "\nFailed to persist rotated refresh token: " + why + "\n");
  ASSERT_EQ(reports.reports().size(), 2u);
  EXPECT_EQ(reports.reports()[1].second,
            "Desktop: failed to persist rotated refresh token: " + why);
  for (const auto& [level, text] : reports.reports()) {
    EXPECT_EQ(level, ReportLevel::Error);
    // Covers the reports; the exact comparison of err above does the same for stderr.
    EXPECT_EQ(text.find(kNewAccess), std::string::npos);
  }
  EXPECT_EQ(keyring.read(kAccessAccount), kAccess) << "the store still holds the previous token";
  // The rotation is announced even though neither token was stored.
  EXPECT_EQ(events.events().size(), 1u);
}

}  // namespace
}  // namespace melvora::session
