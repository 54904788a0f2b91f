#include "boxes/make_box.h"

#include <system_error>

#include "text/path.h"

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

std::optional<Box> BoxMaker::MakeBox(const std::string& address, bool hold, uint8_t lifetime,
                                     bool make_dir) {
  std::string domain;
  WrittenParts written;
  const std::optional<NodeAddress> given = ParseAddress(address, &domain, &written);
  if (!given) {
    reporter_.NoAddress(address);
    return std::nullopt;
  }
  const std::optional<NodeAddress> completed =
      CompleteAddress(*given, written, settings_.own_addresses);
  // A part left as 0 would make the box of some other node, which no mailer sends.
  if (!completed) {
    reporter_.AddressIncomplete(address, written.missing());
    return std::nullopt;
  }
  const NodeAddress target = *completed;
  if (!FitsBoxStyle(settings_.box_style, target)) {
    reporter_.NoBoxName(AddressText(target), settings_.box_style == BoxStyle::kTMail);
    return std::nullopt;
  }
  const std::string name =
      StyledBoxName(settings_.box_style, domain.empty() ? settings_.domain : domain, target, hold);
  if (!make_dir) return Box{settings_.box_root + name + kSeparator, name, target, hold};
  reporter_.MakingBox(name);
  const Result code = platform_.MakeDir(settings_.box_root + name);
  const bool made = code == kOk || code == kAlreadyExists;
  const bool registered = !made || lifetime == 0 || RegisterBox(name, lifetime);
  // A file in the box's place is in the way, whatever the system calls it.
  const bool file_there =
      code.outcome() == kFailed && code.error() == static_cast<int>(std::errc::file_exists);
  reporter_.BoxMade(made, file_there ? "a file has that name" : Why(code));
  if (!registered) reporter_.RegistryFull(name, StringList::kMaxItems);
  if (!made) return std::nullopt;
  made_.insert(name);
  return Box{settings_.box_root + name + kSeparator, name, target, hold};
}

bool BoxMaker::RegisterBox(const std::string& name, uint8_t lifetime) {
  return registry_.Register(name, lifetime, platform_.Today());
}

}  // namespace sackkpr
