#include "boxes/address.h"

#include "text/text.h"

namespace sackkpr {

namespace {

constexpr char kBase32Digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// A part: decimal digits only, whose value fits the part.
bool ReadPart(std::string_view text, int32_t* value) {
  if (text.empty()) return false;
  int64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return false;  // never cut to its low bits
  }
  *value = static_cast<int32_t>(n);
  return true;
}

// Takes "part<mark>" off the front of the text when the mark is in it.
bool TakePart(std::string_view& text, char mark, int32_t* value, bool* given) {
  const size_t at = text.find(mark);
  *given = at != std::string_view::npos;
  if (!*given) return true;
  const bool read = ReadPart(text.substr(0, at), value);
  text.remove_prefix(at + 1);
  return read;
}

// "Node", "Node.Point", ".Point" (only where nothing stands before it) or nothing.
bool ReadNodeAndPoint(std::string_view text, bool after_net, NodeAddress* address) {
  const size_t dot = text.find('.');
  const std::string_view node = text.substr(0, dot);
  if (dot == std::string_view::npos) {
    return text.empty() ? !after_net : ReadPart(node, &address->node);
  }
  if (!ReadPart(text.substr(dot + 1), &address->point)) return false;
  return node.empty() ? !after_net : ReadPart(node, &address->node);
}

uint16_t Bits(int32_t value) { return static_cast<uint16_t>(value); }

}  // namespace

bool IsDomainWord(std::string_view text) {
  return !text.empty() && text.find_first_not_of(
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                              std::string_view::npos;
}

std::optional<NodeAddress> ParseAddress(std::string_view whole, std::string* domain,
                                        WrittenParts* written) {
  const std::string trimmed = TrimBlanks(whole);
  std::string_view text = trimmed;
  const size_t at = text.find('@');
  const std::string_view named = at == std::string_view::npos ? "" : text.substr(at + 1);
  if (at != std::string_view::npos && !IsDomainWord(named)) return std::nullopt;
  text = text.substr(0, at);
  NodeAddress address;
  bool zone = false, net = false;
  if (!TakePart(text, ':', &address.zone, &zone) || !TakePart(text, '/', &address.net, &net) ||
      (zone && !net) || !ReadNodeAndPoint(text, net, &address)) {
    return std::nullopt;
  }
  if (domain != nullptr) *domain = named;
  if (written != nullptr) *written = {zone, net, !text.substr(0, text.find('.')).empty()};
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

int AddressAffinity(const NodeAddress& a, const NodeAddress& b) {
  const std::string key_a = AddressKey(a), key_b = AddressKey(b);
  int i = 1;
  while (i < 12 && key_a[i - 1] == key_b[i - 1]) ++i;
  // i is one more than the digits that agree from the front, three to a part: 3 to 6 of them
  // give 1, 7 to 10 give 2, and 11 or 12 give 3.
  return i / 4;
}

bool FitsBoxName(const NodeAddress& address) { return PartsWithin(address, 1023, 32767); }

std::string BoxName(const NodeAddress& address) {
  return Base32Word(Bits(address.zone)).substr(2) + Base32Word(Bits(address.net)).substr(1) +
         Base32Word(Bits(address.node)).substr(1) + "." + Base32Word(Bits(address.point)).substr(2);
}

std::string HoldBoxName(const NodeAddress& address) { return BoxName(address) + "H"; }

}  // namespace sackkpr
