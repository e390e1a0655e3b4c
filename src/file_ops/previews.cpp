#include "file_ops/previews.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "file_ops/file_io.h"

namespace melvora::file_ops {

uint64_t available_bytes(uint64_t bavail, uint64_t frsize, uint64_t bsize) {
  const uint64_t block = frsize != 0 ? frsize : bsize;
  if (block != 0 && bavail > std::numeric_limits<uint64_t>::max() / block)
    return std::numeric_limits<uint64_t>::max();
  return bavail * block;
}

Result<uint64_t> get_available_disk_space(const std::string& path) {
  // A NUL would make the kernel measure a different (shorter) path.
  if (path.find('\0') != std::string::npos)
    return fail("Disk alanı okunamadı: " + error_text(EINVAL));
  struct statfs st{};
  if (::statfs(path.c_str(), &st) != 0) return fail("Disk alanı okunamadı: " + error_text(errno));
  return available_bytes(static_cast<uint64_t>(st.f_bavail), static_cast<uint64_t>(st.f_frsize),
                         static_cast<uint64_t>(st.f_bsize));
}

namespace {

// The device of the path's nearest existing ancestor; relative paths start from the working
// folder, as the kernel would take them.
Result<uint64_t> device_of(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return fail("Disk bilgisi okunamadı: " + error_text(EINVAL));
  // Not normalised: "link/.." is the folder above the link's target, as the kernel walks it.
  std::filesystem::path p(path);
  for (;;) {
    struct stat st{};
    if (::stat(p.c_str(), &st) == 0) return static_cast<uint64_t>(st.st_dev);
    if (errno != ENOENT && errno != ENOTDIR) return fail("Disk bilgisi okunamadı: " + error_text(errno));
    std::filesystem::path parent = p.parent_path();  // "a/b/" gives "a/b", then "a"
    if (parent.empty()) parent = p.is_absolute() ? p.root_path() : std::filesystem::path(".");
    if (parent == p) return fail("Disk bilgisi okunamadı: " + error_text(ENOENT));
    p = parent;
  }
}

}  // namespace

Result<bool> paths_on_same_device(const std::string& first, const std::string& second) {
  auto a = device_of(first);
  if (!a) return fail(a.error());
  auto b = device_of(second);
  if (!b) return fail(b.error());
  return *a == *b;
}

Json generate_thumbnail(const std::string&, uint32_t) { return Json(nullptr); }

Json video_duration(const std::string&) { return Json(nullptr); }

Json generate_video_frame(const std::string&, double) { return Json(nullptr); }

}  // namespace melvora::file_ops
