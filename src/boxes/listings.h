// The source directories a run has read: each is listed once, and every later mask of it is
// matched against what was read, kept true to what the run itself changes there.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace sackkpr {

// A source of "^" leaves its name for one of the run's own before it is erased
// (".A.PKT.4711.erase", ".A.PKT.4711-1.erase", ".sackkpr.4711.erase" for a long name).
constexpr char kAsideSuffix[] = ".erase";
// The process id in a name of exactly that form; 0 for every other name.
int AsideRun(std::string_view name);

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
  // The full names of the sources set aside by some run (AsideRun) that the reads since the last
  // call found, each once a run.
  std::vector<std::string> TakeLeftovers();

 private:
  struct Listing {
    std::vector<std::string> names;  // in byte order
    std::vector<bool> erased;
    // Each name's MaskKey and place, in the order of the keys: a mask looks only at the names
    // that begin as it does. Sorted at the first mask that begins with no wildcard.
    std::vector<std::pair<std::u32string, size_t>> keys;
    bool keys_sorted = false;
  };
  Listing& Read(const std::string& dir);
  static void SortKeys(Listing& listing);

  Platform& platform_;
  // By the directory's full path, so that every way of writing it finds the same listing.
  std::map<std::string, Listing, std::less<>> listings_;
  std::vector<std::string> leftovers_;
  std::set<std::string> leftovers_found_;
};

}  // namespace sackkpr
