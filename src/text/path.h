// Path and mask rules of the host. Inside the program '/' is the one separator; a '\' that a user
// wrote is read as one where the text comes in, and names from the system stay as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sackkpr {

constexpr char kSeparator = '/';

bool IsSeparator(char c);
// Whether the text ends in a separator.
bool EndsInSeparator(std::string_view path);
// The path without the separators at its end; "/" stays.
std::string WithoutTrailingSeparators(std::string_view path);
// The same, as a part of the path.
std::string_view TrailingSeparatorsOff(std::string_view path);
// A path as a user wrote it (an option, a list line, a setting), with every '\' read as '/'.
std::string UserPath(std::string_view text);
// Everything up to and including the last separator; empty when there is none.
std::string DirectoryPart(std::string_view path);
// `name` made absolute against `current_dir`, with "." and ".." resolved as text, runs of
// separators collapsed and '/' throughout. Letter case is kept.
std::string NormalizePath(std::string_view current_dir, std::string_view name);
// Whether the path is full and in the form NormalizePath gives already.
bool IsNormal(std::string_view path);
// A path in its directory (up to the last separator), its name and its last extension (from the
// last '.' of the name on, unless that is its first character). Nothing is cut.
struct PathParts {
  std::string dir;
  std::string name;
  std::string ext;
};
PathParts SplitPath(std::string_view path);
// Tries the names stem + suffix, stem + "-1" + suffix, and so on, up to 100 of them, while
// `taken` says the name it was given is taken; the last name tried.
std::string FirstFreeName(std::string_view stem, std::string_view suffix,
                          const std::function<bool(const std::string&)>& taken);
// Wildcard match on UTF-8 names without regard to the case of ASCII and Cyrillic letters: '?' is
// one character, '*' any run; a mask ending in ".*" also matches names without a '.'.
bool MatchMask(std::string_view mask, std::string_view name);
// The same mask, read once for many names.
class Mask {
 public:
  explicit Mask(std::string_view mask);
  bool Matches(std::string_view name) const;

 private:
  std::vector<uint32_t> chars_;
  bool dot_star_;  // ends in ".*"
  bool every_;     // matches every name
};
// A name as masks compare it: its characters with their letter case folded.
std::u32string MaskKey(std::string_view name);
// What the MaskKey of every name that the mask matches begins with: the mask's characters before
// its first wildcard.
std::u32string MaskPrefix(std::string_view mask);

}  // namespace sackkpr
