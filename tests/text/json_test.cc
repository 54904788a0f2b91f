/*
 * Drives JsonWriter with awkward byte strings and one nested value and compares the finished text,
 * which ends in a newline. IsUtf8 is checked on the same bytes, so both must agree on what is
 * valid.
 */
#include "text/json.h"

#include <gtest/gtest.h>

namespace sackkpr {
namespace {

TEST(JsonTest, StringsAreValidUtf8WhateverTheBytes) {
  const struct {
    // An explicit length keeps a NUL inside the string: "nul\0x" is 5 bytes.
    std::string bytes;
    std::string json;
    bool utf8;
  } cases[] = {
      {"plain", R"("plain")", true},
      {"a\"b\\c", R"("a\"b\\c")", true},
      {"line\nend\r\t", R"("line\nend\r\t")", true},
      {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")", true},
      {"\xD0\xA0.TXT", "\"\xD0\xA0.TXT\"", true},          // Cyrillic, as it is
      {"caf\xE9", R"("caf\ufffd")", false},                // Latin-1
      {"\xC0\xAF", R"("\ufffd\ufffd")", false},            // overlong '/'
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", false},  // a surrogate
      {std::string("nul\0x", 5), R"("nul\u0000x")", true},
  };
  for (const auto& c : cases) {
    JsonWriter json;
    json.String(c.bytes);
    EXPECT_EQ(json.Text(), c.json + "\n") << c.json;
    EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.json;
  }
  EXPECT_EQ(HexBytes("caf\xE9"), "636166e9");
}

// The calls pass no commas or line breaks; the writer adds them, and an empty array or object
// stays on one line.
TEST(JsonTest, NestingCommasAndIndent) {
  JsonWriter json;
  json.BeginObject();
  json.Key("a");
  json.Number(-5);
  json.Key("b");
  json.BeginArray();
  json.Bool(true);
  json.Null();
  json.BeginObject();
  json.EndObject();
  json.EndArray();
  json.Key("c");
  json.BeginArray();
  json.EndArray();
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\n  \"a\": -5,\n  \"b\": [\n    true,\n    null,\n    {}\n  ],\n"
            "  \"c\": []\n}\n");
}

}  // namespace
}  // namespace sackkpr
