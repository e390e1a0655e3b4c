// melvora-install-update: the installer helper, started by the app through pkexec.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "core/test_hooks.h"
#include "update_verify/package_limits.h"
#include "update_verify/install_helper.h"

using namespace melvora::updater;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("kullanım: melvora-install-update /paket.deb /paket.deb.minisig\n", stderr);
    return helper::kExitUsage;
  }
  helper::Settings settings;
  settings.public_key = melvora::build::kUpdaterPubkey;
  settings.own_version = melvora::build::kVersion;
  settings.work_parent = "/var/cache/melvora";
  settings.install_command = {"/usr/bin/apt-get", "install", "-y", "--no-install-recommends",
                              helper::kCopyPlaceholder};
  settings.max_bytes = kMaxPackageBytes;
  // Tests sign with a key of their own and install into a dpkg test root; a release build reads
  // no hooks (and pkexec clears the environment anyway).
  const melvora::TestHooks hooks = melvora::read_test_hooks();
  if (hooks.updater_pubkey) settings.public_key = *hooks.updater_pubkey;
  if (hooks.install_update_dir) settings.work_parent = *hooks.install_update_dir;
  if (hooks.install_update_command) {
    const auto j = nlohmann::json::parse(*hooks.install_update_command, nullptr, false);
    if (!j.is_array()) {
      std::fputs("MELVORA_TEST_INSTALL_UPDATE_COMMAND is not a JSON array of strings\n", stderr);
      return helper::kExitUsage;
    }
    settings.install_command.clear();
    for (const auto& a : j)
      if (a.is_string()) settings.install_command.push_back(a.get<std::string>());
  }
  return helper::install_package(argv[1], argv[2], settings);
}
