#pragma once
// The self-update: ask the update endpoint, download the offered package into a private folder,
// verify its minisign signature, and hand it to the system's package installer.
//
// The update endpoint answers 204 (nothing newer) or 200 with a JSON object; see README.md here.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "core/result.h"
#include "updater/download.h"
#include "update_verify/version.h"

namespace melvora::updater {

inline constexpr const char* kDeclined = "Güncelleme kurulmadı: yönetici izni verilmedi";
inline constexpr const char* kNotAuthorized = "Güncelleme kurulmadı: yönetici izni alınamadı";
inline constexpr const char* kInstallFailed = "Güncelleme kurulamadı";
inline constexpr const char* kBadAnswer = "Güncelleme sunucusunun yanıtı okunamadı";
inline constexpr const char* kUnknownUpdate = "Bu güncelleme artık geçerli değil; lütfen yeniden deneyin";
inline constexpr const char* kBusy = "Güncelleme zaten indiriliyor";
inline constexpr const char* kInstalling = "Güncelleme şu anda kuruluyor";
inline constexpr const char* kBadPackageUrl = "Güncelleme paketinin adresi geçersiz";

// Placeholders in the installer's argument list: the package's path and its .minisig file's.
inline constexpr const char* kPackagePlaceholder = "{package}";
inline constexpr const char* kSignaturePlaceholder = "{signature}";

struct UpdateConfig {
  // With the placeholders {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint;
  std::string public_key;  // the Base64 form of the public-key file
  std::string current_version;
  std::string target = "linux";
  std::string arch;  // the machine's, e.g. x86_64
  // The installer's argument list, with the placeholders above (the package's path is appended
  // when none names it).
  std::vector<std::string> installer;
  std::filesystem::path temp_parent = std::filesystem::temp_directory_path();
  HttpOptions http;
};

// The installer of the .deb: pkexec asks through the desktop's polkit agent and starts our helper
// as root, which copies, verifies and installs the package with apt (see install_helper.h).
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

// The package's file name: the last part of the URL's path, a plain name ending in ".deb".
Result<std::string> package_file_name(const std::string& url);

std::string fill_endpoint(const UpdateConfig& config);
// Parses a 200 answer; the signature travels as Base64 of the .minisig file.
Result<UpdateInfo> parse_update_answer(const std::string& body);

class Updater {
 public:
  Updater(UpdateConfig config, ProcessRunner& runner);

  // The handle the UI gets (rid, version, currentVersion, date, body), or nothing when the
  // endpoint offers no newer package.
  Result<std::optional<UpdateInfo>> check();

  // One download or install at a time; a second is refused while one runs.
  //
  // Downloads and verifies into a new private folder, which replaces (and removes) the one of
  // an earlier download not yet installed; answers the package's path.
  Result<std::filesystem::path> download(uint32_t rid, const DownloadListener& on_event);
  // Installs what download() kept for `rid`: verifies it again and runs the installer; the
  // package's folder is removed afterwards, whatever happened.
  Status install(uint32_t rid);
  Status download_and_install(uint32_t rid, const DownloadListener& on_event);
  // Stops a running download (it fails with kCancelled); answers whether one was running.
  bool cancel();
  // Removes a downloaded package that was never installed (at exit).
  void discard_pending();
  ~Updater();

  const UpdateConfig& config() const { return config_; }

 private:
  enum class Activity { Idle, Downloading, Installing };
  struct Pending {
    uint32_t rid = 0;
    std::filesystem::path package;  // in a private folder of its own
  };
  class Busy;

  Result<UpdateInfo> find(uint32_t rid);
  Result<std::filesystem::path> download_now(uint32_t rid, const DownloadListener& on_event);
  Status install_now(uint32_t rid);

  UpdateConfig config_;
  ProcessRunner& runner_;
  std::mutex mutex_;
  std::map<uint32_t, UpdateInfo> offered_;
  uint32_t next_rid_ = 1;
  Activity activity_ = Activity::Idle;
  std::atomic<bool> cancel_{false};
  std::optional<Pending> pending_;
};

Json to_handle_json(const UpdateInfo& info);

}  // namespace melvora::updater
