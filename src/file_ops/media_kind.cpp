/*
 * Sorts file names into video, photo and audio by their lower-cased extension. media_file_kind is
 * the strict route and answers nothing for an unknown or missing extension; media_kind always
 * answers, with video as its fallback.
 */
#include "file_ops/media_kind.h"

#include <algorithm>

#include "core/utf8.h"

namespace melvora::file_ops {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view ext) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

std::string_view last_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// "a.tar.gz" gives "gz" and "clip." an empty extension, while ".mp4" gives none because its only
// dot leads the name.
std::optional<std::string_view> file_extension(std::string_view file_name) {
  if (file_name == "..") return std::nullopt;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

// Lowers ASCII letters plus the Kelvin sign, whose Unicode lower case is a plain "k"; its three
// bytes become one, and other bytes pass unchanged.
std::string lower_extension(std::string_view text) {
  static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.compare(i, kKelvin.size(), kKelvin) == 0) {
      out.push_back('k');
      i += kKelvin.size() - 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Cutting to the last component first keeps a dot in a folder name from counting: "a.b/clip" has
// no extension.
bool is_media_file(std::string_view path) { return media_file_kind(last_component(path)).has_value(); }

std::optional<std::string_view> media_file_kind(std::string_view file_name) {
  const auto ext = file_extension(file_name);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  const std::string lower = lower_extension(*ext);
  // No extension is in two sets, so the set that holds it names the kind media_kind would give.
  if (contains(kVideoExtensions, lower)) return kKindVideo;
  if (contains(kPhotoExtensions, lower)) return kKindPhoto;
  if (contains(kAudioExtensions, lower)) return kKindAudio;
  return std::nullopt;
}

// Without a dot the whole name is looked up as an extension, and a leading dot counts here, unlike
// in file_extension.
std::string_view media_kind(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  const std::string lower =
      lower_extension(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  if (contains(kPhotoExtensions, lower)) return kKindPhoto;
  if (contains(kAudioExtensions, lower)) return kKindAudio;
  return kKindVideo;
}

}  // namespace melvora::file_ops
