// The run from the banner to the last memory line.
#pragma once

#include "platform/console.h"
#include "platform/platform.h"

namespace sackkpr {

// Draws the banner, runs the desk through its three phases and restores the console; the exit
// status.
int RunMainSequence(Platform& platform, Console& console);

}  // namespace sackkpr
