// MatchMask on any mask and name (the input's first line is the mask, the rest the name, up to
// 256 bytes each), against a plain table-driven matcher, with the letter-case and "*.*" rules,
// and with a bound on the time a single match may take.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "text/path.h"
#include "text/text.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

constexpr size_t kLongest = 256;
constexpr auto kBound = std::chrono::milliseconds(10);

// '?' is one character, '*' any run of them, any other character itself in either case. The
// table tells, for every i and j, whether mask[i..] matches name[j..].
bool TableMatch(std::string_view mask, std::string_view name) {
  const size_t width = name.size() + 1;
  std::vector<char> table((mask.size() + 1) * width, 0);
  const auto at = [&](size_t i, size_t j) -> char& { return table[i * width + j]; };
  at(mask.size(), name.size()) = 1;
  for (size_t i = mask.size(); i-- > 0;) {
    for (size_t j = width; j-- > 0;) {
      if (mask[i] == '*') {
        at(i, j) = at(i + 1, j) || (j < name.size() && at(i, j + 1));
      } else if (j < name.size() &&
                 (mask[i] == '?' || UpperCase866(mask[i]) == UpperCase866(name[j]))) {
        at(i, j) = at(i + 1, j + 1);
      }
    }
  }
  return at(0, 0) != 0;
}

// A mask ending in ".*" also matches a name without a '.' by what stands before the ".*".
bool Reference(std::string_view mask, std::string_view name) {
  if (TableMatch(mask, name)) return true;
  return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         TableMatch(mask.substr(0, mask.size() - 2), name);
}

// The match, held to the time bound. A machine busy with other work can stall any one call, so
// only a match that takes too long three times over counts.
bool TimedMatch(std::string_view mask, std::string_view name) {
  bool matched = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    matched = MatchMask(mask, name);
    if (std::chrono::steady_clock::now() - start < kBound) return matched;
  }
  Fail("a single match takes less than 10 ms", std::string(mask) + " / " + std::string(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string_view mask = input.substr(0, end);
  const std::string_view name = end == std::string_view::npos ? "" : input.substr(end + 1);
  if (mask.size() > kLongest || name.size() > kLongest) return -1;  // not kept in the corpus

  const bool matched = TimedMatch(mask, name);
  Require(matched == Reference(mask, name), "MatchMask agrees with the table",
          std::string(mask) + " / " + std::string(name));
  Require(MatchMask(UpperCase866(mask), name) == matched &&
              MatchMask(mask, UpperCase866(name)) == matched,
          "a mask matches in any letter case");
  Require(MatchMask(name, name), "a name, taken as a mask, matches itself");
  Require(MatchMask("*.*", name) && MatchMask("*", name), "*.* and * match every name");
  (void)TimedMatch(name, mask);  // the other way round, for the time bound
  return 0;
}
