/*
 * Looks up domains and nodes by linear search: the first entry that matches wins, and domains
 * compare in any letter case.
 */
#include "boxes/networks.h"

#include "text/text.h"

namespace sackkpr {

std::string Networks::MainName(std::string_view domain) const {
  for (const auto& [alias, main] : aliases) {
    if (SameUpperCase866(alias, domain)) return main;
  }
  return std::string(domain);
}

std::optional<size_t> Networks::Find(std::string_view domain) const {
  const std::string main = MainName(domain);
  for (size_t i = 0; i < list.size(); ++i) {
    if (SameUpperCase866(list[i].domain, main)) return i;
  }
  return std::nullopt;
}

std::string Networks::BoxOf(const NodeAddress& a, std::string_view domain) const {
  for (const NodeBox& box : node_boxes) {
    const NodeAddress& b = box.address;
    // No alias is resolved here, so the domain has to be a main name already. The point counts
    // too: a box of point 0 is not found for point 1.
    if (a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point &&
        SameUpperCase866(box.domain, domain)) {
      return box.obox;
    }
  }
  return {};
}

}  // namespace sackkpr
