/*
 * Carries a self-update from the endpoint's answer to the installer's exit status. check() stores
 * an offer in offered_ under a fresh rid; download() looks that rid up, fetches and verifies the
 * package, and records it in pending_; install() takes it back out, verifies again and runs the
 * configured command. The calls therefore go check, download, install with one rid, or
 * download_and_install for the last two. mutex_ guards offered_, pending_ and activity_ and is
 * released before slow work starts, while Busy keeps downloads and installs from overlapping.
 */
#include "updater/update_service.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>

#include "core/utf8.h"
#include "update_verify/install_helper.h"
#include "update_verify/minisign.h"

namespace melvora::updater {
namespace {

// Searching goes on after the inserted text, so a value that contains its own placeholder is not
// expanded again. `from` must not be empty, or it would match at every position.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
}

std::string last_line(const std::string& text) {
  std::string t = utf8_lossy(text);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  const auto nl = t.find_last_of('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Removes its folder on every way out of a scope; clearing `path` hands the folder on. Errors are
// swallowed because a destructor must not throw.
struct PrivateFolder {
  std::filesystem::path path;
  ~PrivateFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

std::vector<std::string> default_installer() {
  return {"pkexec", "/usr/libexec/melvora/melvora-install-update", kPackagePlaceholder, kSignaturePlaceholder};
}

Result<std::string> package_file_name(const std::string& url) {
  // Query and fragment are cut before the last slash is searched, so a slash in them cannot move
  // the name: a/app_1.2_amd64.deb?x=/y gives app_1.2_amd64.deb.
  const std::string path = url.substr(0, url.find_first_of("?#"));
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
           c == '+' || c == '~' || c == '-';
  });
  // The name becomes a file in the download folder, so it may hold no slash or percent sign, and
  // something must stand before the ending.
  if (!plain || name.size() > 128 || name.size() <= 4 || name.front() == '.' || !name.ends_with(".deb"))
    return fail(kBadPackageUrl);
  return name;
}

std::string machine_arch() {
  struct utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string("x86_64");
}

std::string fill_endpoint(const UpdateConfig& config) {
  std::string url = config.endpoint;
  replace_all(url, "{{target}}", config.target);
  replace_all(url, "{{arch}}", config.arch);
  replace_all(url, "{{current_version}}", config.current_version);
  return url;
}

Result<UpdateInfo> parse_update_answer(const std::string& body) {
  // With exceptions off, text that is not JSON comes back as a discarded value, which is_object()
  // refuses just as it does an array or a number.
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
  // An absent signature is not refused here; download_now() stops on the empty text with
  // kNoSignature.
  if (j.contains("signature") && j["signature"].is_string()) {
    const std::string encoded = j["signature"].get<std::string>();
    if (!encoded.empty()) {
      // Base64 turns four characters into at most three bytes, so a buffer as long as the input
      // suffices: 8 characters give at most 6 bytes. Given `end`, the decoder may stop early and
      // still report success, so the comparison is what refuses trailing junk.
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
  // Numbers start at 1, so the default rid of 0 matches no offer. A later check adds a new entry
  // and leaves earlier rids usable.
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

// The one activity at a time; a second is refused with a text that says what runs.
class Updater::Busy {
 public:
  // Testing and setting activity_ under one lock lets only one of two simultaneous callers win.
  // The loser keeps held_ false, so its destructor leaves the winner's activity alone.
  Busy(Updater& u, Activity activity) : u_(u) {
    std::lock_guard lock(u.mutex_);
    if (u.activity_ != Activity::Idle) {
      error_ = u.activity_ == Activity::Downloading ? kBusy : kInstalling;
      return;
    }
    u.activity_ = activity;
    // Clears a cancel left from an earlier download, which would otherwise stop this one.
    u.cancel_ = false;
    held_ = true;
  }
  ~Busy() {
    if (!held_) return;
    std::lock_guard lock(u_.mutex_);
    u_.activity_ = Activity::Idle;
  }
  void now(Activity activity) {
    std::lock_guard lock(u_.mutex_);
    u_.activity_ = activity;
  }
  const char* error() const { return error_; }

 private:
  Updater& u_;
  bool held_ = false;
  const char* error_ = nullptr;
};

Updater::~Updater() { discard_pending(); }

void Updater::discard_pending() {
  std::optional<Pending> old;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock but deleted after it, so a slow delete blocks nobody and two
    // callers cannot both get the same folder.
    old.swap(pending_);
  }
  std::error_code ec;
  if (old) std::filesystem::remove_all(old->package.parent_path(), ec);
}

bool Updater::cancel() {
  std::lock_guard lock(mutex_);
  if (activity_ != Activity::Downloading) return false;
  cancel_ = true;
  return true;
}

Result<std::filesystem::path> Updater::download(uint32_t rid, const DownloadListener& on_event) {
  Busy busy(*this, Activity::Downloading);
  if (busy.error()) return fail(ErrorCode::Busy, busy.error());
  return download_now(rid, on_event);
}

Result<std::filesystem::path> Updater::download_now(uint32_t rid, const DownloadListener& on_event) {
  auto info = find(rid);
  if (!info) return fail(info.error());
  // Refuse before spending the download on a package that could never be trusted.
  auto key = parse_public_key(config_.public_key);
  if (!key) return fail(key.error());
  if (info->signature.empty()) return fail(kNoSignature);
  auto sig = parse_signature(info->signature);
  if (!sig) return fail(sig.error());
  if (sig->key_id != key->key_id) return fail(kWrongKeyId);
  if (auto ok = check_url(info->url, config_.http); !ok) return fail(ok.error());
  auto name = package_file_name(info->url);
  if (!name) return fail(name.error());
  // The signed comment must name what is offered, or any package ever signed could be offered
  // under any version.
  if (auto ok = check_release(*sig, info->version, *name); !ok) return fail(ok.error());

  // A new download replaces one that was never installed.
  discard_pending();
  // mkdtemp replaces the six X in place and creates the folder with mode 0700, which gives
  // download_file() the private folder it requires.
  std::string folder = (config_.temp_parent / "melvora-update-XXXXXX").string();
  if (!::mkdtemp(folder.data())) return fail(std::string(kNoSpace));
  PrivateFolder guard{folder};
  const std::filesystem::path package = guard.path / *name;
  if (auto got = download_file(info->url, package, on_event, config_.http, [this] { return cancel_.load(); }); !got)
    return fail(got.error());
  if (auto ok = verify_file(package, info->signature, *key); !ok) return fail(ok.error());
  // The installer helper reads the signature from beside the package.
  const auto sig_path = package.string() + ".minisig";
  const int fd = ::open(sig_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(std::string(kNoSpace));
  const bool written = ::write(fd, info->signature.data(), info->signature.size()) ==
                       static_cast<ssize_t>(info->signature.size());
  if (::close(fd) != 0 || !written) return fail(std::string(kNoSpace));
  {
    std::lock_guard lock(mutex_);
    // Recorded only after both files are written and closed, so install_now() does not pick up a
    // half-finished download.
    pending_ = Pending{rid, package};
  }
  guard.path.clear();  // kept until installed, replaced or discarded
  return package;
}

Status Updater::install(uint32_t rid) {
  Busy busy(*this, Activity::Installing);
  if (busy.error()) return fail(ErrorCode::Busy, busy.error());
  return install_now(rid);
}

Status Updater::install_now(uint32_t rid) {
  std::optional<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    // Takes ownership only for the matching rid: install(3) while rid 2 is pending fails with
    // kPackageMissing and keeps the folder of 2.
    if (pending_ && pending_->rid == rid) taken.swap(pending_);
  }
  if (!taken) return fail(kPackageMissing);
  const std::filesystem::path package = taken->package;
  PrivateFolder guard{package.parent_path()};
  auto info = find(rid);
  if (!info) return fail(info.error());
  auto key = parse_public_key(config_.public_key);
  if (!key) return fail(key.error());
  // Checked again before the password prompt, so a package changed meanwhile is refused early;
  // the helper checks its own copy, which is what counts.
  if (auto ok = verify_file(package, info->signature, *key); !ok) return fail(ok.error());

  std::vector<std::string> argv = config_.installer;
  if (argv.empty()) return fail(std::string(kInstallFailed) + ": kurulum programı yapılandırılmamış");
  bool named = false;
  // Only a whole argument equal to a placeholder is replaced. A list of "installer" and
  // "{signature}" becomes installer, x.deb.minisig and then x.deb, because no argument named the
  // package.
  for (auto& a : argv) {
    if (a == kPackagePlaceholder) {
      a = package.string();
      named = true;
    } else if (a == kSignaturePlaceholder) {
      a = package.string() + ".minisig";
    }
  }
  if (!named) argv.push_back(package.string());

  auto outcome = runner_.run(argv);
  if (!outcome) return fail(std::string(kInstallFailed) + ": " + outcome.error());
  if (outcome->success) return {};
  // pkexec's own answers: 126 the user dismissed the prompt, 127 no authorisation.
  if (outcome->exit_status == 126) return fail(kDeclined);
  // Shells also report 127 for a missing command, so it is read as refused authorisation only when
  // the program started is pkexec.
  if (outcome->exit_status == 127 && argv.front().ends_with("pkexec")) return fail(kNotAuthorized);
  std::string detail = last_line(outcome->error_output);
  // The helper refused the package before installing: its line says why.
  if (outcome->exit_status == helper::kExitRefused && !detail.empty()) return fail(detail);
  if (detail.empty())
    detail = outcome->exit_status >= 0 ? "çıkış kodu " + std::to_string(outcome->exit_status) : "sinyalle durdu";
  return fail(std::string(kInstallFailed) + ": " + detail);
}

Status Updater::download_and_install(uint32_t rid, const DownloadListener& on_event) {
  // One Busy covers both halves, so no other download or install slips in between. The _now
  // methods are called because download() and install() would each make a Busy of their own and be
  // refused.
  Busy busy(*this, Activity::Downloading);
  if (busy.error()) return fail(ErrorCode::Busy, busy.error());
  auto package = download_now(rid, on_event);
  if (!package) return fail(package.error());
  // From here cancel() answers false and a second caller is told that an install is running.
  busy.now(Activity::Installing);
  return install_now(rid);
}

}  // namespace melvora::updater
