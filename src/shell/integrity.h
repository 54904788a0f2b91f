// A check of the program's own file before any box work.
#pragma once

#include <string>

#include "platform/platform.h"

namespace sackkpr {

// Reads the file through to its end; false, with the line to show, when it cannot be opened or
// read or is empty.
bool CheckIntegrity(Platform& platform, const std::string& path, std::string* message);

}  // namespace sackkpr
