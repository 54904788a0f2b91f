#include "boxes/make_box.h"

#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

NodeAddress CompleteAddress(const std::string& destination, const StringList& own_addresses) {
  const std::string address = TrimBlanks(destination);
  NodeAddress target = ParseAddress(address);
  std::string reference;
  int best = 0;  // the first address's own score is never taken
  if (own_addresses.Count() > 0) reference = TrimBlanks(own_addresses.At(0));
  for (size_t i = 1; i < own_addresses.Count(); ++i) {
    const std::string own = TrimBlanks(own_addresses.At(i));
    const int score = AddressAffinity(own, address);
    if (score > best) {
      reference = own;
      best = score;
    }
  }
  const NodeAddress own = ParseAddress(reference);
  if (target.zone == 0) target.zone = own.zone;
  if (target.net == 0) target.net = own.net;
  if (target.node == 0) target.node = own.node;
  return target;
}

std::optional<Box> BoxMaker::MakeBox(const std::string& address, bool hold, uint8_t lifetime) {
  const NodeAddress target = CompleteAddress(address, settings_.own_addresses);
  if (!FitsBoxStyle(settings_.box_style, target)) {
    reporter_.NoBoxName(AddressText(target), settings_.box_style == BoxStyle::kTMail);
    return std::nullopt;
  }
  const std::string name = StyledBoxName(settings_.box_style, settings_.domain, target, hold);
  reporter_.MakingBox(name);
  const Result code = platform_.MakeDir(settings_.box_root + name);
  const bool made = code == kOk || code == kAlreadyExists;
  const bool registered = !made || lifetime == 0 || RegisterBox(name, lifetime);
  reporter_.BoxMade(made);
  if (!registered) reporter_.RegistryFull(name, StringList::kMaxItems);
  if (!made) return std::nullopt;
  made_.insert(name);
  return Box{settings_.box_root + name + kSeparator, name, target, hold};
}

bool BoxMaker::RegisterBox(const std::string& name, uint8_t lifetime) {
  return registry_.Register(name, lifetime, platform_.Today());
}

}  // namespace sackkpr
