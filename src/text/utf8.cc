#include "text/utf8.h"

namespace sackkpr {

namespace {

// The length of the sequence a lead byte starts; 0 for no lead byte.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

Utf8Char DecodeFirst(std::string_view text) {
  static constexpr uint32_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  const int length = SequenceLength(static_cast<unsigned char>(text[0]));
  if (length == 0 || text.size() < static_cast<size_t>(length)) return {};
  uint32_t c = static_cast<unsigned char>(text[0]) & kLeadBits[length];
  for (int i = 1; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return {};
    c = (c << 6) | (b & 0x3F);
  }
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, static_cast<size_t>(length)};
}

std::vector<uint32_t> DecodeUtf8(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Char c = DecodeFirst(text);
    if (c.length == 0) {
      out.push_back(kRawByte + static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    out.push_back(c.code);
    text.remove_prefix(c.length);
  }
  return out;
}

uint32_t FoldLetter(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;  // а to я
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;  // ѐ to џ
  // The historic and national letters come in pairs, upper case first...
  const bool odd_pairs =
      (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F);
  if (odd_pairs && c % 2 == 1) return c - 1;
  // ...but from Ӂ to ӎ the upper case is the odd one, and ӏ is the lower case of Ӏ.
  if (c >= 0x4C1 && c <= 0x4CE && c % 2 == 0) return c - 1;
  if (c == 0x4CF) return 0x4C0;
  return c;
}

}  // namespace sackkpr
