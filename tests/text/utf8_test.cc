/*
 * Checks UTF-8 decoding of one leading character and of a whole string, where each invalid byte
 * becomes kRawByte plus its value.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace sackkpr {
namespace {

TEST(Utf8, DecodesTheFirstCharacterOrNone) {
  struct Case {
    std::string text;
    uint32_t code;
    // Length 0 means that no character was decoded. The code alone cannot tell, since a real NUL
    // also has code 0, but with length 1.
    size_t length;
  } cases[] = {
      {"a", 'a', 1},
      {std::string("\0x", 2), 0, 1},
      {"\xD1\x91z", 0x451, 2},      // ё
      {"\xE2\x96\xA0", 0x25A0, 3},  // ■
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xD1", 0, 0},  // cut short
      {"\xE2\x96", 0, 0},
      {"\xC0\x80", 0, 0},  // overlong
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\x80", 0, 0},   // no lead byte
      {"\xD1z", 0, 0},  // no continuation
  };
  for (const Case& c : cases) {
    const Utf8Char decoded = DecodeFirst(c.text);
    EXPECT_EQ(decoded.code, c.code) << c.text;
    EXPECT_EQ(decoded.length, c.length) << c.text;
  }
}

TEST(Utf8, InvalidBytesStandForThemselves) {
  // The second 0xD1 lacks a continuation byte, so it stands alone and "z" is still decoded.
  EXPECT_EQ(DecodeUtf8("a\xD1\x91\xD1z"),
            (std::vector<uint32_t>{'a', 0x451, kRawByte + 0xD1, 'z'}));
}

}  // namespace
}  // namespace sackkpr
