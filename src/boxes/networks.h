// The networks a system is in: each domain's outbound and default zone, the aliases of domains,
// and the nodes with a box of their own, and which of them an address belongs to, as binkd
// decides it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boxes/flavour.h"
#include "text/node_address.h"

namespace sackkpr {

struct Network {
  std::string domain;    // its main name, as written
  std::string outbound;  // the main outbound; empty for none
  int32_t zone = 0;      // its default zone
  bool zone_known = false;
};

// A node whose files binkd sends from a directory of its own (obox of its node line).
struct NodeBox {
  NodeAddress address;
  std::string domain;  // the main name
  std::string obox;
  Flavour flavour = Flavour::kNormal;  // of the node line: how binkd sends the box
};

struct Networks {
  std::vector<Network> list;  // the first is the one of Outbound and OutboundZone
  std::vector<std::pair<std::string, std::string>> aliases;  // alias, the main name
  std::vector<NodeBox> node_boxes;
  // A domain that no network names is no domain: binkd's configuration or several networks are
  // in use. Otherwise every address goes to the one network, as it always did.
  bool strict = false;

  // The main name of the domain the text names (an alias stands for its domain); the text itself
  // when it is no alias.
  std::string MainName(std::string_view domain) const;
  // The index of the network of that name, in any letter case.
  std::optional<size_t> Find(std::string_view domain) const;
  // The obox of the node, or "".
  std::string BoxOf(const NodeAddress& address, std::string_view domain) const;
};

// The zone 4096 and above have no directory name binkd can read outside its domain's own zone.
constexpr int32_t kZoneDirMax = 4095;

}  // namespace sackkpr
