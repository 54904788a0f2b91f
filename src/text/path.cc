/*
 * Takes paths apart, tidies them, and matches file names against masks, all on text alone: the
 * disk is never asked. NormalizePath hands back a name that IsNormal finds tidy and otherwise
 * rebuilds it part by part. A Mask decodes its pattern once, and Matches then compares characters,
 * not bytes, with letters folded. MaskKey and MaskPrefix fold in the same way, so their keys agree
 * with what Match accepts.
 */
#include "text/path.h"

#include <span>
#include <vector>

#include "text/utf8.h"

namespace sackkpr {

bool IsSeparator(char c) { return c == kSeparator; }

bool EndsInSeparator(std::string_view path) { return !path.empty() && IsSeparator(path.back()); }

std::string_view TrailingSeparatorsOff(std::string_view path) {
  while (path.size() > 1 && EndsInSeparator(path)) path.remove_suffix(1);
  return path;
}

// For a caller that keeps the result: the view of TrailingSeparatorsOff lives only as long as the
// path it was given.
std::string WithoutTrailingSeparators(std::string_view path) {
  return std::string(TrailingSeparatorsOff(path));
}

std::string UserPath(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = kSeparator;
  }
  return out;
}

// The separator stays on, so the directory and the rest joined again give the path.
std::string DirectoryPart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
  }
  return {};
}

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  parts.dir = DirectoryPart(path);
  const std::string_view rest = path.substr(parts.dir.size());
  const size_t dot = rest.rfind('.');
  // A dot in front starts no extension: ".profile" is all name, while "a.tar.gz" splits into
  // "a.tar" and ".gz".
  const size_t name_end = dot == std::string_view::npos || dot == 0 ? rest.size() : dot;
  parts.name = rest.substr(0, name_end);
  parts.ext = rest.substr(name_end);
  return parts;
}

// No empty part, no "." or "..", at most one trailing separator: looked at after each separator.
bool IsNormal(std::string_view name) {
  if (name.empty() || !IsSeparator(name.front())) return false;
  const size_t size = name.size();
  for (size_t at = 0; at < size; ++at) {
    if (!IsSeparator(name[at])) continue;
    const size_t part = at + 1;
    if (part == size) return true;  // one separator at the end, after a part or alone
    if (IsSeparator(name[part])) return false;
    // Counts the dots that open the part, two at most. Only a part that ends right after them is
    // "." or ".."; "..a" is an ordinary name.
    const size_t dots = name[part] != '.' ? 0 : part + 1 < size && name[part + 1] == '.' ? 2 : 1;
    if (dots > 0 && (part + dots == size || IsSeparator(name[part + dots]))) return false;
  }
  return true;
}

// From "/home/u", the name "../x/./y/" becomes "/home/x/y/".
std::string NormalizePath(std::string_view current_dir, std::string_view name) {
  // Most names come full and tidy already: the copies' and boxes' names, made here.
  if (IsNormal(name)) return std::string(name);
  std::string joined;
  if (name.empty() || !IsSeparator(name.front())) {
    joined.assign(current_dir);
    joined.push_back('/');
  }
  joined.append(name);
  // Views into `joined`, which must not change until `out` is built.
  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" is "/a".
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
  if (out.empty()) out.push_back('/');
  // A trailing separator names a directory; keep it so that a name can follow.
  if (EndsInSeparator(name) && out.size() > 1) out.push_back('/');
  return out;
}

namespace {

using Characters = std::vector<uint32_t>;

bool Match(std::span<const uint32_t> mask, const Characters& name) {
  // Iterative wildcard match with one backtracking point for the last '*'.
  size_t m = 0, n = 0, star = std::string_view::npos, retry = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      retry = n;
    } else if (m < mask.size() && (mask[m] == '?' || FoldLetter(mask[m]) == FoldLetter(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' swallow one more character and tries again behind it. "*ab" on "aab"
      // fails at the second 'a', restarts there and matches. `retry` only grows, so the loop ends.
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

// Tries the plain name, then "-1" to "-99" before the suffix. When all are taken, the last one
// comes back even so.
std::string FirstFreeName(std::string_view stem, std::string_view suffix,
                          const std::function<bool(const std::string&)>& taken) {
  std::string name;
  for (int n = 0; n < 100; ++n) {
    name.assign(stem);
    if (n > 0) name.append("-").append(std::to_string(n));
    name.append(suffix);
    if (!taken(name)) break;
  }
  return name;
}

std::u32string MaskKey(std::string_view name) {
  std::u32string key;
  for (const uint32_t c : DecodeUtf8(name)) key.push_back(static_cast<char32_t>(FoldLetter(c)));
  return key;
}

std::u32string MaskPrefix(std::string_view mask) {
  // A mask that ends in ".*" also matches the names that its part before the ".*" matches.
  if (mask.ends_with(".*")) mask.remove_suffix(2);
  std::u32string key = MaskKey(mask);
  // Cut at the first wildcard, so each name that the mask matches has a key that starts with this;
  // without a wildcard it is the whole key.
  return key.substr(0, key.find_first_of(U"*?"));
}

Mask::Mask(std::string_view mask)
    : chars_(DecodeUtf8(mask)),
      dot_star_(mask.ends_with(".*")),
      // "*" and "*.*", the masks of a whole directory, match every name.
      every_(mask == "*.*" || (!mask.empty() && mask.find_first_not_of('*') == std::string::npos)) {
}

bool Mask::Matches(std::string_view name) const {
  if (every_) return true;
  const Characters name_chars = DecodeUtf8(name);
  if (Match(chars_, name_chars)) return true;
  // Only a name without a dot gets the second try: "readme.*" takes "readme", but "a.b.*" does not
  // take "a.b".
  if (!dot_star_ || name.find('.') != std::string_view::npos) return false;
  // The '.' and the '*' are one character each, so two come off the decoded mask.
  return Match(std::span<const uint32_t>(chars_).first(chars_.size() - 2), name_chars);
}

// Decodes the mask at each call; for many names, keep one Mask.
bool MatchMask(std::string_view mask, std::string_view name) { return Mask(mask).Matches(name); }

}  // namespace sackkpr
