// The run from the banner to the last memory line.
#pragma once

#include <string>

#include "boxes/box_desk.h"
#include "boxes/run_options.h"
#include "config/ini_file.h"
#include "io/console.h"
#include "io/reporter.h"
#include "platform/platform.h"

namespace sackkpr {

// Draws the banner, runs the desk through its three phases on the configuration, with the
// registered boxes of `registrations` (the configuration itself, or the registry file), doing
// what the options ask, and restores the console; the exit status: 0 when everything asked was
// done, else 1; 2 when the settings refuse what the command line asks. A quiet run shows neither
// the banner nor the memory lines.
int RunMainSequence(Platform& platform, Console& console, Reporter& reporter, IniFile& config,
                    IniFile& registrations, const RunOptions& options);
// The steps of the options where they stood, then the box of -A and the files of every -F.
void RunRequest(BoxDesk& desk, Console& console, const RunOptions& options);
// Why a flavour asked for on the command line has no box to go into (the refusal line), or "".
std::string FlavourRefusal(const DeskSettings& settings, const RunOptions& options);
// --version, which touches no configuration.
void ShowVersion(Platform& platform, Console& console);

}  // namespace sackkpr
