// Path and mask rules of the host: both separators read, '/' written.
#pragma once

#include <string>
#include <string_view>

namespace sackkpr {

constexpr char kSeparator = '/';

bool IsSeparator(char c);
// Whether the text ends in a separator.
bool EndsInSeparator(std::string_view path);
// The name with every '\' turned into '/', as the system wants it.
std::string HostPath(std::string_view name);
// Everything up to and including the last separator; empty when there is none.
std::string DirectoryPart(std::string_view path);
// `name` made absolute against `current_dir`, with "." and ".." resolved as text, runs of
// separators collapsed and '/' throughout. Letter case is kept.
std::string NormalizePath(std::string_view current_dir, std::string_view name);
// The stem for n = 0, then "stem-1", "stem-2" and so on: names to try until one is free.
std::string Numbered(std::string_view stem, int n);
// Wildcard match without regard to letter case: '?' is one character, '*' any run; a mask
// ending in ".*" also matches names without a '.'.
bool MatchMask(std::string_view mask, std::string_view name);

}  // namespace sackkpr
