/*
 * Cuts a path after its last separator or ':' and the rest at its first dot, so "C:a.txt" gives
 * "C:", "a" and ".txt".
 */
#include "config/split_path.h"

#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

void SplitPath(PathParts& parts) {
  const std::string& path = parts.Path;
  size_t dir_end = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1]) || path[i - 1] == ':') {
      dir_end = i;
      break;
    }
  }
  const std::string rest = path.substr(dir_end);
  // With no dot, substr(0, npos) below makes the whole rest the name.
  const size_t dot = rest.find('.');
  parts.Dir = path.substr(0, dir_end);
  parts.Name = Cut(rest.substr(0, dot), PathParts::kNameMax);
  parts.Ext = dot == std::string::npos ? std::string() : Cut(rest.substr(dot), PathParts::kExtMax);
}

}  // namespace sackkpr
