// What the command line asks of a run: the request, as the walk over it reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxes/flavour.h"

namespace sackkpr {

// What -D and -T have set where a step stands: it holds for the boxes made and the files sent
// by that step.
struct InForce {
  uint8_t lifetime_days = 0;  // boxes made are registered for so many days; 0 registers none
  bool list_mode = false;     // files are listed in the box instead of copied
};

// An option that acts where it stands: -L, -M or -S.
struct Step {
  enum class Kind { kRunList, kExpire, kShow };
  Kind kind = Kind::kExpire;
  std::string list_name;  // of -L; "" is standard input
  InForce in_force;
};

// How -S shows what waits.
struct ShowRequest {
  bool json = false;        // --json: one JSON document on standard output, and nothing else
  int64_t older_than = -1;  // --older-than, in seconds: only what waited longer; -1 for all
};

struct RunOptions {
  bool usage = false;  // no arguments at all
  std::vector<Step> steps;
  bool address_given = false;  // -A: its box is made after the steps
  std::string target_address;
  bool hold = false;                   // -H: the box of -A is a hold box
  Flavour flavour = Flavour::kNormal;  // --flavour (-H is hold)
  bool flavour_given = false;
  bool poll = false;                        // --poll: binkd calls the node of -A
  bool settings = false;                    // --settings: every setting in force, and whence
  std::vector<std::string> file_arguments;  // every -F, sent into that box in their order
  InForce in_force;                         // at the end, for the box of -A and its files
  std::string config_name;                  // -P; "" is the default one
  bool quiet = false;                       // -q: only what was not done is shown
  int jobs = 0;      // --jobs: copies made at once; 0 for the default, one per core up to 8
  ShowRequest show;  // with -S, the -A given selects what is shown

  // Whether -S is asked for, and whether it is all: such a run writes nothing anywhere.
  bool Shows() const {
    for (const Step& step : steps) {
      if (step.kind == Step::Kind::kShow) return true;
    }
    return false;
  }
  bool OnlyShows() const {
    for (const Step& step : steps) {
      if (step.kind != Step::Kind::kShow) return false;
    }
    return !steps.empty() && file_arguments.empty();
  }
};

}  // namespace sackkpr
