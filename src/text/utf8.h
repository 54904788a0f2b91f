// Host names are UTF-8: their characters, and the letter case of the ones masks fold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sackkpr {

// A byte that is no part of valid UTF-8 stands for itself, above every code point, so that it
// equals only the same byte.
constexpr uint32_t kRawByte = 0x110000;

// The first character of non-empty `text` and the bytes it takes; a length of 0 when the text
// does not begin with a valid sequence (cut short, overlong, a surrogate or beyond U+10FFFF).
struct Utf8Char {
  uint32_t code = 0;
  size_t length = 0;
};
Utf8Char DecodeFirst(std::string_view text);

// The characters of the text; each byte of an invalid sequence is kRawByte plus that byte.
std::vector<uint32_t> DecodeUtf8(std::string_view text);
// The upper-case letter of an ASCII or Cyrillic lower-case one; every other character itself.
uint32_t FoldLetter(uint32_t c);

}  // namespace sackkpr
