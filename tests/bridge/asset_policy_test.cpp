/*
 * Checks which addresses count as the application's own, which request paths map to an asset, and
 * which headers go with each answer. The first test puts every address through the asset, message
 * and navigation checks together, so the three can't drift apart.
 */
#include "bridge/asset_policy.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(AssetPolicy, OnlyOurOwnPagesMayTalkToTheHostOrLoad) {
  struct Case {
    const char* uri;
    bool ours;
  };
  // The host must be exactly `app`: a longer name, a port or a user part before @ makes it
  // foreign, though the text begins the same way.
  const Case cases[] = {
      {"melvora://app/index.html", true},
      {"melvora://app/", true},
      {"melvora://app", true},
      {"melvora://app.evil/x", false},
      {"melvora://appx", false},
      {"melvora://appx/index.html", false},
      {"melvora://app:8080/index.html", false},
      {"melvora://app@evil/index.html", false},
      {"melvora://evil/app/index.html", false},
      {"https://app/index.html", false},
      {"https://example.com/?melvora://app/", false},
      {"about:blank", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // Keeps a null pointer out of the failure message.
    const char* name = c.uri ? c.uri : "(null)";
    EXPECT_EQ(is_asset_uri(c.uri), c.ours) << name;
    EXPECT_EQ(ipc_sender_allowed(c.uri), c.ours) << name;
    EXPECT_EQ(navigation_allowed(PolicyKind::Navigation, c.uri), c.ours) << name;
    EXPECT_FALSE(navigation_allowed(PolicyKind::NewWindow, c.uri)) << name;
    EXPECT_TRUE(navigation_allowed(PolicyKind::Response, c.uri)) << name;
  }
}

TEST(AssetPolicy, AssetPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> served;
  };
  // An empty path and "/" both give the index page. The last case passes its length, 13, so the
  // string keeps the zero byte and the x after it; without the length it would end at
  // "/index.html" and be served.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/../secret", std::nullopt},
      {"/assets/../../etc/passwd", std::nullopt},
      {"/..", std::nullopt},
      {"/a..b.js", std::nullopt},  // refused too: no asset of ours has ".." in its name
      {"relative.js", std::nullopt},
      {std::string("/index.html\0x", 13), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path(c.path), c.served) << c.path;
}

TEST(AssetPolicy, EveryAnswerCarriesThePolicyAndNoSniff) {
  const auto headers = asset_security_headers();
  // Stops the test here if the count is wrong, before the entries are indexed.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(headers[0].second, content_security_policy());
  // The semicolon after connect-src 'self' is part of the check: it shows that no further source
  // follows in that directive.
  for (const char* directive : {"default-src 'self'", "script-src 'self' 'wasm-unsafe-eval'", "connect-src 'self';",
                                "object-src 'none'", "base-uri 'self'", "form-action 'self'"})
    EXPECT_NE(headers[0].second.find(directive), std::string::npos) << directive;
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
  EXPECT_STREQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(content_type_for("/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace melvora
