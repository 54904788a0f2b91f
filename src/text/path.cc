#include "text/path.h"

#include <vector>

#include "text/text.h"

namespace sackkpr {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsInSeparator(std::string_view path) { return !path.empty() && IsSeparator(path.back()); }

std::string HostPath(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string DirectoryPart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
  }
  return {};
}

std::string NormalizePath(std::string_view current_dir, std::string_view name) {
  std::string joined;
  if (name.empty() || !IsSeparator(name.front())) {
    joined.assign(current_dir);
    joined.push_back('/');
  }
  joined.append(name);
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out.push_back('/');
    out.append(part);
  }
  if (out.empty()) out = "/";
  // A trailing separator names a directory; keep it so that a name can follow.
  if (EndsInSeparator(name) && out.size() > 1) out.push_back('/');
  return out;
}

namespace {

bool Match(std::string_view mask, std::string_view name) {
  // Iterative wildcard match with one backtracking point for the last '*'.
  size_t m = 0, n = 0, star = std::string_view::npos, retry = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      retry = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || UpperCase866(mask[m]) == UpperCase866(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++retry;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace

std::string Numbered(std::string_view stem, int n) {
  std::string name(stem);
  if (n > 0) name += "-" + std::to_string(n);
  return name;
}

bool MatchMask(std::string_view mask, std::string_view name) {
  if (Match(mask, name)) return true;
  return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos && Match(mask.substr(0, mask.size() - 2), name);
}

}  // namespace sackkpr
