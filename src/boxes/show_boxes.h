// What is waiting: every box under the box root, of every style, and every flow file of the
// outbound, with what it holds. Nothing is changed.
#pragma once

#include "boxes/desk_settings.h"
#include "boxes/registry.h"
#include "io/reporter.h"
#include "platform/platform.h"

namespace sackkpr {

void ShowBoxes(Platform& platform, Reporter& reporter, const DeskSettings& settings,
               const Registry& registry);

}  // namespace sackkpr
