// "settings.json" as the user (or a damaged disk) left it, read through the real store: a bad
// file gives defaults and never throws, and whatever is read survives being saved and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "freedesktop/autostart.h"
#include "session/secret_store.h"
#include "session/settings_store.h"

namespace {

using namespace melvora;

class MemorySecrets final : public session::SecretStore {
 public:
  std::optional<std::string> read(std::string_view account) override {
    auto it = items_.find(std::string(account));
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  Status write(std::string_view account, std::string_view secret) override {
    items_[std::string(account)] = std::string(secret);
    return {};
  }
  Status remove(std::string_view account) override {
    items_.erase(std::string(account));
    return {};
  }

 private:
  std::map<std::string, std::string> items_;
};

void write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private configuration folder for the whole run.
  // In memory where possible: the store flushes what it writes, which a disk makes slow.
  const std::filesystem::path parent =
      std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  std::string dir = (parent / "melvora-fuzz-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  static std::string made = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemorySecrets secrets;
  static freedesktop::AutostartEntry autostart("melvora-fuzz", "/bin/true");
  static session::SettingsStore store(secrets, autostart);
  static const std::filesystem::path path = session::settings_path();

  write(path, std::string_view(reinterpret_cast<const char*>(data), size));
  const session::AppSettings read = store.get_settings();
  write(path, session::serialize(read));
  if (store.get_settings() != read) std::abort();
  return 0;
}
