#include "text/cp866.h"

#include <gtest/gtest.h>

namespace sackkpr {
namespace {

TEST(Cp866, ShowsCodePage866AsUtf8AndPassesUtf8) {
  EXPECT_EQ(Cp866ToUtf8("\xFE Ok"), "\xE2\x96\xA0 Ok");
  EXPECT_EQ(Cp866ToUtf8("\xDA\xCD\xBB\xB3\xBA\xC0\xC4\xBD", false),
            "\xE2\x94\x8C\xE2\x95\x90\xE2\x95\x97\xE2\x94\x82\xE2\x95\x91\xE2\x94\x94\xE2\x94\x80"
            "\xE2\x95\x9C");
  EXPECT_EQ(Cp866ToUtf8("\x80\xAF\xE0\xF1\xFF"), "\xD0\x90\xD0\xBF\xD1\x80\xD1\x91\xC2\xA0");
  // Host file names are UTF-8 and stay as they are.
  EXPECT_EQ(Cp866ToUtf8("/home/\xD1\x84\xD0\xB8\xD0\xB4\xD0\xBE"),
            "/home/\xD1\x84\xD0\xB8\xD0\xB4\xD0\xBE");
  EXPECT_EQ(Cp866ToUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  // A broken sequence is code page 866 after all: 0xD1 alone is ╤, 0xC0 0x80 is an overlong form.
  EXPECT_EQ(Cp866ToUtf8("\xD1"), "\xE2\x95\xA4");
  EXPECT_EQ(Cp866ToUtf8("\xC0\x80"), "\xE2\x94\x94\xD0\x90");
  EXPECT_EQ(Cp866ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  // The banner's "═╗" is valid UTF-8 by accident; as glyphs it stays what it is.
  EXPECT_EQ(Cp866ToUtf8("\xCD\xBB"), "\xCD\xBB");
  EXPECT_EQ(Cp866ToUtf8("\xCD\xBB", false), "\xE2\x95\x90\xE2\x95\x97");
}

}  // namespace
}  // namespace sackkpr
