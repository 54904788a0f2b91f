// Whole-file reads.
#pragma once

#include <string>

#include "platform/platform.h"

namespace sackkpr {

// Every byte of the open file from where it stands to its end, appended to `contents`.
Result ReadRest(Platform& platform, Handle handle, std::string* contents);
// Every byte of the file.
Result ReadWholeFile(Platform& platform, const std::string& name, std::string* contents);

}  // namespace sackkpr
