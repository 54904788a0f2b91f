// The run from the banner to the last memory line.
#pragma once

#include "config/ini_file.h"
#include "io/console.h"
#include "io/reporter.h"
#include "platform/platform.h"

namespace sackkpr {

// Draws the banner, runs the desk through its three phases on the configuration, with the
// registered boxes of `registrations` (the configuration itself, or the registry file), and
// restores the console; the exit status: 0 when everything asked was done, else 1.
int RunMainSequence(Platform& platform, Console& console, Reporter& reporter, IniFile& config,
                    IniFile& registrations);
// --help and --version, which touch no configuration: whether one of them was there.
bool AnswerInfoOption(Platform& platform, Console& console);

}  // namespace sackkpr
