// Emptying and removing the registered boxes whose lifetime has passed.
#pragma once

#include <set>
#include <string>

#include "boxes/registry.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

// Every expired box under `box_root` is emptied, removed and forgotten, with a line each; a box
// that cannot be removed keeps its entry and is tried again by the next run, and so does one of
// `spared`, the boxes that this run made and may have filled.
void ExpireBoxes(Platform& platform, EventSink& sink, const std::string& box_root,
                 Registry& registry, const std::set<std::string>& spared);

}  // namespace sackkpr
