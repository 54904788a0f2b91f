/*
 * Byte-wise helpers for cutting and trimming text, upper-casing it in code page 866, splitting it
 * into words, reading numbers and masking control characters. Upper-casing and the comparison that
 * ignores case go through one table built at compile time. Word counting and extraction step
 * through the text with the same two view helpers, which copy nothing; a string is made just for
 * the result. StrToInt relies on ParseNumber32 to tell a number from other text.
 */
#include "text/text.h"

#include <algorithm>

namespace sackkpr {

std::string Cut(std::string_view text, size_t capacity) {
  return std::string(text.substr(0, capacity));
}

namespace {

// Lower-case letters sit in three runs: 0x61-0x7A and 0xA0-0xAF move down by 0x20, 0xE0-0xEF by
// 0x50. So 0xAF becomes 0x8F and 0xE0 becomes 0x90, next to it. Other bytes stay as they are.
constexpr char Upper(unsigned char b) {
  if ((b >= 0x61 && b <= 0x7A) || (b >= 0xA0 && b <= 0xAF)) return static_cast<char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<char>(b - 0x50);
  return static_cast<char>(b);
}

// Every configuration line is matched through this, so it is a table.
struct UpperTable {
  char map[256];
  constexpr UpperTable() : map() {
    // The counter is an int because an unsigned char would wrap after 255 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) map[b] = Upper(static_cast<unsigned char>(b));
  }
};
constexpr UpperTable kUpper;

}  // namespace

// Where char is signed, a byte from 0x80 up would be a negative index without the cast.
char UpperCase866(char c) { return kUpper.map[static_cast<unsigned char>(c)]; }

std::string UpperCase866(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCase866(c);
  return out;
}

bool SameUpperCase866(std::string_view a, std::string_view b) {
  // Upper-casing maps one byte to one byte, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCase866(a[i]) != UpperCase866(b[i])) return false;
  }
  return true;
}

namespace {

// Drops the first word and the delimiters after it.
std::string_view DropWord(std::string_view t, char delimiter) {
  const size_t end = t.find(delimiter);
  if (end == std::string_view::npos) return {};
  t.remove_prefix(end);
  const size_t next = t.find_first_not_of(delimiter);
  return next == std::string_view::npos ? std::string_view() : t.substr(next);
}

std::string_view SkipLeadingView(std::string_view t, char delimiter) {
  const size_t first = t.find_first_not_of(delimiter);
  return first == std::string_view::npos ? std::string_view() : t.substr(first);
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (size_t at = text.find_first_not_of(" \t"); at != std::string_view::npos;
       at = text.find_first_not_of(" \t", at)) {
    // The last word may have no blank after it; min then turns npos into the size of the text,
    // where the next search finds nothing and the loop ends.
    const size_t end = std::min(text.find_first_of(" \t", at), text.size());
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// A run of delimiters separates like a single one, and those at the ends add nothing: with a blank
// as delimiter, "  a  b " gives 2. Text without a word gives 1, because the count goes up before
// the test.
int16_t WordCount(std::string_view text, char delimiter) {
  std::string_view t = SkipLeadingView(text, delimiter);
  int16_t count = 0;
  for (;;) {
    const size_t before = t.size();
    t = DropWord(t, delimiter);
    ++count;
    if (t.empty() || t.size() == before) return count;
  }
}

std::string ExtractWord(std::string_view text, char delimiter, int16_t index) {
  if (WordCount(text, delimiter) < index) return {};
  std::string_view t = SkipLeadingView(text, delimiter);
  for (int16_t i = 1; i < index; ++i) t = DropWord(t, delimiter);
  return std::string(t.substr(0, t.find(delimiter)));
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Blanks are skipped in front but not behind, so "5 " fails. On failure *value keeps what it held.
bool ParseNumber32(std::string_view text, int32_t* value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return false;
    uint32_t n = 0;
    for (; i < text.size(); ++i) {
      const int d = HexDigit(text[i]);
      // The next shift would lose a bit set in the top four, so this is tested first: "$FFFFFFFF"
      // passes and gives -1, "$100000000" fails.
      if (d < 0 || (n >> 28) != 0) return false;
      n = (n << 4) | static_cast<uint32_t>(d);
    }
    *value = static_cast<int32_t>(negative ? 0u - n : n);
    return true;
  }
  if (i == text.size()) return false;
  // Accumulated as a magnitude; -2147483648 is the one value whose magnitude exceeds INT32_MAX.
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    // Testing after every digit keeps n far below the 64-bit range however long the text is.
    if (n > limit) return false;
  }
  *value =
      static_cast<int32_t>(negative ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
  return true;
}

uint16_t StrToInt(std::string_view text) {
  int32_t value = 0;
  if (!ParseNumber32(text, &value)) return 0;
  // 70000 gives 4464 and -1 gives 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

namespace {

// Compared as unsigned, bytes from 0x80 up count as printable, so letters outside ASCII are kept.
bool Unprintable(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (Unprintable(c)) c = '?';
  }
  return shown;
}

bool AllPrintable(std::string_view text) {
  return std::none_of(text.begin(), text.end(), Unprintable);
}

}  // namespace sackkpr
