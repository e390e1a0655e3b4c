#pragma once
// The privileged half of an update: run as root through pkexec with the paths of a downloaded
// package and its .minisig file, it copies the package into a folder only root can touch,
// verifies that copy against the public key built into the program, and installs exactly that
// copy. It takes nothing on trust from the caller: any program of the user may start it with
// paths of its own choosing, and the paths may change under it at any moment.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace melvora::updater::helper {

// Exit statuses; pkexec keeps 126 and 127 for itself.
inline constexpr int kExitInstalled = 0;
inline constexpr int kExitInstallFailed = 1;  // the package installer failed; its own text came last
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;  // refused before installing; the reason is the last line

// Placeholder in `install_command` for the verified copy.
inline constexpr const char* kCopyPlaceholder = "{package}";

inline constexpr const char* kNotNewer = "Güncelleme paketi kurulu sürümden yeni değil; kurulmadı";
inline constexpr const char* kUnreadablePackage = "Güncelleme paketi okunamadı";
inline constexpr const char* kNoSafeFolder = "Güncelleme için güvenli bir klasör hazırlanamadı";

struct Settings {
  std::string public_key;   // the setting's form (Base64 of the public-key file)
  std::string own_version;  // only newer releases are installed
  // Root's own folder for the copies: created 0700 when missing, refused when others may write.
  std::filesystem::path work_parent;
  std::vector<std::string> install_command;  // argv[0] an absolute path; kCopyPlaceholder inside
  uint64_t max_bytes = 0;
};

// The whole run. Writes its one-line reason to standard error and answers the exit status.
int install_package(const std::filesystem::path& package, const std::filesystem::path& signature,
                    const Settings& settings);

}  // namespace melvora::updater::helper
