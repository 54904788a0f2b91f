// Whole-file reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sackkpr {

// The open file from where it stands to its end, through one block of fixed size: each piece is
// handed to `take` as it is read, so that no file is ever held whole.
Result ReadThrough(Platform& platform, Handle handle,
                   const std::function<void(std::string_view)>& take);
// Every byte of the open file from where it stands to its end, appended to `contents`.
Result ReadRest(Platform& platform, Handle handle, std::string* contents);
// Every byte of the file.
Result ReadWholeFile(Platform& platform, const std::string& name, std::string* contents);

}  // namespace sackkpr
