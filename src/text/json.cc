/*
 * Builds a JSON text piece by piece in one string. Each value, key and opening bracket first
 * passes through Value, which decides on the comma and the line from two pieces of state: a stack
 * with one flag for each open level, and whether a key was just written. Nothing checks the
 * nesting, so the caller must match every begin with its end and give each key a value.
 */
#include "text/json.h"

#include "text/utf8.h"

namespace sackkpr {

namespace {

// U+044F, for example, takes two bytes: 0xC0 | 0x11 and 0x80 | 0x0F, which is D1 8F.
void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

bool IsUtf8(std::string_view bytes) {
  for (const uint32_t c : DecodeUtf8(bytes)) {
    // DecodeUtf8 marks a byte outside valid UTF-8 with a value from kRawByte up.
    if (c >= kRawByte) return false;
  }
  return true;
}

std::string HexBytes(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    // A plain char may be signed, and a byte from 0x80 up would then index kHex below zero.
    const auto b = static_cast<unsigned char>(byte);
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

void JsonWriter::NewLine() {
  text_.push_back('\n');
  text_.append(2 * empty_.size(), ' ');
}

void JsonWriter::Value() {
  // The value after a key stays on its line, and the comma was settled when the key was written.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) text_.push_back(',');
  empty_.back() = false;
  NewLine();
}

void JsonWriter::Open(char bracket) {
  Value();
  text_.push_back(bracket);
  empty_.push_back(true);
}

// Needs an open level. It is popped before NewLine, so the bracket lines up with the line that
// opened it; an empty level closes at once, as "[]".
void JsonWriter::Close(char bracket) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  if (!was_empty) NewLine();
  text_.push_back(bracket);
}

void JsonWriter::Key(std::string_view key) {
  Value();
  // Not String, which would run Value a second time and put a comma after the first.
  Quote(key);
  text_.append(": ");
  after_key_ = true;
}

void JsonWriter::String(std::string_view bytes) {
  Value();
  Quote(bytes);
}

void JsonWriter::Quote(std::string_view bytes) {
  text_.push_back('"');
  for (const uint32_t c : DecodeUtf8(bytes)) {
    if (c == '"' || c == '\\') {
      text_.push_back('\\');
      text_.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      text_.append("\\n");
    } else if (c == '\r') {
      text_.append("\\r");
    } else if (c == '\t') {
      text_.append("\\t");
    } else if (c < 0x20 || c == 0x7F) {
      text_.append("\\u00");
      text_.push_back(kHex[c >> 4]);
      text_.push_back(kHex[c & 15]);
    } else if (c >= kRawByte) {
      text_.append("\\ufffd");
    } else {
      AppendUtf8(c, &text_);
    }
  }
  text_.push_back('"');
}

void JsonWriter::Number(int64_t value) {
  Value();
  text_.append(std::to_string(value));
}

void JsonWriter::Bool(bool value) {
  Value();
  text_.append(value ? "true" : "false");
}

void JsonWriter::Null() {
  Value();
  text_.append("null");
}

}  // namespace sackkpr
