// What the command line asks of a run, as the walk over it builds it.
#pragma once

#include <cstdint>
#include <string>

namespace sackkpr {

// The destination address of -A and of a batch line keeps this many characters.
constexpr size_t kTargetAddressMax = 25;

struct RunOptions {
  std::string target_address;  // -A, made into a box after the walk
  bool address_given = false;
  bool hold = false;          // -H: the box of -A is a hold box
  std::string file_argument;  // -F, sent after the box of -A was made
  bool files_given = false;   // a -F with a value stood somewhere
  uint8_t lifetime_days = 0;  // -D: boxes made from now on are registered; 0 registers none
  bool list_mode = false;     // -T: files are listed in the box instead of copied
};

}  // namespace sackkpr
