/*
 * Makes the application the desktop's handler for its link scheme by writing two files of the
 * user: a desktop entry and the association list mimeapps.list. The running executable and the
 * build's constants fill a SchemeHandler, the environment gives the target folders, and the
 * entry's text is built and checked before anything is written. The entry is written before the
 * association that names it, and the lookup cache is refreshed last. Errors in writing either file
 * end the registration, while a failed refresh is only logged. Running it again overwrites the
 * entry and keeps the user's other associations.
 */
#include "freedesktop/scheme_registration.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "build_config.h"
#include "core/glib_handles.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/utf8.h"

namespace melvora::freedesktop {
namespace {

namespace fs = std::filesystem;

using glib::GErrorPtr;
using glib::GKeyFilePtr;
using glib::GStrvPtr;

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as unset, because the folder it names would change with the working
  // directory.
  if (!v || !*v || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// Key-file string escaping for a value: backslashes doubled (control characters are refused
// earlier).
std::string escape_value(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

Status write_file(const fs::path& path, const std::string& contents) {
  GErrorPtr error;
  // GLib writes a temporary file and renames it over the target, so a reader doesn't meet a
  // half-written entry.
  if (!g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                           error.out()))
    return fail(glib::message_of(error));
  return {};
}

Status set_default_handler(const fs::path& mimeapps, const std::string& mime_type,
                           const std::string& desktop_id) {
  // The whole file is loaded, changed in two places and saved back, so the user's other
  // associations, comments and translations have to be read in as well.
  auto keys = GKeyFilePtr::adopt(g_key_file_new());
  GErrorPtr error;
  if (!g_key_file_load_from_file(keys.get(), mimeapps.c_str(),
                                 GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS |
                                               G_KEY_FILE_KEEP_TRANSLATIONS),
                                 error.out())) {
    // A missing file starts empty; an unreadable or broken one is left as it is.
    if (!g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT))
      return fail("cannot read " + mimeapps.string() + ": " + glib::message_of(error));
  }
  // Replaces whichever handler was the default for this type; the defaults of other types stay.
  g_key_file_set_string(keys.get(), "Default Applications", mime_type.c_str(), desktop_id.c_str());

  // Ours first among the added associations, the others kept in their order.
  std::vector<std::string> added{desktop_id};
  gsize n = 0;
  // The list is null when the type has no associations yet. Our own id is skipped while copying,
  // so repeated registration doesn't pile up duplicates: "b;ours;c" becomes "ours;b;c".
  if (auto list = GStrvPtr::adopt(g_key_file_get_string_list(keys.get(), "Added Associations",
                                                             mime_type.c_str(), &n, nullptr))) {
    for (gsize i = 0; i < n; ++i)
      if (desktop_id != list.get()[i]) added.emplace_back(list.get()[i]);
  }
  // These pointers borrow from the strings in added, which must not change until the list has been
  // set.
  std::vector<const gchar*> ptrs;
  for (const auto& s : added) ptrs.push_back(s.c_str());
  g_key_file_set_string_list(keys.get(), "Added Associations", mime_type.c_str(), ptrs.data(),
                             ptrs.size());

  if (!g_key_file_save_to_file(keys.get(), mimeapps.c_str(), error.out()))
    return fail("cannot write " + mimeapps.string() + ": " + glib::message_of(error));
  return {};
}

// Only a cache for lookups: the default association above already works without it, so a
// failure is reported in the log and the registration still counts as done.
void update_desktop_database(const fs::path& applications, ProcessRunner& runner) {
  auto tool = glib::GCharPtr::adopt(g_find_program_in_path("update-desktop-database"));
  if (!tool) return;  // not installed: nothing to refresh
  // An empty outcome means the tool never started; a tool that ran and failed gives an outcome
  // whose success is false. The two are logged differently.
  const auto outcome = runner.run({tool.get(), "-q", applications.string()});
  if (!outcome) {
    log_error("Failed to start update-desktop-database: " + outcome.error());
  } else if (!outcome->success) {
    // The tool's output can hold any bytes, so it is made valid UTF-8 before it goes into the log
    // line.
    std::string detail = utf8_lossy(outcome->error_output);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    log_error("update-desktop-database failed (" +
              (outcome->exit_status < 0 ? std::string("killed by a signal")
                                        : "exit status " + std::to_string(outcome->exit_status)) +
              "): " + detail);
  }
}

}  // namespace

