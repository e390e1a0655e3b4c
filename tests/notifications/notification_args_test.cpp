/*
 * Checks how the UI's JSON arguments become a notification, which faulty arguments are rejected
 * with which message, and the words used for the permission states.
 */
#include <gtest/gtest.h>

#include "notifications/desktop_notifier.h"

namespace melvora::notifications {
namespace {

TEST(NotificationArgs, ReadsTitleBodyAndSound) {
  auto full = notification_from_json(
      Json{{"title", "Yeni görev"}, {"body", "Lansman çekimi"}, {"sound", "message-new-instant"}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->title, "Yeni görev");
  EXPECT_EQ(full->body, "Lansman çekimi");
  EXPECT_EQ(full->sound, "message-new-instant");

  // A null body and a missing sound both read as empty text, and an unknown key is ignored.
  auto bare = notification_from_json(Json{{"title", "Melvora"}, {"body", nullptr}, {"extra", 1}});
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(bare->body, "");
  EXPECT_EQ(bare->sound, "");
}

TEST(NotificationArgs, RejectsWhatItCannotShow) {
  // Only the title is required, but a body or sound of the wrong type is an error and not dropped.
  // The message names the field at fault.
  const std::pair<Json, std::string> cases[] = {
      {Json::array(), "Bildirim bilgisi bir nesne olmalı"},
      {Json::object(), "`title` metin olmalı"},
      {Json{{"title", 3}}, "`title` metin olmalı"},
      {Json{{"title", "a"}, {"body", 5}}, "`body` metin olmalı"},
      {Json{{"title", "a"}, {"sound", true}}, "`sound` metin olmalı"},
  };
  for (const auto& [args, message] : cases) {
    auto parsed = notification_from_json(args);
    ASSERT_FALSE(parsed) << args.dump();
    EXPECT_EQ(parsed.error(), message) << args.dump();
  }
}

TEST(NotificationArgs, PermissionNamesAreTheUisWords) {
  // The same words come back from request_permission, so changing them changes what the UI
  // receives.
  EXPECT_EQ(permission_name(Permission::Granted), "granted");
  EXPECT_EQ(permission_name(Permission::Denied), "denied");
}

}  // namespace
}  // namespace melvora::notifications
