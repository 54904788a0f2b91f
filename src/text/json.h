// A small JSON writer, for documents that other programs read: names go out as valid UTF-8
// whatever bytes they hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sackkpr {

// Whether the bytes are valid UTF-8.
bool IsUtf8(std::string_view bytes);
// The bytes in lower-case hex, two digits each.
std::string HexBytes(std::string_view bytes);

// Writes one document, two blanks of indent a level. Commas and indents are its own business:
// the caller gives keys, values and the nesting, in order.
class JsonWriter {
 public:
  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The key of the next value, inside an object.
  void Key(std::string_view key);
  // A string: control characters, '"' and '\' escaped; each byte that is no part of valid UTF-8
  // becomes U+FFFD.
  void String(std::string_view bytes);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();
  // The document, with a line end after it.
  std::string Text() const { return text_ + "\n"; }

 private:
  void Value();
  void Quote(std::string_view bytes);
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::string text_;
  std::vector<bool> empty_;  // of each open level: nothing in it yet
  bool after_key_ = false;
};

}  // namespace sackkpr
