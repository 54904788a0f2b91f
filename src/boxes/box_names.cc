/*
 * Turns an address into a box name of a given style, and a name found on disk back into its
 * address, flavour and domain. Decoding tries the short form on the whole name, then cuts it at
 * the dots and lets the number of pieces choose: four or five for a long name, six for a Brake
 * name. Parts that cannot be read come back as -1 inside these helpers and make the whole name no
 * box name.
 */
#include "boxes/box_names.h"

#include <vector>

#include "text/text.h"

namespace sackkpr {

namespace {

constexpr int32_t kLongPartMax = 65535;

// The value of base-32 digits (0-9, A-V, either case); -1 for anything else.
int32_t Base32Value(std::string_view digits) {
  // Callers pass two or three digits, so the value stays within 1023 or 32767 and cannot overflow;
  // an empty text would give 0, not -1.
  int32_t value = 0;
  for (const char c : digits) {
    const char u = UpperCase866(c);
    int digit = -1;
    if (u >= '0' && u <= '9') digit = u - '0';
    if (u >= 'A' && u <= 'V') digit = u - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 32 + digit;
  }
  return value;
}

// A decimal part of a long name: digits only, within the long limit.
int32_t DecimalPart(std::string_view text) {
  // Five digits reach 99999 at most, so the sum cannot overflow before the limit is checked below.
  // Leading zeros count towards the five: "00002" is 2, "000002" is refused.
  if (text.empty() || text.size() > 5) return -1;
  int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= kLongPartMax ? value : -1;
}

// Empty pieces are kept, so "2..52" gives three and its empty middle one fails later as a number.
// The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// zone.net.node.point from four decimal parts.
std::optional<NodeAddress> LongAddress(const std::vector<std::string_view>& parts, size_t first) {
  // The caller has checked the count: parts must reach at least to index first + 3.
  NodeAddress address;
  int32_t* fields[] = {&address.zone, &address.net, &address.node, &address.point};
  for (size_t i = 0; i < 4; ++i) {
    *fields[i] = DecimalPart(parts[first + i]);
    if (*fields[i] < 0) return std::nullopt;
  }
  return address;
}

std::optional<DecodedBox> DecodeShort(std::string_view name) {
  if ((name.size() != 11 && name.size() != 12) || name[8] != '.') return std::nullopt;
  if (name.size() == 12 && UpperCase866(name[11]) != 'H') return std::nullopt;
  DecodedBox box;
  // For 024SS01K.00 the zone is "02" = 2, the net "4SS" = 4*1024 + 28*32 + 28 = 5020, the node
  // "01K" = 32 + 20 = 52 and the point 0.
  box.address = {Base32Value(name.substr(0, 2)), Base32Value(name.substr(2, 3)),
                 Base32Value(name.substr(5, 3)), Base32Value(name.substr(9, 2))};
  if (box.address.zone < 0 || box.address.net < 0 || box.address.node < 0 ||
      box.address.point < 0) {
    return std::nullopt;
  }
  box.hold = name.size() == 12;
  if (box.hold) box.flavour = "hold";
  return box;
}

std::optional<DecodedBox> DecodeLong(const std::vector<std::string_view>& parts) {
  const bool hold = parts.size() == 5;
  if ((parts.size() != 4 && !hold) || (hold && parts[4] != "h" && parts[4] != "H")) {
    return std::nullopt;
  }
  const std::optional<NodeAddress> address = LongAddress(parts, 0);
  if (!address) return std::nullopt;
  return DecodedBox{*address, hold, BoxStyle::kLong, hold ? "hold" : "plain", ""};
}

std::optional<DecodedBox> DecodeBrake(const std::vector<std::string_view>& parts) {
  // A domain with a dot in it would give more than six pieces, so such a name is not decoded.
  if (parts.size() != 6 || parts[0].empty()) return std::nullopt;
  // The flavours binkd's brakebox reads, in the lower case it takes on Unix.
  const std::string_view flavour = parts[5];
  if (flavour != "normal" && flavour != "hold" && flavour != "crash" && flavour != "direct" &&
      flavour != "immediate") {
    return std::nullopt;
  }
  const std::optional<NodeAddress> address = LongAddress(parts, 1);
  if (!address) return std::nullopt;
  // "normal" becomes "plain", the word the other two styles use for a box without hold.
  return DecodedBox{*address, flavour == "hold", BoxStyle::kBrake,
                    flavour == "normal" ? "plain" : std::string(flavour), std::string(parts[0])};
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<BoxStyle> ParseBoxStyle(std::string_view text) {
  const std::string upper = UpperCase866(text);
  if (upper == "TMAIL") return BoxStyle::kTMail;
  if (upper == "LONG") return BoxStyle::kLong;
  if (upper == "BRAKE") return BoxStyle::kBrake;
  return std::nullopt;
}

bool FitsBoxStyle(BoxStyle style, const NodeAddress& address) {
  // Zone 1024 shows why the short style has its own limit: its low ten bits are 0, so it would get
  // the name of zone 0.
  if (style == BoxStyle::kTMail) return FitsBoxName(address);
  return PartsWithin(address, kLongPartMax, kLongPartMax);
}

std::string StyledBoxName(BoxStyle style, const std::string& domain, const NodeAddress& address,
                          bool hold) {
  const std::string decimal = AddressText(address, "...");
  switch (style) {
    case BoxStyle::kLong:
      return hold ? decimal + ".h" : decimal;
    case BoxStyle::kBrake:
      return Lower(domain) + "." + decimal + (hold ? ".hold" : ".normal");
    case BoxStyle::kTMail:
      break;
  }
  return hold ? HoldBoxName(address) : BoxName(address);
}

std::string StyledBoxName(BoxStyle style, const std::string& domain, const NodeAddress& address,
                          Flavour flavour) {
  if (style == BoxStyle::kBrake) {
    return Lower(domain) + "." + AddressText(address, "...") + "." + FlavourWord(flavour);
  }
  // These styles can only tell hold from the rest: a crash box gets the plain name, and decoding
  // that name gives "plain".
  return StyledBoxName(style, domain, address, flavour == Flavour::kHold);
}

std::optional<DecodedBox> DecodeBoxName(std::string_view name) {
  // The order decides nothing but the work done: a short name has exactly one dot, which makes two
  // pieces, and neither of the later forms accepts two.
  if (const auto box = DecodeShort(name)) return box;
  const std::vector<std::string_view> parts = Split(name, '.');
  if (const auto box = DecodeLong(parts)) return box;
  return DecodeBrake(parts);
}

}  // namespace sackkpr
