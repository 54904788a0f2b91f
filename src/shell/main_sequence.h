// The run from the banner to the last memory line.
#pragma once

#include "config/ini_file.h"
#include "io/console.h"
#include "platform/platform.h"

namespace sackkpr {

// Draws the banner, runs the desk through its three phases on the open configuration and
// restores the console; the exit status.
int RunMainSequence(Platform& platform, Console& console, IniFile& config);

}  // namespace sackkpr
