#include "freedesktop/opener.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/process.h"

namespace melvora::freedesktop {
namespace {

struct Launcher {
  const char* program;
  const char* first_argument;  // before the target, or null
};

constexpr Launcher kLaunchers[] = {
    {"xdg-open", nullptr},
    {"gio", "open"},
    {"gnome-open", nullptr},
    {"kde-open", nullptr},
};

std::string os_error(int err) { return std::system_category().message(err); }

}  // namespace

Status open_with_default_app(const std::string& target) {
  // A NUL would cut the argument short and open something else than asked.
  if (target.find('\0') != std::string::npos) return fail(os_error(EINVAL));
  Status last = fail(os_error(ENOENT));
  for (const Launcher& launcher : kLaunchers) {
    std::vector<std::string> args{launcher.program};
    if (launcher.first_argument) args.emplace_back(launcher.first_argument);
    args.push_back(target);
    last = spawn_detached(args);
    if (last) return last;
  }
  return last;
}

Status open_url_in_browser(const std::string& url) {
  if (auto opened = open_with_default_app(url); !opened) {
    return fail("Tarayıcı açılamadı: " + opened.error());
  }
  return {};
}

Status open_folder_in_finder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail("Dosya yöneticisi açılamadı: " + os_error(EINVAL));
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return fail("Dosya yöneticisi açılamadı: " + os_error(errno));
  if (auto opened = open_with_default_app(path); !opened) {
    return fail("Dosya yöneticisi açılamadı: " + opened.error());
  }
  return {};
}

}  // namespace melvora::freedesktop
