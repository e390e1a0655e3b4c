/*
 * Checks how URL patterns with placeholders expand into the list of reachable addresses, and how
 * URLs are matched against that list, for release and development values.
 */
#include "bridge/http_scope.h"

#include <gtest/gtest.h>

#include "bridge/http_fetch.h"

namespace melvora {
namespace {

const std::vector<std::string> kPatterns = {"${PRODUCTION_ORIGIN}/*", "https://*.${PLATFORM_DOMAIN}/*",
                                            "https://*.${CRASH_INGEST_DOMAIN}/*", "${DEV_API_ORIGIN}/*"};

ScopeValues values(bool dev) {
  return {"https://platform.example", "platform.example", "", dev, "http://127.0.0.1:47831"};
}

TEST(HttpScope, ReleaseBuildReachesOnlyTheProductionPlatform) {
  const auto scope = expand_http_scope(kPatterns, values(false));
  // Four patterns go in and two come out: the ones for crash ingest and the development origin are
  // dropped, not left half expanded.
  EXPECT_EQ(scope, (std::vector<std::string>{"https://platform.example/*", "https://*.platform.example/*"}));
  EXPECT_TRUE(url_in_scope("https://platform.example/api/rpc/profile/me", scope));
  EXPECT_FALSE(url_in_scope("http://127.0.0.1:47831/api/rpc/profile/me", scope));
}

TEST(HttpScope, DevBuildAlsoReachesItsOwnOriginAndNoOtherPort) {
  const auto scope = expand_http_scope(kPatterns, values(true));
  EXPECT_TRUE(url_in_scope("http://127.0.0.1:47831/api/rpc/profile/me", scope));
  EXPECT_TRUE(url_in_scope("https://platform.example/api/auth/logout", scope));
  // Port and host must both match as written: 47832 is not 47831, and `localhost` does not count
  // as 127.0.0.1.
  EXPECT_FALSE(url_in_scope("http://127.0.0.1:47832/api/rpc/profile/me", scope));
  EXPECT_FALSE(url_in_scope("http://localhost:47831/api/rpc/profile/me", scope));
}

TEST(HttpScope, DevBuildWithoutAnOriginAddsNothing) {
  ScopeValues v = values(true);
  v.dev_api_origin.clear();
  // The development pattern is dropped when its origin is empty, even with `dev` on, which leaves
  // the two platform patterns.
  EXPECT_EQ(expand_http_scope(kPatterns, v).size(), 2u);
}

}  // namespace
}  // namespace melvora
