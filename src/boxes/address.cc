#include "boxes/address.h"

#include "text/text.h"

namespace sackkpr {

namespace {

constexpr size_t kAddressTextMax = 24;
constexpr char kBase32Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Up to `count` characters from the 1-based position `start`.
std::string_view Sub(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  if (count <= 0 || start > static_cast<int>(text.size())) return {};
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

int Position(std::string_view text, char c) {
  const size_t at = text.find(c);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// A part that is no number is 0.
int32_t Part(std::string_view text) {
  int32_t value = 0;
  return ParseNumber32(text, &value) ? value : 0;
}

uint16_t Bits(int32_t value) { return static_cast<uint16_t>(value); }

}  // namespace

NodeAddress ParseAddress(std::string_view text) {
  text = text.substr(0, kAddressTextMax);
  const int length = static_cast<int>(text.size());
  const int colon = Position(text, ':'), slash = Position(text, '/'), dot = Position(text, '.');
  NodeAddress address;
  address.zone = Part(Sub(text, 1, colon - 1));
  address.net = Part(Sub(text, colon + 1, slash - colon - 1));
  if (dot > 0) {
    address.node = Part(Sub(text, slash + 1, dot - slash - 1));
    address.point = Part(Sub(text, dot + 1, length - slash - 1));
  } else {
    address.node = Part(Sub(text, slash + 1, length - slash));
  }
  return address;
}

std::string Base32Word(uint16_t value) {
  return {kBase32Digits[value >> 15], kBase32Digits[(value >> 10) & 31],
          kBase32Digits[(value >> 5) & 31], kBase32Digits[value & 31]};
}

std::string AddressKey(const NodeAddress& address) {
  return Base32Word(Bits(address.zone)).substr(1) + Base32Word(Bits(address.net)).substr(1) +
         Base32Word(Bits(address.node)).substr(1) + Base32Word(Bits(address.point)).substr(1);
}

int AddressAffinity(std::string_view a, std::string_view b) {
  const std::string key_a = AddressKey(ParseAddress(a)), key_b = AddressKey(ParseAddress(b));
  int i = 1;
  while (i < 12 && key_a[i - 1] == key_b[i - 1]) ++i;
  // i is one more than the digits that agree from the front, three to a part: 3 to 6 of them
  // give 1, 7 to 10 give 2, and 11 or 12 give 3.
  return i / 4;
}

bool FitsBoxName(const NodeAddress& address) {
  return PartsWithin(address, 1023, 32767);
}

std::string BoxName(const NodeAddress& address) {
  return Base32Word(Bits(address.zone)).substr(2) + Base32Word(Bits(address.net)).substr(1) +
         Base32Word(Bits(address.node)).substr(1) + "." + Base32Word(Bits(address.point)).substr(2);
}

std::string HoldBoxName(const NodeAddress& address) { return BoxName(address) + "H"; }

}  // namespace sackkpr
