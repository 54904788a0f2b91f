// Making a box for an address, completed from the own addresses, and registering it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "boxes/address.h"
#include "boxes/desk_settings.h"
#include "boxes/flavour.h"
#include "boxes/registry.h"
#include "io/event_lines.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

// The destination with the zone, net and node that its text leaves out taken from the own address
// that agrees with it best: the first one, unless a later one agrees strictly better. What the
// text writes, 0 included, stays. Without own addresses, one that leaves a part out has none.
std::optional<NodeAddress> CompleteAddress(const NodeAddress& address, const WrittenParts& written,
                                           const StringList& own_addresses);

// A box that exists: its directory (ending in a separator), its name, and whom it is for.
struct Box {
  std::string path;
  std::string name;
  NodeAddress address;
  bool hold = false;
  Flavour flavour = Flavour::kNormal;
  std::string domain;             // the main name of its network
  std::optional<size_t> network;  // whose outbound its flow files go into
  bool node_box = false;          // the node's own box of binkd's configuration
};

// Whether what is sent goes into the outbound's flow files alone, so that no box is made for it:
// files (`sends`) listed (`list_mode`) with an outbound set.
inline bool IntoOutbound(bool list_mode, bool sends, const DeskSettings& settings) {
  return list_mode && sends && !settings.outbound.empty();
}

// The own addresses that complete a destination of the domain: those of its network, where it
// has any.
StringList OwnAddressesOf(const DeskSettings& settings, std::string_view domain);

class BoxMaker {
 public:
  BoxMaker(Platform& platform, EventSink& sink, const DeskSettings& settings, Registry& registry)
      : platform_(platform), sink_(sink), settings_(settings), registry_(registry) {}

  // Makes (or reuses) the box for the address, named in the style of the settings (a Brake name
  // with the address's own domain, when it has one), and, with a lifetime, registers it. The box,
  // when its directory exists afterwards; a text that is no address gets none. Without
  // `make_dir`, only whom it is for: nothing is made, said or registered.
  std::optional<Box> MakeBox(const std::string& address, bool hold, uint8_t lifetime,
                             bool make_dir = true) {
    return MakeBox(address, hold ? Flavour::kHold : Flavour::kNormal, lifetime, make_dir);
  }
  // The same with any flavour: the short and long names know only plain and hold, so any other
  // needs Brake names, or the outbound (no `make_dir`).
  std::optional<Box> MakeBox(const std::string& address, Flavour flavour, uint8_t lifetime,
                             bool make_dir);
  // Records the box with its lifetime and today's date; false when the list is full.
  bool RegisterBox(const std::string& name, uint8_t lifetime);
  // The boxes this run made or reused; files may have gone into them.
  const std::set<std::string>& made() const { return made_; }
  const DeskSettings& settings() const { return settings_; }

 private:
  // The address, completed from the own addresses; says why when there is none.
  std::optional<NodeAddress> TargetOf(const std::string& address, std::string* domain);
  // Whether the box style can name a box of that node and flavour; says why not.
  bool Nameable(const NodeAddress& target, Flavour flavour, bool make_dir);
  // Makes the box's directory under the box root and registers it.
  std::optional<Box> RootBox(const Box& box, uint8_t lifetime);
  std::optional<Box> NodeBox(const NodeAddress& target, Flavour flavour, const Destination& to,
                             const std::string& obox);

  Platform& platform_;
  EventSink& sink_;
  const DeskSettings& settings_;
  Registry& registry_;
  std::set<std::string> made_;
};

}  // namespace sackkpr
