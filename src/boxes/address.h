// FidoNet addresses and the names of their file boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sackkpr {

struct NodeAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
};

// Zone:Net/Node.Point from any text; a part that is missing or no number is 0.
NodeAddress ParseAddress(std::string_view text);
// Four base-32 digits: bit 15, then bits 14-10, 9-5 and 4-0.
std::string Base32Word(uint16_t value);
// Twelve characters: the low 15 bits of zone, net, node and point, three digits each.
std::string AddressKey(const NodeAddress& address);
// 0 to 3: how far the two addresses agree, from their keys.
int AddressAffinity(std::string_view a, std::string_view b);
// The 8.3 box name, and its hold form with "H" appended.
std::string BoxName(const NodeAddress& address);
std::string HoldBoxName(const NodeAddress& address);

}  // namespace sackkpr
