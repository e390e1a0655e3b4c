#include "freedesktop/opener.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string>
#include <cctype>
#include <cerrno>
#include <string_view>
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

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Mail clients have honoured "attach=" and the like, which would let a link written by another user
// attach the reader's own files; only the fields that make up a message are let through.
bool mailto_fields_are_plain(std::string_view rest) {
  const auto query = rest.find('?');
  if (query == std::string_view::npos) return true;
  std::string_view fields = rest.substr(query + 1);
  while (!fields.empty()) {
    const auto amp = fields.find('&');
    const std::string_view field = fields.substr(0, amp);
    const std::string key = percent_decoded(field.substr(0, field.find('=')));
    const bool plain = std::ranges::any_of(std::array<std::string_view, 6>{"to", "cc", "bcc", "subject", "body", "in-reply-to"},
                                           [&](std::string_view k) { return ascii_iequals(key, k); });
    if (!plain && !field.empty()) return false;
    if (amp == std::string_view::npos) break;
    fields.remove_prefix(amp + 1);
  }
  return true;
}

}  // namespace

bool is_browser_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, colon), rest = url.substr(colon + 1);
  if (ascii_iequals(scheme, "mailto")) return !rest.empty() && mailto_fields_are_plain(rest);
  if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https")) return false;
  // An authority with a host: "http:foo" or "http:///x" name no web server.
  return rest.starts_with("//") && rest.size() > 2 && std::string_view("/?#").find(rest[2]) == std::string_view::npos;
}

Status open_with_default_app(const std::string& target) {
  // A NUL would cut the argument short and open something else than asked.
  if (target.find('\0') != std::string::npos) return fail(os_error(EINVAL));
  // The launchers would read it as one of their options.
  if (target.starts_with('-')) return fail(os_error(EINVAL));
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
  // A file:, smb: or bare path would open local or network files with whatever handles them.
  if (!is_browser_url(url)) return fail("Tarayıcı açılamadı: yalnız http, https ve mailto adresleri açılabilir");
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
