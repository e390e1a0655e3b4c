/*
 * Lists and reads the Markdown briefings kept below the home directory. Listing looks at the
 * briefing folder and one level down, in ops and the month folders; consider() derives kind, date
 * and label from each regular file's place and name, and the result is then sorted. Reading takes
 * an id of the form that listing builds, resolves it to a real path and checks where it leads
 * before opening the file. No state is kept between calls.
 */
#include "briefings/briefings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "core/paths.h"
#include "core/utf8.h"

namespace melvora::briefings {
namespace {

namespace fs = std::filesystem;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A position listed in hyphens must hold '-', every other one a digit. The length is not tested
// and an empty string passes, so callers check the size first.
bool digits_with_hyphens(std::string_view s, std::initializer_list<size_t> hyphens) {
  for (size_t i = 0; i < s.size(); ++i) {
    const bool hyphen_here = std::find(hyphens.begin(), hyphens.end(), i) != hyphens.end();
    if (hyphen_here ? s[i] != '-' : !is_digit(s[i])) return false;
  }
  return true;
}

// YYYY-MM-DD by shape only; the values are not checked as a calendar date.
bool is_date(std::string_view s) { return s.size() == 10 && digits_with_hyphens(s, {4, 7}); }

bool is_month_folder(std::string_view s) { return s.size() == 7 && digits_with_hyphens(s, {4}); }

// Both views point into the name given to split_name and are valid only as long as it is.
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// The usual rule: split at the last "."; a leading "." alone does not start an extension.
NameParts split_name(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool has_markdown_extension(std::string_view name) {
  const auto ext = split_name(name).extension;
  return ext && *ext == "md";
}

uint64_t modified_ms(const struct stat& st) {
  // A time before 1970 is negative and would become a huge number in the unsigned cast.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// month is the YYYY-MM folder the file lies in, or empty; sub_folder is "", "ops" or the month.
void consider(std::vector<Briefing>& out, std::string_view sub_folder, std::string_view month,
              std::string_view name, const struct stat& st) {
  if (!has_markdown_extension(name)) return;
  const std::string_view stem = split_name(name).stem;
  std::string id = sub_folder.empty() ? std::string(name)
                                      : std::string(sub_folder) + "/" + std::string(name);
  // File names on Linux are plain bytes; one that is not valid UTF-8 is left out of the list.
  if (!is_valid_utf8(stem) || !is_valid_utf8(id)) return;

  Briefing b;
  b.id = std::move(id);
  b.modified_ms = modified_ms(st);
  b.size_bytes = static_cast<uint64_t>(st.st_size);
  if (!month.empty()) {
    // The folder decides here, whatever the name looks like: 2024-07/summary.md gets the date
    // 2024-07-01 and the label summary.
    b.kind = "customer-reports";
    b.date = std::string(month) + "-01";
    b.label = std::string(stem);
  } else if (is_date(stem)) {
    b.kind = "weekly";
    b.date = std::string(stem);
  } else if (stem.size() > 11 && stem[stem.size() - 11] == '-' &&
             is_date(stem.substr(stem.size() - 10))) {
    // The last 11 characters, a hyphen and the date, are cut off: sales-2024-07-15 has 16, so the
    // kind is the first 5, sales. A stem of exactly 11 would leave an empty kind, hence the size
    // test above.
    b.kind = std::string(stem.substr(0, stem.size() - 11));
    b.date = std::string(stem.substr(stem.size() - 10));
  } else {
    b.kind = std::string(stem);
  }
  out.push_back(std::move(b));
}

// Calls on_entry(name, full_path, stat-after-links) for every entry of a folder, in the
// system's order; entries whose metadata can't be read are skipped.
template <class F>
void for_each_entry(const std::string& folder, F&& on_entry) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    // The next readdir on this stream may overwrite d_name, so on_entry must copy a name it wants
    // to keep.
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + std::string(name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    on_entry(name, path, st);
  }
  closedir(dir);
}

std::string system_error_text(int err) { return std::system_category().message(err); }

// "8,0 MB": one decimal, Turkish decimal comma.
std::string size_text(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::string text(buf);
  // The decimal sign depends on the process locale; where it is already a comma, no dot is found
  // and nothing changes.
  if (auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

std::string too_large(uint64_t size) {
  return "Brifing çok büyük (" + size_text(size) + "); en fazla " + size_text(kMaxBriefingBytes) + " okunabilir";
}

Result<std::string> read_text_file(const fs::path& file) {
  // O_NONBLOCK: a FIFO named *.md must not hang the GUI thread in open().
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("Brifing okunamadı: " + system_error_text(errno));
  struct stat st;
  const int stat_err = fstat(fd, &st) != 0 ? errno : 0;
  if (stat_err != 0 || !S_ISREG(st.st_mode)) {
    const int err = stat_err != 0 ? stat_err : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return fail("Brifing okunamadı: " + system_error_text(err));
  }
  // The read runs on the GUI thread: a huge file would freeze the window, so it is refused.
  if (static_cast<uint64_t>(st.st_size) > kMaxBriefingBytes) {
    close(fd);
    return fail(too_large(static_cast<uint64_t>(st.st_size)));
  }
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return fail("Brifing okunamadı: " + system_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxBriefingBytes) {  // grew while being read
      close(fd);
      return fail(too_large(text.size()));
    }
  }
  close(fd);
  if (!is_valid_utf8(text)) return fail("Brifing okunamadı: dosya geçerli UTF-8 metni değil");
  return text;
}

}  // namespace

std::vector<Briefing> list_briefings_in(const fs::path& home) {
  std::vector<Briefing> out;
  const std::string folder = (home / kBriefingFolder).string();
  for_each_entry(folder, [&](std::string_view name, const std::string& path,
                             const struct stat& st) {
    if (S_ISREG(st.st_mode)) {
      consider(out, "", "", name, st);
    } else if (S_ISDIR(st.st_mode) && (name == "ops" || is_month_folder(name))) {
      const std::string_view month = name == "ops" ? std::string_view() : name;
      // The outer name is still valid in here, because the outer readdir does not move on until
      // this inner walk returns.
      for_each_entry(path, [&](std::string_view file, const std::string&, const struct stat& fst) {
        if (S_ISREG(fst.st_mode)) consider(out, name, month, file, fst);
      });
    }
  });
  // Dates have a fixed width, so comparing them as text orders them by time; stable_sort keeps the
  // folder's order for equal entries.
  std::stable_sort(out.begin(), out.end(), [](const Briefing& a, const Briefing& b) {
    if (a.date != b.date) return a.date > b.date;  // empty dates sort last
    return a.modified_ms > b.modified_ms;
  });
  return out;
}

std::vector<Briefing> list_briefings() {
  const auto home = home_dir();
  if (!home) return {};
  return list_briefings_in(*home);
}

Result<std::string> read_briefing_in(const std::optional<fs::path>& home, const std::string& id) {
  if (!home) return fail("Ana dizin bulunamadı");
  const fs::path folder = *home / kBriefingFolder;
  // A NUL would silently cut the path short at the system call.
  if (id.find('\0') != std::string::npos) return fail("Brifing dosyası bulunamadı");

  std::error_code ec;
  // canonical follows links and "..", and fails if the file does not exist. An absolute id
  // replaces the folder in the join, so it has to pass the containment test below like any other
  // path.
  const fs::path file = fs::canonical(folder / id, ec);
  if (ec) return fail("Brifing dosyası bulunamadı");
  // The folder is resolved as well: if it or the home directory is a link, its unresolved path
  // would not match the start of file.
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return fail("Brifing klasörü bulunamadı");

  // Component by component, so "korvanex-digest-old" is not inside "korvanex-digest".
  if (std::mismatch(root.begin(), root.end(), file.begin(), file.end()).first != root.end()) return fail("Geçersiz brifing yolu");

  // The resolved name counts: an id ending in .md that links to a .txt file is refused.
  if (!has_markdown_extension(file.filename().native()))
    return fail("Yalnız Markdown brifingler okunabilir");
  return read_text_file(file);
}

Result<std::string> read_briefing(const std::string& id) { return read_briefing_in(home_dir(), id); }

}  // namespace melvora::briefings
