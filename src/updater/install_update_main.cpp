// melvora-install-update: the installer helper, started by the app through pkexec.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "build_config.h"
#include "updater/download.h"
#include "updater/install_helper.h"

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
  if constexpr (melvora::build::kDevBuild) {
    // Development builds only, like the app's own hooks: tests sign with a key of their own and
    // install into a dpkg test root. pkexec clears the environment; a release build never looks.
    if (const char* key = std::getenv("MELVORA_UPDATER_PUBKEY"); key && *key) settings.public_key = key;
    if (const char* dir = std::getenv("MELVORA_INSTALL_UPDATE_DIR"); dir && *dir) settings.work_parent = dir;
    if (const char* command = std::getenv("MELVORA_INSTALL_UPDATE_COMMAND"); command && *command) {
      const auto j = nlohmann::json::parse(command, nullptr, false);
      if (!j.is_array()) {
        std::fputs("MELVORA_INSTALL_UPDATE_COMMAND is not a JSON array of strings\n", stderr);
        return helper::kExitUsage;
      }
      settings.install_command.clear();
      for (const auto& a : j)
        if (a.is_string()) settings.install_command.push_back(a.get<std::string>());
    }
  }
  return helper::install_package(argv[1], argv[2], settings);
}
