// Splitting a path into its directory, base name and extension.
#pragma once

#include <string>

namespace sackkpr {

struct PathParts {
  static constexpr size_t kNameMax = 8, kExtMax = 4;
  std::string Path;
  std::string Dir;
  std::string Name;
  std::string Ext;
};

// Fills Dir (up to the last separator or ':'), Name (up to the first '.') and Ext from Path.
void SplitPath(PathParts& parts);

}  // namespace sackkpr
