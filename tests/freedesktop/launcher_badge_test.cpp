/*
 * Checks the parameters of the launcher update signal as printed GVariant text, and the names a
 * badge derives from its desktop entry, without needing a bus.
 */
#include "freedesktop/launcher_badge.h"

#include <gtest/gtest.h>

#include <string>

namespace melvora::freedesktop {
namespace {

// Sinks the floating reference of a newly built value, so the unref at the end frees it and
// callers can pass a fresh one directly.
std::string printed(GVariant* v) {
  g_variant_ref_sink(v);
  gchar* text = g_variant_print(v, TRUE);
  std::string s = text;
  g_free(text);
  g_variant_unref(v);
  return s;
}

TEST(LauncherEntryUpdate, CarriesCountAndVisibility) {
  EXPECT_EQ(printed(launcher_entry_update_parameters("application://a.desktop", 7)),
            "('application://a.desktop', {'count': <int64 7>, 'count-visible': <true>})");
  EXPECT_EQ(printed(launcher_entry_update_parameters("application://a.desktop", std::nullopt)),
            "('application://a.desktop', {'count': <int64 0>, 'count-visible': <false>})");
  // The count travels as a signed 64-bit number, so larger values are capped at its maximum; a
  // plain cast would show -1.
  EXPECT_EQ(printed(launcher_entry_update_parameters("application://a.desktop", UINT64_MAX)),
            "('application://a.desktop', {'count': <int64 9223372036854775807>, "
            "'count-visible': <true>})");
}

TEST(UnityLauncherBadge, NamesTheApplicationByItsDesktopEntry) {
  UnityLauncherBadge badge("com.ostrana.korvanex.desktop");
  EXPECT_EQ(badge.app_uri(), "application://com.ostrana.korvanex.desktop");
  EXPECT_TRUE(g_variant_is_object_path(badge.object_path().c_str()));
}

}  // namespace
}  // namespace melvora::freedesktop
