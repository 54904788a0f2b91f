/*
 * Turns an address into the paths of its flow file and busy flag, and reads such file and
 * directory names back into numbers. Both directions rest on fixed-width hex, so the widths
 * written by FlowFileFor and those accepted by the parsers have to change together.
 */
#include "boxes/outbound.h"

#include "text/path.h"

namespace sackkpr {

namespace {

// The value of one to eight hex digits in either case; none for anything else.
std::optional<uint32_t> ParseHex(std::string_view digits) {
  // Eight digits fill 32 bits exactly, so the value below cannot overflow.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The body runs once even for 0, and a value wider than `digits` is not cut: 3 at width 3 gives
  // "003", 4096 gives "1000".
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
  // The zone's directory comes before the points' one, since `dir` grows inward and `dirs` lists
  // the outermost first. With "outb", default zone 2 and 3:5020/52.7, `dirs` gets outb.003, then
  // 139c0034.pnt inside it, and the file there is 00000007 with its extension.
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
  // The flag's name has no flavour in it, so one flag covers the flow files of every flavour of
  // that address.
  files.busy = dir + kSeparator + base + ".bsy";
  return files;
}

std::optional<NodeFileName> ParseNodeFileName(std::string_view name) {
  if (name.size() != 12 || name[8] != '.') return std::nullopt;
  const std::optional<uint32_t> number = ParseHex(name.substr(0, 8));
  if (!number) return std::nullopt;
  NodeFileName parsed{*number, std::string(name.substr(9))};
  for (char& c : parsed.extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return parsed;
}

std::optional<uint32_t> ParseZoneDirName(std::string_view outbound, std::string_view name) {
  // The length is checked first, so that the index of the dot stays inside the name.
  if (name.size() <= outbound.size() || !name.starts_with(outbound) ||
      name[outbound.size()] != '.') {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(outbound.size() + 1);
  if (digits.size() < 3) return std::nullopt;  // binkd writes three at least
  return ParseHex(digits);
}

}  // namespace sackkpr
