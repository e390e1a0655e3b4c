#pragma once
// Paths of the copy as text: joining a folder and a name, a path's last component and parent,
// and a file name's stem and extension.
#include <string>
#include <string_view>

namespace melvora::file_ops {

// Stem and extension split at the last "." ("." + extension, or empty); a name whose only "."
// leads it is all stem.
struct NameParts {
  std::string stem;
  std::string ext;
};
NameParts split_name(std::string_view name);

std::string join_path(const std::string& folder, std::string_view name);
std::string file_name_of(const std::string& path);  // last component, empty when none
std::string parent_of(const std::string& path);     // empty when none

}  // namespace melvora::file_ops
