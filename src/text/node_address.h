// A FidoNet address as numbers, and the one way its text is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sackkpr {

// The parts as written, whole: a box name keeps only their low bits.
struct NodeAddress {
  int32_t zone = 0;
  int32_t net = 0;
  int32_t node = 0;
  int32_t point = 0;
};

// Whether zone and point are within 0 to `zone_and_point`, net and node within 0 to
// `net_and_node`.
bool PartsWithin(const NodeAddress& address, int32_t zone_and_point, int32_t net_and_node);
// The parts in decimal with the three separators between them: "Zone:Net/Node.Point" by
// default, "Zone.Net.Node.Point" for the long box names.
std::string AddressText(const NodeAddress& address, std::string_view separators = ":/.");

}  // namespace sackkpr
