#include "updater/update_service.h"

#include <sodium.h>
#include <stdlib.h>
#include <sys/utsname.h>

#include <algorithm>
#include <charconv>

#include "core/utf8.h"
#include "updater/minisign.h"

namespace melvora::updater {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

std::array<uint64_t, 3> version_parts(std::string_view v) {
  std::array<uint64_t, 3> parts{};
  for (size_t i = 0; i < 3; ++i) {
    const auto dot = v.find('.');
    const std::string_view part = v.substr(0, dot);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    parts[i] = (ec == std::errc() && end == part.data() + part.size() && !part.empty()) ? n : 0;
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return parts;
}

// The version names the package's file: only characters that a Debian version may hold.
bool safe_version(const std::string& v) {
  return !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '~' || c == '-';
  });
}

std::string last_line(const std::string& text) {
  std::string t = utf8_lossy(text);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  const auto nl = t.find_last_of('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

struct PrivateFolder {
  std::filesystem::path path;
  ~PrivateFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

std::vector<std::string> default_installer() {
  return {"pkexec", "/usr/bin/apt-get", "install", "-y", "--no-install-recommends", kPackagePlaceholder};
}

std::string machine_arch() {
  struct utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string("x86_64");
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto x = version_parts(a), y = version_parts(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::string fill_endpoint(const UpdateConfig& config) {
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  return url;
}

Result<UpdateInfo> parse_update_answer(const std::string& body) {
  Json j = Json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("version") || !j["version"].is_string() || !j.contains("url") ||
      !j["url"].is_string())
    return fail(kBadAnswer);
  UpdateInfo info;
  info.version = j["version"].get<std::string>();
  if (!safe_version(info.version)) return fail(kBadAnswer);
  info.url = j["url"].get<std::string>();
  if (j.contains("notes") && j["notes"].is_string()) info.body = j["notes"].get<std::string>();
  if (j.contains("pub_date") && j["pub_date"].is_string()) info.date = j["pub_date"].get<std::string>();
  if (j.contains("signature") && j["signature"].is_string()) {
    const std::string encoded = j["signature"].get<std::string>();
    if (!encoded.empty()) {
      std::string text(encoded.size(), '\0');
      size_t len = 0;
      const char* end = nullptr;
      if (sodium_init() < 0 ||
          sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), encoded.data(),
                            encoded.size(), "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
          end != encoded.data() + encoded.size())
        return fail(kBadSignature);
      text.resize(len);
      info.signature = std::move(text);
    }
  }
  return info;
}

Json to_handle_json(const UpdateInfo& info) {
  return Json{{"rid", info.rid},
              {"version", info.version},
              {"currentVersion", info.current_version},
              {"date", info.date.empty() ? Json(nullptr) : Json(info.date)},
              {"body", info.body}};
}

Updater::Updater(UpdateConfig config, ProcessRunner& runner)
    : config_(std::move(config)), runner_(runner) {}

Result<std::optional<UpdateInfo>> Updater::check() {
  auto answer = http_get(fill_endpoint(config_), config_.http);
  if (!answer) return fail(answer.error());
  if (answer->status == 204 || answer->status == 404) return std::optional<UpdateInfo>();
  if (answer->status != 200)
    return fail("Güncelleme sunucusu hata döndürdü (HTTP " + std::to_string(answer->status) + ")");
  auto info = parse_update_answer(answer->body);
  if (!info) return fail(info.error());
  if (compare_versions(info->version, config_.current_version) <= 0) return std::optional<UpdateInfo>();
  info->current_version = config_.current_version;
  std::lock_guard lock(mutex_);
  info->rid = next_rid_++;
  offered_[info->rid] = *info;
  return std::optional<UpdateInfo>(*info);
}

Result<UpdateInfo> Updater::find(uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = offered_.find(rid);
  if (it == offered_.end()) return fail(kUnknownUpdate);
  return it->second;
}

Result<std::filesystem::path> Updater::download(uint32_t rid, const DownloadListener& on_event) {
  auto info = find(rid);
  if (!info) return fail(info.error());
  // Refuse before spending the download on a package that could never be trusted.
  auto key = parse_public_key(config_.public_key);
  if (!key) return fail(key.error());
  if (info->signature.empty()) return fail(kNoSignature);
  if (auto sig = parse_signature(info->signature); !sig) return fail(sig.error());
  else if (sig->key_id != key->key_id) return fail(kWrongKeyId);

  std::string folder = (config_.temp_parent / "melvora-update-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return fail(std::string(kNoSpace));
  PrivateFolder guard{folder};
  const std::filesystem::path package = guard.path / ("melvora_" + info->version + ".deb");
  if (auto got = download_file(info->url, package, on_event, config_.http); !got) return fail(got.error());
  if (auto ok = verify_file(package, info->signature, *key); !ok) return fail(ok.error());
  guard.path.clear();  // the caller owns it now
  return package;
}

Status Updater::install(uint32_t rid, const std::filesystem::path& package) {
  PrivateFolder guard{package.parent_path()};
  auto info = find(rid);
  if (!info) return fail(info.error());
  auto key = parse_public_key(config_.public_key);
  if (!key) return fail(key.error());
  // Checked again right before the installer sees it: nothing unverified is ever installed.
  if (auto ok = verify_file(package, info->signature, *key); !ok) return fail(ok.error());

  std::vector<std::string> argv = config_.installer;
  if (argv.empty()) return fail(std::string(kInstallFailed) + ": kurulum programı yapılandırılmamış");
  auto slot = std::find(argv.begin(), argv.end(), kPackagePlaceholder);
  if (slot != argv.end()) *slot = package.string();
  else argv.push_back(package.string());

  auto outcome = runner_.run(argv);
  if (!outcome) return fail(std::string(kInstallFailed) + ": " + outcome.error());
  if (outcome->success) return {};
  // pkexec's own answers: 126 the user dismissed the prompt, 127 no authorisation.
  if (outcome->exit_status == 126) return fail(kDeclined);
  if (outcome->exit_status == 127 && argv.front().ends_with("pkexec")) return fail(kNotAuthorized);
  std::string detail = last_line(outcome->error_output);
  if (detail.empty())
    detail = outcome->exit_status >= 0 ? "çıkış kodu " + std::to_string(outcome->exit_status) : "sinyalle durdu";
  return fail(std::string(kInstallFailed) + ": " + detail);
}

Status Updater::download_and_install(uint32_t rid, const DownloadListener& on_event) {
  {
    std::lock_guard lock(mutex_);
    if (busy_) return fail(kBusy);
    busy_ = true;
  }
  struct Release {
    Updater* self;
    ~Release() {
      std::lock_guard lock(self->mutex_);
      self->busy_ = false;
    }
  } release{this};
  auto package = download(rid, on_event);
  if (!package) return fail(package.error());
  return install(rid, *package);
}

}  // namespace melvora::updater
