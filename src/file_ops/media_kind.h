#pragma once
// Which files count as camera media, and what kind each one is. Shared by the listing and the
// copy engine so both classify a file the same way.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace melvora::file_ops {

inline constexpr std::array<std::string_view, 7> kVideoExtensions = {
    "mp4", "mov", "mxf", "avi", "mkv", "m4v", "insv"};

inline constexpr std::array<std::string_view, 25> kPhotoExtensions = {
    "arw", "cr3", "cr2", "nef", "dng", "raf", "rw2", "orf",  "raw",  "pef",  "3fr", "srw", "x3f",
    "iiq", "rwl", "gpr", "insp", "jpg", "jpeg", "png", "tiff", "tif", "heic", "heif", "hif"};

inline constexpr std::array<std::string_view, 3> kAudioExtensions = {"wav", "mp3", "aac"};

inline constexpr std::string_view kKindPhoto = "photo";
inline constexpr std::string_view kKindVideo = "video";
inline constexpr std::string_view kKindAudio = "audio";

// The extension of a file name by the usual rule: the text after the last "."; none when the
// name has no "." or its only "." is the first character (".profile"), or for "..".
std::optional<std::string_view> file_extension(std::string_view file_name);

// Lower-cases text the way a full Unicode lower-casing would as far as our extension sets can
// tell: ASCII letters, and KELVIN SIGN (U+212A), the one non-ASCII character whose lower case is
// ASCII. Any other non-ASCII character is kept, so the result can never match a set entry.
std::string lower_extension(std::string_view text);

// Media file test on a path or a bare file name (raw bytes): the extension must be valid UTF-8
// and, lower-cased, belong to one of the three sets.
bool is_media_file(std::string_view path);

// Both questions at once for a bare file name: its kind when it is a media file, else none. The
// listing asks this once per directory entry.
std::optional<std::string_view> media_file_kind(std::string_view file_name);

// "photo", "audio" or "video" from a file name: the text after its last "." (the whole name
// when it has none), lower-cased. Anything that is not a photo or audio extension is video.
std::string_view media_kind(std::string_view file_name);

}  // namespace melvora::file_ops
