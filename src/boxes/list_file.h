// List files, a line at a time: the batch lists of -L and the mask lists of "@name".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "io/event_sink.h"
#include "io/events.h"
#include "platform/platform.h"

namespace sackkpr {

// Acts on a line of a list, or passes over it; why it is skipped instead, or "".
using ListLine = std::function<std::string(size_t number, const std::string& line)>;

// Hands every line of the list file to `each` with its number from 1, up to the end or a
// Ctrl-Z, and says each line skipped. A file that cannot be opened is said, and so is a line that
// cannot be read whole: it ends the list, and is not acted on as if it had been. "" reads
// standard input.
void ReadListFile(Platform& platform, EventSink& sink, const std::string& list_name,
                  const ListLine& each);

// Why a line with these words is skipped: one is longer than any path, and would have to be cut;
// "" when none is.
std::string LongWordIn(const std::vector<std::string>& words);

}  // namespace sackkpr
