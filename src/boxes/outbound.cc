#include "boxes/outbound.h"

#include "text/path.h"

namespace sackkpr {

std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0 || static_cast<int>(text.size()) < digits);
  return text;
}

FlowFile FlowFileFor(const std::string& outbound, int32_t default_zone, const NodeAddress& address,
                     bool hold) {
  return FlowFileFor(outbound, default_zone, address, hold ? Flavour::kHold : Flavour::kNormal);
}

FlowFile FlowFileFor(const std::string& outbound, int32_t default_zone, const NodeAddress& address,
                     Flavour flavour) {
  std::string dir = WithoutTrailingSeparators(outbound);
  FlowFile files;
  if (address.zone != default_zone) {
    dir += '.';
    dir += Hex(static_cast<uint32_t>(address.zone), 3);
    files.dirs.push_back(dir);
  }
  std::string base =
      Hex(static_cast<uint32_t>(address.net), 4) + Hex(static_cast<uint32_t>(address.node), 4);
  if (address.point != 0) {
    dir += kSeparator + base + ".pnt";
    files.dirs.push_back(dir);
    base = Hex(static_cast<uint32_t>(address.point), 8);
  }
  files.flow = dir + kSeparator + base + FlowExtension(flavour);
  files.busy = dir + kSeparator + base + ".bsy";
  return files;
}

}  // namespace sackkpr
