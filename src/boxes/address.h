// FidoNet addresses and the names of their file boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/node_address.h"

namespace sackkpr {

// Which of zone, net and node an address's text writes (a written 0 too); the point is always
// its own.
struct WrittenParts {
  bool zone = false;
  bool net = false;
  bool node = false;
  bool whole() const { return zone && net && node; }
  // The parts left out, in words, for a text that writes no zone.
  const char* missing() const {
    return net ? "zone" : node ? "zone and net" : "zone, net and node";
  }
};

// Zone:Net/Node.Point, Net/Node.Point, Node.Point or .Point, the point each time optional, or the
// empty text; every given part decimal digits that fit it, an optional "@domain" after it and
// blanks and tabs around it. A part left out is 0. Any other text is no address: nullopt.
// `domain` gets the domain, or "" when none is given; `written` the parts the text writes.
std::optional<NodeAddress> ParseAddress(std::string_view text, std::string* domain = nullptr,
                                        WrittenParts* written = nullptr);
// Whether the text is one word of letters, digits, '-' and '_', as a domain is.
bool IsDomainWord(std::string_view text);
// Four base-32 digits: bit 15, then bits 14-10, 9-5 and 4-0.
std::string Base32Word(uint16_t value);
// Twelve characters: the low 15 bits of zone, net, node and point, three digits each.
std::string AddressKey(const NodeAddress& address);
// 0 to 3: how far the two addresses agree, from their keys.
int AddressAffinity(const NodeAddress& a, const NodeAddress& b);
// Whether the short box name can hold the address: zone and point up to 1023, net and node up to
// 32767. Any other address would share the box of another one.
bool FitsBoxName(const NodeAddress& address);
// The 8.3 box name, and its hold form with "H" appended.
std::string BoxName(const NodeAddress& address);
std::string HoldBoxName(const NodeAddress& address);

}  // namespace sackkpr
