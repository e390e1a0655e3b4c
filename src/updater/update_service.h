#pragma once
// The self-update: ask the update endpoint, download the offered package into a private folder,
// verify its minisign signature, and hand it to the system's package installer.
//
// The update endpoint answers 204 (nothing newer) or 200 with a JSON object; see README.md here.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "updater/download.h"
#include "core/process.h"

namespace melvora::updater {

inline constexpr const char* kDeclined = "Güncelleme kurulmadı: yönetici izni verilmedi";
inline constexpr const char* kNotAuthorized = "Güncelleme kurulmadı: yönetici izni alınamadı";
inline constexpr const char* kInstallFailed = "Güncelleme kurulamadı";
inline constexpr const char* kBadAnswer = "Güncelleme sunucusunun yanıtı okunamadı";
inline constexpr const char* kUnknownUpdate = "Bu güncelleme artık geçerli değil; lütfen yeniden deneyin";
inline constexpr const char* kBusy = "Güncelleme zaten indiriliyor";

// Placeholder in the installer's argument list that takes the package's path.
inline constexpr const char* kPackagePlaceholder = "{package}";

struct UpdateConfig {
  // With the placeholders {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint;
  std::string public_key;  // the Base64 form of the public-key file
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // the machine's, e.g. x86_64
  // The installer's argument list; kPackagePlaceholder is replaced with the package's path.
  std::vector<std::string> installer;
  std::filesystem::path temp_parent = std::filesystem::temp_directory_path();
  HttpOptions http;
};

// The installer of the .deb: apt resolves any new dependency, pkexec asks through the desktop's
// polkit agent, and dpkg replaces the files so that a failed step leaves the old version.
std::vector<std::string> default_installer();
std::string machine_arch();

struct UpdateInfo {
  uint32_t rid = 0;
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;  // the text of the .minisig file
};

// Versions by their first three dot-separated numbers; missing or non-numeric parts count as 0.
int compare_versions(std::string_view a, std::string_view b);

std::string fill_endpoint(const UpdateConfig& config);
// Parses a 200 answer; the signature travels as Base64 of the .minisig file.
Result<UpdateInfo> parse_update_answer(const std::string& body);

class Updater {
 public:
  Updater(UpdateConfig config, ProcessRunner& runner);

  // The handle the UI gets (rid, version, currentVersion, date, body), or nothing when the
  // endpoint offers no newer package.
  Result<std::optional<UpdateInfo>> check();

  // Downloads and verifies into a new private folder; answers the package's path.
  Result<std::filesystem::path> download(uint32_t rid, const DownloadListener& on_event);
  // Verifies again and runs the installer; the package's folder is removed afterwards.
  Status install(uint32_t rid, const std::filesystem::path& package);
  Status download_and_install(uint32_t rid, const DownloadListener& on_event);

  const UpdateConfig& config() const { return config_; }

 private:
  Result<UpdateInfo> find(uint32_t rid);

  UpdateConfig config_;
  ProcessRunner& runner_;
  std::mutex mutex_;
  std::map<uint32_t, UpdateInfo> offered_;
  uint32_t next_rid_ = 1;
  bool busy_ = false;
};

Json to_handle_json(const UpdateInfo& info);

}  // namespace melvora::updater
