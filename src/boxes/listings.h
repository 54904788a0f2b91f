// The source directories a run has read: each is listed once, and every later mask of it is
// matched against what was read, kept true to what the run itself changes there.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace sackkpr {

class Listings {
 public:
  explicit Listings(Platform& platform) : platform_(platform) {}

  // The regular files of the directory `dir` (as a mask writes it: "" or ending in a separator)
  // whose names match the pattern, in ascending byte order; hidden files never.
  std::vector<std::string> Matching(const std::string& dir, std::string_view pattern);
  // The run erased the file `name` of the directory: later masks no longer find it.
  void Erased(const std::string& dir, const std::string& name);
  // The run made or replaced a file in the directory: it is read again when a mask asks.
  void Changed(const std::string& dir);

 private:
  struct Listing {
    std::vector<std::string> names;  // in byte order
    std::vector<bool> erased;
    // Each name's MaskKey and place, in the order of the keys: a mask looks only at the names
    // that begin as it does.
    std::vector<std::pair<std::u32string, size_t>> keys;
  };
  const Listing& Read(const std::string& dir);

  Platform& platform_;
  // By the directory's full path, so that every way of writing it finds the same listing.
  std::map<std::string, Listing> listings_;
};

}  // namespace sackkpr
