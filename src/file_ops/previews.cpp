#include "file_ops/previews.h"

#include <cerrno>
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

Json generate_thumbnail(const std::string&, uint32_t) { return Json(nullptr); }

Json video_duration(const std::string&) { return Json(nullptr); }

Json generate_video_frame(const std::string&, double) { return Json(nullptr); }

}  // namespace melvora::file_ops
