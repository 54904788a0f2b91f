// What is waiting: every box under the box root, of every style, and in the outbound every flow
// file, mail packet and file request, with each node's busy flag and the outcome of its last
// call. Nothing is changed, and nothing is logged.
#pragma once

#include <optional>
#include <string>

#include "boxes/desk_settings.h"
#include "boxes/registry.h"
#include "boxes/run_options.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

// One line for each thing that waits and a total, or, with `request.json`, one JSON document;
// with `address` (the text of -A), only that destination's. With `request.older_than`, only what
// waited longer, and a failure of the run when there is any.
void ShowBoxes(Platform& platform, EventSink& sink, const DeskSettings& settings,
               const Registry& registry, const ShowRequest& request = {},
               const std::optional<std::string>& address = std::nullopt);

}  // namespace sackkpr
