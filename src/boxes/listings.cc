#include "boxes/listings.h"

#include <algorithm>
#include <cstdint>

#include "text/path.h"

namespace sackkpr {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

int AsideRun(std::string_view name) {
  // Sources are never hidden names, so the name of one set aside has a single "." in front.
  if (name.size() < 2 || name[0] != '.' || name[1] == '.' || !name.ends_with(kAsideSuffix)) {
    return 0;
  }
  name.remove_suffix(sizeof(kAsideSuffix) - 1);
  // The second to hundredth name of one run: "-1" to "-99".
  if (const size_t dash = name.rfind('-'); dash != std::string_view::npos) {
    const std::string_view number = name.substr(dash + 1);
    if (AllDigits(number) && number.size() <= 2 && number[0] != '0') name = name.substr(0, dash);
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < 2) return 0;
  const std::string_view pid = name.substr(dot + 1);
  if (!AllDigits(pid) || pid[0] == '0' || pid.size() > 10) return 0;
  const int64_t value = std::stoll(std::string(pid));
  return value <= INT32_MAX ? static_cast<int>(value) : 0;
}

Listings::Listing& Listings::Read(const std::string& dir) {
  const auto [at, added] = listings_.try_emplace(platform_.FullPath(dir));
  Listing& listing = at->second;
  if (!added) return listing;
  // A directory that cannot be read holds nothing to send. Hidden files are never sent; of them,
  // only sources that a run set aside are looked at.
  std::vector<DirEntry> entries;
  (void)platform_.ListDir(dir, &entries);
  for (const DirEntry& entry : entries) {
    FileStamp stamp;
    if (entry.name[0] == '.') {
      if (entry.kind == DirEntry::Kind::kFile && AsideRun(entry.name) != 0) {
        const std::string full = platform_.FullPath(dir + entry.name);
        if (leftovers_found_.insert(full).second) leftovers_.push_back(full);
      }
    } else if (entry.kind == DirEntry::Kind::kFile ||
               (entry.kind == DirEntry::Kind::kLink &&
                platform_.StampOf(dir + entry.name, &stamp) == kOk && stamp.regular)) {
      listing.names.push_back(entry.name);
    }
  }
  listing.erased.assign(listing.names.size(), false);
  return listing;
}

void Listings::SortKeys(Listing& listing) {
  if (listing.keys_sorted) return;
  listing.keys_sorted = true;
  for (size_t i = 0; i < listing.names.size(); ++i) {
    listing.keys.emplace_back(MaskKey(listing.names[i]), i);
  }
  std::sort(listing.keys.begin(), listing.keys.end());
}

std::vector<std::string> Listings::Matching(const std::string& dir, std::string_view pattern) {
  Listing& listing = Read(dir);
  const std::u32string prefix = MaskPrefix(pattern);
  const Mask mask(pattern);
  std::vector<size_t> found;
  const auto consider = [&](size_t i) {
    if (!listing.erased[i] && mask.Matches(listing.names[i])) found.push_back(i);
  };
  if (prefix.empty()) {
    // A mask that begins with a wildcard looks at every name.
    for (size_t i = 0; i < listing.names.size(); ++i) consider(i);
  } else {
    SortKeys(listing);
    auto key = std::lower_bound(listing.keys.begin(), listing.keys.end(),
                                std::make_pair(prefix, size_t{0}));
    for (; key != listing.keys.end() && key->first.starts_with(prefix); ++key)
      consider(key->second);
    std::sort(found.begin(), found.end());
  }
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

void Listings::Changed(const std::string& dir) {
  // Called for every copy made: the box's path, full already, is taken as it is.
  const auto at = IsNormal(dir) ? listings_.find(std::string_view(dir))
                                : listings_.find(platform_.FullPath(dir));
  if (at != listings_.end()) listings_.erase(at);
}

std::vector<std::string> Listings::TakeLeftovers() { return std::exchange(leftovers_, {}); }

}  // namespace sackkpr
