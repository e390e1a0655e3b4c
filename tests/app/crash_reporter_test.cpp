/*
 * Checks that parse_dsn separates three outcomes: a parsed endpoint, no endpoint for empty text,
 * and an error for malformed text.
 */
#include "app/crash_reporter.h"

#include <gtest/gtest.h>

namespace melvora {
namespace {

TEST(Dsn, ParsesTheEndpointOrRefusesIt) {
  auto ok = parse_dsn("https://0123456789abcdef0123456789ABCDEF@o1.ingest.example.com/42");
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ((*ok)->host, "o1.ingest.example.com");
  EXPECT_EQ((*ok)->project_id, "42");
  EXPECT_EQ((*ok)->store_url(), "https://o1.ingest.example.com/api/42/store/");

  auto off = parse_dsn("");
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->has_value());

  // In order: no URL at all, a key that is too short, a project id that is not a number, an empty
  // host, and an ftp scheme.
  for (const char* bad : {"nonsense", "https://short@host/1", "https://0123456789abcdef0123456789abcdef@host/x",
                          "https://0123456789abcdef0123456789abcdef@/1", "ftp://0123456789abcdef0123456789abcdef@h/1"}) {
    auto r = parse_dsn(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "invalid value for DSN");
  }
}

}  // namespace
}  // namespace melvora
