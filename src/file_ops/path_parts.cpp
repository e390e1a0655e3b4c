/*
 * Takes paths apart and joins them as text alone, without asking the disk, so no answer here means
 * that a path exists.
 */
#include "file_ops/path_parts.h"

#include <filesystem>

namespace melvora::file_ops {

NameParts split_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string join_path(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

std::string file_name_of(const std::string& path) {
  std::filesystem::path p(path);
  auto name = p.filename().string();
  // These two name folders, not files, so "/card/.." answers empty just as "/card/" does, whose
  // last component is already empty.
  if (name == "." || name == "..") return "";
  return name;
}

std::string parent_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

}  // namespace melvora::file_ops
