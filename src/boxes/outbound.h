// Where a destination's flow file and busy flag lie in a Binkley-style outbound, as binkd reads
// it: net and node in hex, other zones in a directory of their own, points one level down.
#pragma once

#include <string>
#include <vector>

#include "boxes/address.h"
#include "boxes/flavour.h"

namespace sackkpr {

struct FlowFile {
  std::vector<std::string> dirs;  // to be made when missing, outermost first
  std::string flow;               // nnnnffff.flo, or .hlo for a hold destination
  std::string busy;               // nnnnffff.bsy, held while the flow file changes
};

FlowFile FlowFileFor(const std::string& outbound, int32_t default_zone, const NodeAddress& address,
                     bool hold);
// The flow file of the flavour: .flo, .hlo, .clo, .dlo or .ilo.
FlowFile FlowFileFor(const std::string& outbound, int32_t default_zone, const NodeAddress& address,
                     Flavour flavour);

// "139c0034" for net 5020 and node 52: lower-case hex digits, `digits` of them at least.
std::string Hex(uint32_t value, int digits);

}  // namespace sackkpr
