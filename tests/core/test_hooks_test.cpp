/*
 * Checks how the test hooks are filled from environment variables. The lookup is passed in as a
 * function, so the tests use a map and leave the process environment alone. A flag for the
 * development build decides whether the variables count at all.
 */
#include "core/test_hooks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace melvora {
namespace {

TestHooks read(const std::map<std::string, std::string>& env, bool dev_build = true) {
  // The lookup behaves like getenv: null for an unknown name, otherwise a pointer into the map's
  // string, valid only while env is unchanged.
  return read_test_hooks(
      [&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      dev_build);
}

// Each value is different, so two fields filled from each other's variables would show up. A new
// hook belongs here and in the checks of the tests below.
const std::map<std::string, std::string> kEveryHook = {
    {"MELVORA_TEST_DIALOG_MESSAGE_ANSWER", "ok"},
    {"MELVORA_TEST_DIALOG_OPEN_ANSWER", "/picked"},
    {"MELVORA_TEST_MOUNT_TABLE", "/fixture/mounts"},
    {"MELVORA_TEST_SYSFS_BLOCK", "/fixture/block"},
    {"MELVORA_TEST_UPDATER_PUBKEY", "key"},
    {"MELVORA_TEST_UPDATER_INSTALLER", "[\"/helper\"]"},
    {"MELVORA_TEST_INSTALL_UPDATE_DIR", "/work"},
    {"MELVORA_TEST_INSTALL_UPDATE_COMMAND", "[\"/dpkg\"]"},
};

TEST(TestHooks, EachVariableLandsInItsField) {
  const TestHooks h = read(kEveryHook);
  EXPECT_EQ(h.dialog_message_answer, "ok");
  EXPECT_EQ(h.dialog_open_answer, "/picked");
  EXPECT_EQ(h.mount_table, "/fixture/mounts");
  EXPECT_EQ(h.sysfs_block, "/fixture/block");
  EXPECT_EQ(h.updater_pubkey, "key");
  EXPECT_EQ(h.updater_installer, "[\"/helper\"]");
  EXPECT_EQ(h.install_update_dir, "/work");
  EXPECT_EQ(h.install_update_command, "[\"/dpkg\"]");
}

TEST(TestHooks, AReleaseBuildReadsNone) {
  const TestHooks h = read(kEveryHook, false);
  // This tests whether a field is set, not its text, so one hook that gets through fails the test.
  EXPECT_FALSE(h.dialog_message_answer || h.dialog_open_answer || h.mount_table || h.sysfs_block ||
               h.updater_pubkey || h.updater_installer || h.install_update_dir || h.install_update_command);
}

TEST(TestHooks, EmptyMeansUnsetExceptForTheDialogAnswers) {
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : kEveryHook) env[name] = "";
  const TestHooks h = read(env);
  // An empty answer is an answer: the message dialog cancels, the chooser returns nothing.
  EXPECT_EQ(h.dialog_message_answer, "");
  EXPECT_EQ(h.dialog_open_answer, "");
  EXPECT_FALSE(h.mount_table || h.sysfs_block || h.updater_pubkey || h.updater_installer ||
               h.install_update_dir || h.install_update_command);
}

TEST(TestHooks, OldNamesAreNotRead) {
  // The development flag keeps its default of true, so only the names can be the reason that
  // nothing is read.
  const TestHooks h = read({{"MELVORA_DIALOG_ANSWER", "ok"},
                            {"MELVORA_MOUNT_TABLE", "/m"},
                            {"MELVORA_UPDATER_PUBKEY", "k"},
                            {"MELVORA_INSTALL_UPDATE_DIR", "/w"}});
  EXPECT_FALSE(h.dialog_message_answer || h.mount_table || h.updater_pubkey || h.install_update_dir);
}

}  // namespace
}  // namespace melvora
