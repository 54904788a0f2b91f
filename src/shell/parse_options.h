// The command-line walk: it reads what the arguments ask for, and does nothing of it.
#pragma once

#include <string>
#include <vector>

#include "boxes/run_options.h"
#include "io/console.h"
#include "platform/platform.h"

namespace sackkpr {

// What the command line asks for: a run, an answer that touches no configuration, or nothing at
// all, since a word of it was refused.
struct CommandLine {
  enum class Kind { kRun, kHelp, kVersion, kRefused };
  Kind kind = Kind::kRun;
  RunOptions options;
  std::string refusal;  // the line that names the refused word
};

// Takes the arguments whole, as the shell hands them over. Only "-" starts an option, its letter
// in either case; a value follows the letter, or is the next word when that does not begin with
// "-". A word that is no option, an unknown option, a letter that takes no value with more text
// after it, a value longer than any path and a -D that is no number of days refuse the run.
CommandLine ParseOptions(const std::vector<std::string>& arguments);
// Refuses a run whose -P names a file that does not exist: a name mistyped would otherwise be
// made, empty, and the run go on its defaults. Only the file used without -P is made.
void RefuseMissingConfig(Platform& platform, CommandLine* line);

// The short text of a run without arguments, and the one of --help.
void ShowUsage(Console& console);
void ShowHelp(Console& console);

}  // namespace sackkpr
