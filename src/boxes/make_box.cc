#include "boxes/make_box.h"

#include <system_error>

#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

std::optional<NodeAddress> CompleteAddress(const NodeAddress& destination,
                                           const WrittenParts& written,
                                           const StringList& own_addresses) {
  if (written.whole()) return destination;
  if (own_addresses.Count() == 0) return std::nullopt;
  NodeAddress target = destination, reference;
  int best = 0;  // the first address's own score is never taken
  for (size_t i = 0; i < own_addresses.Count(); ++i) {
    const std::optional<NodeAddress> own = ParseAddress(own_addresses.At(i));
    if (!own) continue;  // the settings keep none of those
    const int score = AddressAffinity(*own, destination);
    if (i == 0 || score > best) reference = *own;
    if (i > 0 && score > best) best = score;
  }
  if (!written.zone) target.zone = reference.zone;
  if (!written.net) target.net = reference.net;
  if (!written.node) target.node = reference.node;
  return target;
}

StringList OwnAddressesOf(const DeskSettings& settings, std::string_view domain) {
  if (domain.empty() || !settings.networks.strict) return settings.own_addresses;
  const std::string main = settings.networks.MainName(domain);
  StringList own;
  for (size_t i = 0; i < settings.own_addresses.Count(); ++i) {
    if (SameUpperCase866(settings.own_domains[i], main))
      (void)own.Insert(settings.own_addresses.At(i));
  }
  return own.Count() > 0 ? own : settings.own_addresses;
}

std::optional<Box> BoxMaker::MakeBox(const std::string& address, Flavour flavour, uint8_t lifetime,
                                     bool make_dir) {
  std::string domain;
  const std::optional<NodeAddress> completed = TargetOf(address, &domain);
  if (!completed) return std::nullopt;
  const NodeAddress target = *completed;
  const std::optional<Destination> to = DestinationOf(settings_, target, domain);
  if (!to) {
    sink_.Report(events::UnknownNetwork{address, domain});
    return std::nullopt;
  }
  const std::string obox = settings_.networks.BoxOf(target, to->domain);
  if (make_dir && !obox.empty()) return NodeBox(target, flavour, *to, obox);
  if (!Nameable(target, flavour, make_dir)) return std::nullopt;
  const std::string name = StyledBoxName(settings_.box_style, to->domain, target, flavour);
  const bool hold = flavour == Flavour::kHold;
  const Box box{
      settings_.box_root + name + kSeparator, name, target, hold, flavour, to->domain, to->network};
  if (!make_dir) return box;
  return RootBox(box, lifetime);
}

std::optional<NodeAddress> BoxMaker::TargetOf(const std::string& address, std::string* domain) {
  WrittenParts written;
  const std::optional<NodeAddress> given = ParseAddress(address, domain, &written);
  if (!given) {
    sink_.Report(events::NoAddress{address});
    return std::nullopt;
  }
  const std::optional<NodeAddress> completed =
      CompleteAddress(*given, written, OwnAddressesOf(settings_, *domain));
  // A part left as 0 would make the box of some other node, which no mailer sends.
  if (!completed) sink_.Report(events::AddressIncomplete{address, written.missing()});
  return completed;
}

bool BoxMaker::Nameable(const NodeAddress& target, Flavour flavour, bool make_dir) {
  // A flow file needs no box name; where domains are known, it is the outbound that decides.
  const bool named = make_dir || !settings_.networks.strict;
  if (named && !FitsBoxStyle(settings_.box_style, target)) {
    sink_.Report(events::NoBoxName{AddressText(target), settings_.box_style == BoxStyle::kTMail});
    return false;
  }
  // A short or long name says plain or hold, and nothing else.
  if (make_dir && settings_.box_style != BoxStyle::kBrake && flavour != Flavour::kNormal &&
      flavour != Flavour::kHold) {
    sink_.Report(events::NoFlavouredBox{AddressText(target), FlavourWord(flavour)});
    return false;
  }
  return true;
}

std::optional<Box> BoxMaker::RootBox(const Box& box, uint8_t lifetime) {
  const std::string& name = box.name;
  const Result code = platform_.MakeDir(settings_.box_root + name);
  const bool made = code == kOk || code == kAlreadyExists;
  const bool registered = !made || lifetime == 0 || RegisterBox(name, lifetime);
  // A file in the box's place is in the way, whatever the system calls it.
  const bool file_there =
      code.outcome() == kFailed && code.error() == static_cast<int>(std::errc::file_exists);
  sink_.Report(events::BoxMade{name, made, file_there ? "a file has that name" : Why(code)});
  if (!registered) sink_.Report(events::RegistryFull{name, StringList::kMaxItems});
  if (!made) return std::nullopt;
  made_.insert(name);
  return box;
}

std::optional<Box> BoxMaker::NodeBox(const NodeAddress& target, Flavour flavour,
                                     const Destination& to, const std::string& obox) {
  // binkd sends such a box as the node line's flavour says; it is no box of the box root, and
  // never registered.
  const std::string dir = WithoutTrailingSeparators(obox);
  (void)platform_.HoldTree(DirectoryPart(dir));
  const Result code = platform_.MakeDir(dir);
  const bool made = code == kOk || code == kAlreadyExists;
  sink_.Report(events::BoxMade{dir, made, Why(code)});
  if (!made) return std::nullopt;
  return Box{obox, dir, target, flavour == Flavour::kHold, flavour, to.domain, to.network, true};
}

bool BoxMaker::RegisterBox(const std::string& name, uint8_t lifetime) {
  return registry_.Register(name, lifetime, platform_.Today());
}

}  // namespace sackkpr
