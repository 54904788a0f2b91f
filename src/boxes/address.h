// FidoNet addresses and the names of their file boxes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/node_address.h"

namespace sackkpr {

// Zone:Net/Node.Point from any text; a part that is missing or no number is 0.
NodeAddress ParseAddress(std::string_view text);
// Four base-32 digits: bit 15, then bits 14-10, 9-5 and 4-0.
std::string Base32Word(uint16_t value);
// Twelve characters: the low 15 bits of zone, net, node and point, three digits each.
std::string AddressKey(const NodeAddress& address);
// 0 to 3: how far the two addresses agree, from their keys.
int AddressAffinity(std::string_view a, std::string_view b);
// Whether the short box name can hold the address: zone and point up to 1023, net and node up to
// 32767. Any other address would share the box of another one.
bool FitsBoxName(const NodeAddress& address);
// The 8.3 box name, and its hold form with "H" appended.
std::string BoxName(const NodeAddress& address);
std::string HoldBoxName(const NodeAddress& address);

}  // namespace sackkpr
