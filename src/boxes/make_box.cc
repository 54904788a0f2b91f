#include "boxes/address.h"
#include "boxes/box_desk.h"
#include "text/text.h"

namespace sackkpr {

bool BoxDesk::MakeBox(const std::string& address, bool hold) {
  NodeAddress target = ParseAddress(address);
  // The first own address is the reference unless a later one agrees strictly better; its own
  // score is never taken.
  std::string reference;
  int best = 0;
  if (OwnAddresses.Count() > 0) reference = OwnAddresses.At(0);
  for (size_t i = 1; i < OwnAddresses.Count(); ++i) {
    const int score = AddressAffinity(OwnAddresses.At(i), address);
    if (score > best) {
      reference = OwnAddresses.At(i);
      best = score;
    }
  }
  const NodeAddress own = ParseAddress(reference);
  if (target.zone == 0) target.zone = own.zone;
  if (target.net == 0) target.net = own.net;
  if (target.node == 0) target.node = own.node;
  const std::string name = hold ? HoldBoxName(target) : BoxName(target);

  console_.Write("\xFE Make filebox '" + name + "' ");
  console_.Flush();
  const Result code = platform_.MakeDir(BoxRoot + name);
  const bool made = code == kOk || code == kAlreadyExists;
  const bool registered = !made || LifetimeDays == 0 || RegisterBox(name, LifetimeDays);
  console_.Write(made ? "- Ok." : "-Don't make.");
  console_.EndLine();
  if (!registered) {
    console_.Write("\xFE Can't register filebox '" + name +
                   "': " + std::to_string(StringList::kMaxItems) + " boxes are registered already");
    console_.EndLine();
  }
  LastBoxName = name;
  return made;
}

bool BoxDesk::RegisterBox(const std::string& name, uint8_t lifetime) {
  return registry_.Register(name, lifetime, platform_.DayOfMonth());
}

}  // namespace sackkpr
