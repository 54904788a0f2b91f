#include "boxes/listings.h"

#include <algorithm>

#include "text/path.h"

namespace sackkpr {

const Listings::Listing& Listings::Read(const std::string& dir) {
  const auto [at, added] = listings_.try_emplace(platform_.FullPath(dir));
  Listing& listing = at->second;
  if (!added) return listing;
  // A directory that cannot be read holds nothing to send.
  (void)platform_.FindFiles(dir + "*", &listing.names);
  listing.erased.assign(listing.names.size(), false);
  for (size_t i = 0; i < listing.names.size(); ++i) {
    listing.keys.emplace_back(MaskKey(listing.names[i]), i);
  }
  std::sort(listing.keys.begin(), listing.keys.end());
  return listing;
}

std::vector<std::string> Listings::Matching(const std::string& dir, std::string_view pattern) {
  const Listing& listing = Read(dir);
  const std::u32string prefix = MaskPrefix(pattern);
  std::vector<size_t> found;
  auto key =
      std::lower_bound(listing.keys.begin(), listing.keys.end(), std::make_pair(prefix, size_t{0}));
  for (; key != listing.keys.end() && key->first.starts_with(prefix); ++key) {
    const size_t i = key->second;
    if (!listing.erased[i] && MatchMask(pattern, listing.names[i])) found.push_back(i);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const size_t i : found) names.push_back(listing.names[i]);
  return names;
}

void Listings::Erased(const std::string& dir, const std::string& name) {
  const auto at = listings_.find(platform_.FullPath(dir));
  if (at == listings_.end()) return;
  Listing& listing = at->second;
  const auto found = std::lower_bound(listing.names.begin(), listing.names.end(), name);
  if (found != listing.names.end() && *found == name) {
    listing.erased[static_cast<size_t>(found - listing.names.begin())] = true;
  }
}

void Listings::Changed(const std::string& dir) { listings_.erase(platform_.FullPath(dir)); }

}  // namespace sackkpr
