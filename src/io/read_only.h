// What the program takes for read-only.
#pragma once

#include "platform/platform.h"

namespace sackkpr {

// Read-only is the owner's write bit clear, as file servers map the DOS attribute. It binds root
// too, so what erases, truncates or replaces a file asks for it; the host does what the system
// allows.
inline bool ReadOnly(const FileStamp& stamp) { return (stamp.permissions & 0200) == 0; }

}  // namespace sackkpr
