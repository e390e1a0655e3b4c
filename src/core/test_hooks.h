#pragma once
// The environment variables through which tests steer the app and the installer helper, read once
// at start-up. One gate: only a development build reads them; a release build never looks, so a
// user's environment can not answer a dialog or swap the update key. Every hook is named
// MELVORA_TEST_*; an unset or empty variable counts as no hook.
// Header-only so that the installer helper, which links no core library, reads them the same way.
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "build_config.h"

namespace melvora {

struct TestHooks {
  // Answers host:dialog.message without a dialog: "ok" confirms, anything else (even "") cancels.
  std::optional<std::string> dialog_message_answer;
  // Answers host:dialog.open without a chooser: a path, or "" for cancelled. For the two dialog
  // answers an empty value counts; for the others it means no hook.
  std::optional<std::string> dialog_open_answer;
  // Fixture mount table and sysfs block tree for the volume code.
  std::optional<std::string> mount_table;
  std::optional<std::string> sysfs_block;
  // The updater's signing key (Base64 of the key file) for the app and the helper.
  std::optional<std::string> updater_pubkey;
  // The app's installer command, a JSON array (tests start the helper without pkexec).
  std::optional<std::string> updater_installer;
  // The helper's folder for its copies, and its install command as a JSON array.
  std::optional<std::string> install_update_dir;
  std::optional<std::string> install_update_command;
};

using EnvGet = std::function<const char*(const char* name)>;

inline TestHooks read_test_hooks(const EnvGet& get, bool dev_build) {
  TestHooks h;
  if (!dev_build) return h;
  const auto set = [&get](const char* name, bool empty_counts = false) -> std::optional<std::string> {
    const char* v = get(name);
    if (!v || (!*v && !empty_counts)) return std::nullopt;
    return std::string(v);
  };
  h.dialog_message_answer = set("MELVORA_TEST_DIALOG_MESSAGE_ANSWER", true);
  h.dialog_open_answer = set("MELVORA_TEST_DIALOG_OPEN_ANSWER", true);
  h.mount_table = set("MELVORA_TEST_MOUNT_TABLE");
  h.sysfs_block = set("MELVORA_TEST_SYSFS_BLOCK");
  h.updater_pubkey = set("MELVORA_TEST_UPDATER_PUBKEY");
  h.updater_installer = set("MELVORA_TEST_UPDATER_INSTALLER");
  h.install_update_dir = set("MELVORA_TEST_INSTALL_UPDATE_DIR");
  h.install_update_command = set("MELVORA_TEST_INSTALL_UPDATE_COMMAND");
  return h;
}

// The process's own hooks, under this build's gate.
inline TestHooks read_test_hooks() {
  return read_test_hooks([](const char* name) { return std::getenv(name); }, build::kDevBuild);
}

}  // namespace melvora
