#pragma once
// Records shared by the listing and the copy engine.
#include <cstdint>
#include <string>

#include "core/json.h"

namespace melvora::file_ops {

struct MediaFile {
  std::string name;
  std::string path;
  uint64_t size = 0;
  uint64_t modified_at = 0;  // whole seconds since 1970
  std::string kind;          // "photo", "video" or "audio"
  bool operator==(const MediaFile&) const = default;
};

struct MediaRoot {
  std::string path;
  std::string camera_type;
  uint64_t file_count = 0;
  uint64_t total_size = 0;
  bool operator==(const MediaRoot&) const = default;
};

inline void to_json(Json& j, const MediaFile& f) {
  j = Json{{"name", f.name}, {"path", f.path}, {"size", f.size}, {"modified_at", f.modified_at},
           {"kind", f.kind}};
}

// Strict: every key present with its JSON type; a record the UI got from us round-trips.
inline void from_json(const Json& j, MediaFile& f) {
  auto unsigned_at = [&](const char* key) {
    const Json& v = j.at(key);
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0))
      throw std::invalid_argument(std::string("`") + key + "` must be a non-negative integer");
    return v.get<uint64_t>();
  };
  auto string_at = [&](const char* key) {
    const Json& v = j.at(key);
    if (!v.is_string()) throw std::invalid_argument(std::string("`") + key + "` must be a string");
    return v.get<std::string>();
  };
  f.name = string_at("name");
  f.path = string_at("path");
  f.size = unsigned_at("size");
  f.modified_at = unsigned_at("modified_at");
  f.kind = string_at("kind");
}

inline void to_json(Json& j, const MediaRoot& r) {
  j = Json{{"path", r.path}, {"camera_type", r.camera_type}, {"file_count", r.file_count},
           {"total_size", r.total_size}};
}

}  // namespace melvora::file_ops
