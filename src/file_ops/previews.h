#pragma once
// Free disk space for the ingest screen, and the preview commands, which produce no previews on
// this platform: the UI takes null as "no preview".
#include <sys/statfs.h>

#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace melvora::file_ops {

// Bytes available to unprivileged users on the file system holding `path`.
Result<uint64_t> get_available_disk_space(const std::string& path);

// Whether two paths lie on one device (st_dev), each judged by its nearest existing ancestor
// (itself when it exists), so a folder not made yet counts as the disk it will be made on.
// For the warning that a backup folder sits on the same disk as the main one.
Result<bool> paths_on_same_device(const std::string& first, const std::string& second);

// The arithmetic of the above on given statistics: f_bavail × (f_frsize, or f_bsize when 0),
// saturating at the largest 64-bit value.
uint64_t available_bytes(uint64_t bavail, uint64_t frsize, uint64_t bsize);

// Always null (no preview); the arguments are accepted and no file is read. The results are
// JSON so the command layer writes null without an optional-aware serialiser.
Json generate_thumbnail(const std::string& path, uint32_t size);  // image source or null
Json video_duration(const std::string& path);                     // seconds or null
Json generate_video_frame(const std::string& path, double timestamp);  // image source or null

}  // namespace melvora::file_ops
