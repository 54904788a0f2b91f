// Where a destination's flow file and busy flag lie in a Binkley-style outbound, as binkd reads
// it: net and node in hex, other zones in a directory of their own, points one level down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// A name that FlowFileFor gives a node's files, points directory or point's files, read back:
// "139c0034.flo", "139c0034.pnt", "00000007.hlo". binkd reads the digits in either case.
struct NodeFileName {
  uint32_t number = 0;    // net and node, or the point
  std::string extension;  // in lower case, without the dot
  int32_t net() const { return static_cast<int32_t>(number >> 16); }
  int32_t node() const { return static_cast<int32_t>(number & 0xFFFF); }
};
// None for a name of another form: eight hex digits, a dot and three characters.
std::optional<NodeFileName> ParseNodeFileName(std::string_view name);
// The zone of a directory that FlowFileFor puts beside the outbound of the leaf name `outbound`:
// "outb.003" for zone 3 beside "outb", three to eight hex digits; none for another name.
std::optional<uint32_t> ParseZoneDirName(std::string_view outbound, std::string_view name);

}  // namespace sackkpr