std::optional<XdgDirs> xdg_dirs_from_env() {
  auto data = absolute_env("XDG_DATA_HOME");
  auto config = absolute_env("XDG_CONFIG_HOME");
  // Each folder falls back by itself, and the home directory is needed only when at least one
  // variable is unusable.
  if (!data || !config) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    if (!data) data = *home / ".local" / "share";
    if (!config) config = *home / ".config";
  }
  return XdgDirs{*data, *config};
}

Result<std::string> desktop_exec_argument(const std::string& arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  static constexpr std::string_view kEscapedInQuotes = "\"`$\\";
  // An empty argument needs quotes, or it would vanish from the command line.
  bool quote = arg.empty();
  for (unsigned char c : arg) {
    if (c < 0x20 || c == 0x7F) return fail("control character in \"" + arg + "\"");
    if (kReserved.find(static_cast<char>(c)) != std::string_view::npos) quote = true;
  }
  // Each character that needs a backslash inside quotes is also in the reserved set, so it forces
  // the quotes too: /opt/my $app becomes "/opt/my \$app", while /opt/app stays bare. A percent
  // sign is doubled in both cases.
  std::string out = quote ? "\"" : "";
  for (char c : arg) {
    if (c == '%') out += "%%";  // not a field code
    else if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) (out += '\\') += c;
    else out += c;
  }
  if (quote) out += '"';
  return out;
}

Result<std::string> scheme_handler_entry(const SchemeHandler& handler) {
  auto exe = desktop_exec_argument(handler.executable.string());
  if (!exe) return fail("executable path unusable in a desktop entry: " + exe.error());
  // A line break in either string would start a new line in the entry and could add keys of its
  // own.
  for (unsigned char c : handler.app_name + handler.scheme)
    if (c < 0x20) return fail("control character in the entry's name or scheme");
  // %u is appended after the path has been escaped, so it remains a field code that the launcher
  // replaces with the link, while percent signs in the path stay literal.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + handler.app_name + "\n"
         "Exec=" + escape_value(*exe) + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/" + handler.scheme + ";\n";
}

Status register_scheme_handler(const SchemeHandler& handler, const XdgDirs& dirs) {
  auto entry = scheme_handler_entry(handler);
  if (!entry) return fail(entry.error());
  const fs::path applications = dirs.data_home / "applications";
  std::error_code ec;
  fs::create_directories(applications, ec);
  if (ec) return fail("cannot create " + applications.string() + ": " + ec.message());
  // If a later step fails, this entry stays on disk without being made the default; the next
  // registration overwrites it.
  if (auto st = write_file(applications / handler.desktop_file_id, *entry); !st)
    return fail("cannot write the desktop entry: " + st.error());
  fs::create_directories(dirs.config_home, ec);
  if (ec) return fail("cannot create " + dirs.config_home.string() + ": " + ec.message());
  if (auto st = set_default_handler(dirs.config_home / "mimeapps.list",
                                    "x-scheme-handler/" + handler.scheme, handler.desktop_file_id);
      !st)
    return st;
  SpawnProcessRunner runner;
  update_desktop_database(applications, runner);
  return {};
}

Status register_app_scheme() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running executable: " + ec.message());
  auto dirs = xdg_dirs_from_env();
  if (!dirs) return fail("cannot find the home directory");
  // The values follow the order of the fields in SchemeHandler. The first three are all strings,
  // so swapping two would still compile.
  SchemeHandler handler{build::kDeepLinkScheme,
                        std::string(build::kIdentifier) + "-handler.desktop",
                        build::kProductName, exe};
  return register_scheme_handler(handler, *dirs);
}

}  // namespace melvora::freedesktop
