/*
 * Checks the four numbers of an address against two limits, one shared by zone and point, the
 * other by net and node, and writes them as decimal text.
 */
#include "text/node_address.h"

namespace sackkpr {

bool PartsWithin(const NodeAddress& address, int32_t zone_and_point, int32_t net_and_node) {
  const auto within = [](int32_t value, int32_t most) { return value >= 0 && value <= most; };
  return within(address.zone, zone_and_point) && within(address.net, net_and_node) &&
         within(address.node, net_and_node) && within(address.point, zone_and_point);
}

std::string AddressText(const NodeAddress& address, std::string_view separators) {
  // The separators are read by index, so the view must hold at least three characters.
  return std::to_string(address.zone) + separators[0] + std::to_string(address.net) +
         separators[1] + std::to_string(address.node) + separators[2] +
         std::to_string(address.point);
}

}  // namespace sackkpr
