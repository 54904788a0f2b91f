// The command-line walk: options that act at once, options that set state, and the final step.
#pragma once

#include <string>
#include <vector>

#include "boxes/box_desk.h"
#include "boxes/run_options.h"
#include "io/console.h"

namespace sackkpr {

constexpr size_t kArgumentMax = 255;

// Whether the argument is an option, and its upper-cased letter.
bool OptionLetter(const std::string& argument, char* letter);

void ShowUsage(Console& console);
// Walks the arguments once; -L and -M act where they stand, and the box of -A is made, and the
// files of -F sent into it, after the walk. The options as the walk left them.
RunOptions ParseOptions(BoxDesk& desk, Console& console, const std::vector<std::string>& arguments);

}  // namespace sackkpr
