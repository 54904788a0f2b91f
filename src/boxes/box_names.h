// The names a box can have, by the style of the mailer that scans the box root, and the address
// and hold flag a name stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "boxes/address.h"
#include "boxes/flavour.h"

namespace sackkpr {

enum class BoxStyle {
  kTMail,  // 024SS01K.00 and 024SS01K.00H: base-32 digits of the low bits
  kLong,   // 2.5020.52.0 and 2.5020.52.0.h
  kBrake,  // fidonet.2.5020.52.0.normal and fidonet.2.5020.52.0.hold; binkd also reads crash,
           // direct and immediate
};

// TMail, Long or Brake, in any letter case.
std::optional<BoxStyle> ParseBoxStyle(std::string_view text);

// Whether a name of the style can hold the address: the short names keep only 10 or 15 bits of
// each part, the long ones take every part from 0 to 65535.
bool FitsBoxStyle(BoxStyle style, const NodeAddress& address);

std::string StyledBoxName(BoxStyle style, const std::string& domain, const NodeAddress& address,
                          bool hold);
// A Brake name carries every flavour; the others only plain and hold.
std::string StyledBoxName(BoxStyle style, const std::string& domain, const NodeAddress& address,
                          Flavour flavour);

struct DecodedBox {
  NodeAddress address;
  bool hold = false;
  BoxStyle style = BoxStyle::kTMail;
  std::string flavour = "plain";  // "hold"; a Brake name also "crash", "direct", "immediate"
  std::string domain;             // of a Brake name, as written
};

// The address a box name of any style stands for; nothing for a name of no style.
std::optional<DecodedBox> DecodeBoxName(std::string_view name);

}  // namespace sackkpr
